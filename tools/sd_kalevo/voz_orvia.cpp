// The Orvia voice: the Orvia front end and our MBROLA library, loaded
// once; each text's MBROLA lines are read out in short blocks, so that the
// first sound leaves before the utterance is made.
#include <algorithm>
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

bool falar(std::string_view texto, const Entonacao &e, DestinoAmostras destino) {
  double duracao = std::max(DURACAO_NORMAL / e.velocidade, ORVIA_SHORTEST_DURATION_FACTOR);
  double tom = std::max(e.tom, ORVIA_LOWEST_PITCH_FACTOR);
  OrviaStages etapas = RunOrviaStages(texto, duracao, tom);
  const StringList &linhas = etapas.lines;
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
