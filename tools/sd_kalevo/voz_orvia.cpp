// The Orvia voice: the Orvia front end and our MBROLA library, loaded
// once; each text's MBROLA lines are read out in short blocks, so that the
// first sound leaves before the utterance is made.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <cstdint>

#include "klcodepage.h"
#include "klservidor_orvia.h"
#include "mbligacao.h"
#include "uttsCadeia.h"
#include "uttsOrvia.h"
#include "vozes.h"

namespace {

// 50 ms a read: the first sound leaves that soon, and STOP is looked at
// that often.
constexpr int BLOCO = 800;
// The Orvia server's own pace at speed 0 (orviaDurationFactor).
constexpr double DURACAO_NORMAL = 0.8;

bool iniciar(std::string &erro) {
  OrviaServerSettings s = readOrviaServerSettings();
  SetOutputFile("");
  if (!OrviaStart(s.database, s.rules, s.exceptions, s.abbreviations, s.prosody, s.diphones)) {
    std::string porque = OrviaFailureText();
    if (porque.empty()) porque = std::string(MBROLA_LIBRARY) + " ou a voz " + OrviaDatabasePath();
    for (char &c : porque)
      if (c == '\n' || c == '\r') c = ' ';
    erro = cp1252ToUtf8(porque);
    return false;
  }
  return true;
}

uint32_t taxa(const Entonacao &) { return ORVIA_SAMPLE_RATE; }

// The pitch points of the lines ("name duration (position pitch)...") moved
// away from their mean, or towards it, by the factor.
void alargar(StringList &linhas, double fator) {
  double soma = 0;
  int quantos = 0;
  auto cadaTom = [&](auto &&fazer) {
    for (std::string &linha : linhas) {
      if (linha.empty() || linha[0] == ';' || linha[0] == '_') continue;
      std::istringstream entrada(linha);
      std::string nome, duracao, valor, nova;
      entrada >> nome >> duracao;
      nova = nome + ' ' + duracao;
      bool mudou = false;
      for (int i = 0; entrada >> valor; ++i) {
        if (i % 2 == 1) valor = fazer(std::atof(valor.c_str())), mudou = true;
        nova += ' ' + valor;
      }
      if (mudou) linha = nova;
    }
  };
  cadaTom([&](double hz) { return soma += hz, ++quantos, std::to_string(static_cast<int>(std::lround(hz))); });
  if (quantos == 0) return;
  double media = soma / quantos;
  cadaTom([&](double hz) {
    return std::to_string(static_cast<int>(std::lround(std::max(media + (hz - media) * fator, 40.0))));
  });
}

bool falar(std::string_view texto, const Entonacao &e, DestinoAmostras destino) {
  double duracao = std::max(DURACAO_NORMAL / e.velocidade, ORVIA_SHORTEST_DURATION_FACTOR);
  double tom = std::max(e.tom, ORVIA_LOWEST_PITCH_FACTOR);
  OrviaStages etapas = RunOrviaStages(texto, duracao, tom);
  StringList &linhas = etapas.lines;
  if (e.faixa != 1.0) alargar(linhas, e.faixa);
  if (linhas.empty()) return true;
  OrviaSampleSink sink{[](void *contexto, const short *amostras, size_t n) {
                         auto *d = static_cast<DestinoAmostras *>(contexto);
                         return d->receber(d->contexto, amostras, n);
                       },
                       &destino};
  return OrviaFeedLines(linhas, sink, BLOCO);
}

}  // namespace

const Voz vozOrvia = {"orvia", "pt-BR", "none", iniciar, taxa, falar};
