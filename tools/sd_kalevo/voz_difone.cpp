// The diphone voice: the translator and the concatenation engine, with a
// player that hands the engine's 8-bit samples on instead of playing them.
// Its speed is the rate it is played at, as the wave player's fast rate.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "klcodepage.h"
#include "klconcat.h"
#include "kldifone.h"
#include "klextenso.h"
#include "klfala.h"
#include "klformas.h"
#include "kltradutor.h"
#include "vozes.h"

namespace {

constexpr uint32_t TAXA_DIFONES = 11025;

DestinoAmostras destinoAtual;
bool parado = false;

void tocar(const uint8_t *imagem, size_t tamanho) {
  if (parado || tamanho <= OUTPUT_HEADER_SIZE) return;
  int16_t bloco[2048];
  for (size_t i = OUTPUT_HEADER_SIZE; i < tamanho && !parado;) {
    size_t n = std::min(sizeof bloco / sizeof bloco[0], tamanho - i);
    for (size_t k = 0; k < n; ++k) bloco[k] = static_cast<int16_t>((static_cast<int>(imagem[i + k]) - 128) * 256);
    if (!destinoAtual.receber(destinoAtual.contexto, bloco, n)) parado = true;
    i += n;
  }
}

bool iniciar(std::string &erro) {
  loadSpeedSettings(speechSpeedFor(0));
  if (StartDiphoneEngine(tocar) != 0) {
    erro = "banco de dados " + DiphoneSettings().databaseName + ": " + DiphoneStartFailureText();
    erro = cp1252ToUtf8(erro);
    return false;
  }
  return true;
}

uint32_t taxa(const Entonacao &e) {
  return static_cast<uint32_t>(std::lround(TAXA_DIFONES * std::clamp(e.velocidade, 0.5, 2.0)));
}

// Digits the written forms left are said as number words.
std::string numerosPorExtenso(const std::string &texto) {
  std::string out;
  for (size_t i = 0; i < texto.size();) {
    if (!std::isdigit(static_cast<unsigned char>(texto[i]))) {
      out += texto[i++];
      continue;
    }
    size_t fim = i;
    while (fim < texto.size() && std::isdigit(static_cast<unsigned char>(texto[fim]))) ++fim;
    std::string_view digitos(texto.data() + i, fim - i);
    if (digitos.size() <= 15) {
      uint64_t valor = 0;
      for (char d : digitos) valor = valor * 10 + static_cast<uint64_t>(d - '0');
      out += ' ' + wholeNumberWords(valor, NUMBER_WORDS) + ' ';
    } else {
      for (char d : digitos) out += ' ' + wholeNumberWords(static_cast<uint64_t>(d - '0'), NUMBER_WORDS) + ' ';
    }
    i = fim;
  }
  return out;
}

bool falar(std::string_view texto, const Entonacao &, DestinoAmostras destino) {
  destinoAtual = destino;
  parado = false;
  std::string escrito = numerosPorExtenso(expandWrittenForms(texto));
  SpeakPhonetic(TranslateText(escrito), false);
  return true;
}

}  // namespace

const Voz vozDifone = {"difone", "pt-BR", "none", iniciar, taxa, falar};
