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
      {"São 15h30.", "São quinze horas e trinta."},
      {"Às 8h, 1h, 2h05 e 21h.", "Às oito horas, uma hora, duas horas e cinco e vinte e uma horas."},
      {"15h00 e 24h59", "quinze horas e vinte e quatro horas e cinqüenta e nove"},
      {"Custa R$ 3,50.", "Custa três reais e cinqüenta centavos."},
      {"R$1,00 e R$ 0,01 e R$ 1.500,5", "um real e um centavo e mil e quinhentos reais e cinqüenta centavos"},
      {"US$ 20 ou 10 € ou 7€", "vinte dólares ou dez euros ou sete euros"},
      {"Hoje é 21/04/2025.", "Hoje é vinte e um de abril de dois mil e vinte e cinco."},
      {"1/5/25 e 01/12/2000", "primeiro de maio de vinte e cinco e primeiro de dezembro de dois mil"},
      {"50% e 2,5 %", "cinqüenta por cento e dois vírgula cinco por cento"},
      {"1º lugar, 2ª vez, 23º, 10ª", "primeiro lugar, segunda vez, vigésimo terceiro, décima"},
      {"joao.silva@gmail.com.", "joao ponto silva arroba gmail ponto com."},
      {"www.exemplo.com.br/pagina-um", "dáblio dáblio dáblio ponto exemplo ponto com ponto br barra pagina hífen um"},
      {"https://kalevo.org", "kalevo ponto org"},
      {"Ele disse “olá” — e saiu.", "Ele disse  olá, e saiu."},
      {"beira d’água, ‘tchau’", "beira dágua,  tchau "},
      // With no voice's table, abbreviations stay as written.
      {"O Sr. Silva e a Dra. Ana", "O Sr. Silva e a Dra. Ana"},
      // Not forms: left as written, for each voice's own reader.
      {"3,5 e 1.000 e 12/2024 e 1234", "3,5 e mil e 12/2024 e 1234"},
      {"10hz h2o 32/13/2020 99/04/2020 7h61 3x", "10hz h2o 32/13/2020 99/04/2020 7h61 3x"},
      {"30° e R$ e € sozinhos", "trinta graus e R$ e € sozinhos"},
      {"a@b e user@host", "a@b e user@host"},
      {"Eu vi a letra X e a vitamina C", "Eu vi a letra X e a vitamina C"},
      {"Washington DC e Brasil MD", "Washington DC e Brasil MD"},
      {"fim.doc e 3.14", "fim.doc e 3.14"},
      {"a#b 2+2 x=y", "a#b 2+2 x=y"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cp1252ToUtf8(expandWrittenForms(utf8ToCp1252(c.written))), c.read) << c.written;
}

// The voice's own abbreviations: written out for the diphone voice, left for
// the Orvia voice, whose file decides; its keys come before the forms.
std::string table(std::string_view word) {
  if (word == "Dr") return "doutor fixo";
  if (word == "km" || word == "D") return "quil\xf4metros fixos";
  return "";
}

TEST(WrittenForms, TheVoiceAbbreviationsComeFirst) {
  const WrittenFormsVoice writes = {table, true}, leaves = {table, false};
  EXPECT_EQ(expandWrittenForms("Dr. Silva", writes), "doutor fixo Silva");
  EXPECT_EQ(expandWrittenForms("Dr. Silva", leaves), "Dr. Silva");
  EXPECT_EQ(expandWrittenForms("Dra. Ana", leaves), "Dra. Ana");
  // "km. " is the voice's; "km" at the end of the text the unit's.
  EXPECT_EQ(expandWrittenForms("5 km. Depois", leaves), "5 km. Depois");
  EXPECT_EQ(expandWrittenForms("5 km.", leaves), "cinco quil\xf4metros.");
  // A title the table has is the table's.
  EXPECT_EQ(expandWrittenForms("D. Pedro", {}), "dom Pedro");
  EXPECT_EQ(expandWrittenForms("D. Maria", {}), "dona Maria");
  EXPECT_EQ(expandWrittenForms("D. Pedro", leaves), "D. Pedro");
}

TEST(WrittenForms, AnyBytesGiveText) {
  // Every byte, and forms cut short at the end.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_FALSE(expandWrittenForms(all).empty());
  for (const char *cut : {"R$", "R$ ", "15h", "21/04/", "1\xba", "www.", "a@b.", "\x97", "Sr", "9999999999999%", "(11) ",
                          "R$ 999.999.999.999.999,99 trilh\xf5" "es", "MMMCMXCIX", "Pedro IIII", "2024-13-45", "1-2-3-", "D."})
    expandWrittenForms(cut);
}

}  // namespace
