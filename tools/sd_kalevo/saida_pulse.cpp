// The sound played by the module itself through PulseAudio, with a short
// buffer written in 5 ms steps: STOP empties the buffer, so that the
// silence comes within a few steps, and a mark is told when the sound before
// it has been heard. Two seconds after the last sound the stream is closed:
// a stream left open, even run dry, keeps the server's sink running for as
// long as the desktop session lasts.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "saida.h"

namespace {

// What the stream holds: little enough that a flush is heard as silence
// at once, enough that a busy machine does not run it dry.
constexpr int BUFFER_MS = 50;
constexpr int PASSO_MS = 5;

constexpr auto FECHAR_APOS = std::chrono::seconds(2);

struct Pulse {
  pa_simple *stream = nullptr;
  uint32_t taxa = 0;
  std::string dispositivo;
  // Under troca: whether a sound is being written or waited on, and when
  // the last one ended.
  int emUso = 0;
  std::chrono::steady_clock::time_point ultimoUso;
  std::thread fechador;
  std::condition_variable acordar;
};

Pulse pulse;
// The stream's opening and closing against a flush from the thread that
// reads STOP (the simple API's calls lock its own main loop).
std::mutex troca;

void fecharTravado() {
  if (pulse.stream) pa_simple_free(pulse.stream);
  pulse.stream = nullptr;
  pulse.taxa = 0;
}

void fechar() {
  std::lock_guard<std::mutex> trava(troca);
  fecharTravado();
}

// Marks the stream in use for the scope, so that the closer leaves it.
struct EmUso {
  EmUso() {
    std::lock_guard<std::mutex> trava(troca);
    ++pulse.emUso;
  }
  ~EmUso() {
    std::lock_guard<std::mutex> trava(troca);
    --pulse.emUso;
    pulse.ultimoUso = std::chrono::steady_clock::now();
    pulse.acordar.notify_all();
  }
};

// Closes the stream once it has been idle for FECHAR_APOS; sleeps while
// there is none.
void fecharQuandoQuieto() {
  std::unique_lock<std::mutex> trava(troca);
  for (;;) {
    if (!pulse.stream || pulse.emUso > 0) {
      pulse.acordar.wait(trava);
      continue;
    }
    auto quando = pulse.ultimoUso + FECHAR_APOS;
    if (std::chrono::steady_clock::now() >= quando) {
      fecharTravado();
      continue;
    }
    pulse.acordar.wait_until(trava, quando);
  }
}

pa_simple *abrir(uint32_t taxa, std::string &erro) {
  if (pulse.stream && pulse.taxa == taxa) return pulse.stream;
  if (pulse.stream) {
    pa_simple_drain(pulse.stream, nullptr);
    fechar();
  }
  pa_sample_spec spec{PA_SAMPLE_S16LE, taxa, 1};
  uint32_t bytesPorMs = taxa * 2 / 1000;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = BUFFER_MS * bytesPorMs;
  attr.prebuf = PASSO_MS * bytesPorMs;
  attr.minreq = PASSO_MS * bytesPorMs;
  attr.fragsize = static_cast<uint32_t>(-1);
  int codigo = 0;
  std::lock_guard<std::mutex> trava(troca);
  pulse.stream = pa_simple_new(nullptr, "sd_kalevo", PA_STREAM_PLAYBACK,
                               pulse.dispositivo.empty() ? nullptr : pulse.dispositivo.c_str(), "fala", &spec,
                               nullptr, &attr, &codigo);
  if (!pulse.stream) {
    erro = pa_strerror(codigo);
    return nullptr;
  }
  pulse.taxa = taxa;
  return pulse.stream;
}

bool tocar(const int16_t *amostras, size_t n, uint32_t taxa, const std::atomic<bool> &parar) {
  EmUso uso;
  std::string erro;
  pa_simple *s = abrir(taxa, erro);
  if (!s) {
    std::fprintf(stderr, "sd_kalevo: PulseAudio: %s\n", erro.c_str());
    return !parar;
  }
  size_t passo = std::max<size_t>(1, taxa * PASSO_MS / 1000);
  for (size_t i = 0; i < n; i += passo) {
    // A write waits while the stream is full, and the server may free it
    // in large steps: the module waits for room itself, looking at STOP.
    for (;;) {
      if (parar) return false;
      int codigo = 0;
      pa_usec_t atraso = pa_simple_get_latency(s, &codigo);
      if (atraso == static_cast<pa_usec_t>(-1) || atraso < BUFFER_MS * 1000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    size_t k = std::min(passo, n - i);
    int codigo = 0;
    if (pa_simple_write(s, amostras + i, k * sizeof(int16_t), &codigo) < 0) {
      std::fprintf(stderr, "sd_kalevo: PulseAudio: %s\n", pa_strerror(codigo));
      fechar();
      return !parar;
    }
  }
  return !parar;
}

// The stream, closed after a quiet spell, opened again as the message's
// first piece is made rather than once it is: opening it (a connection, a
// thread, a stream) takes tens of milliseconds on a busy machine.
void preparar(uint32_t taxa) {
  EmUso uso;
  std::string erro;
  if (!abrir(taxa, erro)) std::fprintf(stderr, "sd_kalevo: PulseAudio: %s\n", erro.c_str());
}

bool esperarOuvido(const std::atomic<bool> &parar) {
  EmUso uso;
  if (!pulse.stream) return !parar;
  int codigo = 0;
  pa_usec_t espera = pa_simple_get_latency(pulse.stream, &codigo);
  if (espera == static_cast<pa_usec_t>(-1)) return !parar;
  auto ate = std::chrono::steady_clock::now() + std::chrono::microseconds(espera);
  while (!parar && std::chrono::steady_clock::now() < ate) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !parar;
}

void descartar() {
  std::lock_guard<std::mutex> trava(troca);
  if (pulse.stream) pa_simple_flush(pulse.stream, nullptr);
}

void silenciar() {
  std::lock_guard<std::mutex> trava(troca);
  if (pulse.stream) pa_simple_flush(pulse.stream, nullptr);
}

}  // namespace

bool abrirPulse(const std::string &dispositivo, std::string &erro) {
  fechar();
  pulse.dispositivo = dispositivo;
  bool aberto = abrir(16000, erro) != nullptr;
  if (aberto && !pulse.fechador.joinable()) {
    {
      std::lock_guard<std::mutex> trava(troca);
      pulse.ultimoUso = std::chrono::steady_clock::now();
    }
    pulse.fechador = std::thread(fecharQuandoQuieto);
    pulse.fechador.detach();
  }
  return aberto;
}

const SaidaSom saidaPulse = {"pulse", tocar, esperarOuvido, descartar, silenciar, preparar};
