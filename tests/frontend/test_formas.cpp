// Brazilian written forms in words: what both voices are given to read.
#include <gtest/gtest.h>

#include <string>

#include "klcodepage.h"
#include "klformas.h"

namespace {

TEST(WrittenForms, AreWrittenOutAsBraziliansReadThem) {
  struct Case {
    const char *written, *read;  // UTF-8 here, Windows-1252 for the library
  } cases[] = {
      {"São 15h30.", "São 15 horas e 30."},
      {"Às 8h, 1h, 2h05 e 21h.", "Às 8 horas, uma hora, duas horas e 5 e vinte e uma horas."},
      {"15h00 e 24h59", "15 horas e 24 horas e 59"},
      {"Custa R$ 3,50.", "Custa 3 reais e 50 centavos."},
      {"R$1,00 e R$ 0,01 e R$ 1.500,5", "1 real e 1 centavo e 1500 reais e 50 centavos"},
      {"US$ 20 ou 10 € ou 7€", "20 dólares ou 10 euros ou 7 euros"},
      {"O Sr. Silva, a Sra. Costa e a Srta. Lima.", "O senhor Silva, a senhora Costa e a senhorita Lima."},
      {"Dr. Paulo, Dra. Ana, Prof. Rui, Av. Brasil, nº 5", "doutor Paulo, doutora Ana, professor Rui, avenida Brasil, número 5"},
      {"Hoje é 21/04/2025.", "Hoje é 21 de abril de 2025."},
      {"1/5/25 e 01/12/2000", "primeiro de maio de 25 e primeiro de dezembro de 2000"},
      {"50% e 2,5 %", "50 por cento e 2,5 por cento"},
      {"1º lugar, 2ª vez, 23º, 10ª", "primeiro lugar, segunda vez, vigésimo terceiro, décima"},
      {"joao.silva@gmail.com.", "joao ponto silva arroba gmail ponto com."},
      {"www.exemplo.com.br/pagina-um", "dáblio dáblio dáblio ponto exemplo ponto com ponto br barra pagina hífen um"},
      {"https://kalevo.org", "kalevo ponto org"},
      {"Ele disse “olá” — e saiu.", "Ele disse  olá, e saiu."},
      {"beira d’água, ‘tchau’", "beira dágua,  tchau "},
      // Not forms: left as written.
      {"3,5 e 1.000 e 12/2024", "3,5 e 1.000 e 12/2024"},
      {"10hz h2o 32/13/2020 99/04/2020 25h 7h61", "10hz h2o 32/13/2020 99/04/2020 25h 7h61"},
      {"Srta Sra Srx. PSr. Prof", "Srta Sra Srx. PSr. Prof"},
      {"30° e R$ e € sozinhos", "30° e R$ e € sozinhos"},
      {"a@b e user@host", "a@b e user@host"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cp1252ToUtf8(expandWrittenForms(utf8ToCp1252(c.written))), c.read) << c.written;
}

TEST(WrittenForms, AnyBytesGiveText) {
  // Every byte, and forms cut short at the end.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_FALSE(expandWrittenForms(all).empty());
  for (const char *cut : {"R$", "R$ ", "15h", "21/04/", "1\xba", "www.", "a@b.", "\x97", "Sr", "9999999999999%"})
    expandWrittenForms(cut);
}

}  // namespace
