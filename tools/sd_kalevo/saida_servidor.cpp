// The sound as the server's audio events: the server plays them and times
// the marks and the end to its playing.
#include "saida.h"
#include <algorithm>

#include "saida_audio.h"

namespace {

bool tocar(const int16_t *amostras, size_t n, uint32_t taxa, const std::atomic<bool> &parar) {
  for (size_t i = 0; i < n && !parar; i += AUDIO_BLOCO) {
    size_t k = std::min(AUDIO_BLOCO, n - i);
    escreverNoServidor(eventoAudio(amostras + i, k, taxa));
  }
  return !parar;
}

bool esperarOuvido(const std::atomic<bool> &parar) { return !parar; }

void descartar() {}

void silenciar() {}

void preparar(uint32_t) {}

}  // namespace

const SaidaSom saidaServidor = {"server", tocar, esperarOuvido, descartar, silenciar, preparar};
