// The page's sound (web build): the wave player's blocks played through Web
// Audio. Each block goes to the page as floating-point samples at its own
// rate; the page's AudioWorklet (game/web/retenza-som.js) plays them in
// order and reports each one finished, and the page queues the done notice
// for the console's wait (klcrt_web.cpp), as the other devices post theirs.
// A reset returns the queued blocks at once; the worklet then drops them.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "klcrt.h"
#include "klwave.h"
#include "klwave_device.h"

EM_JS(int, pageSoundReady, (), { return Module.som && Module.som.pronto() ? 1 : 0; });
EM_JS(void, pageSoundBlock, (unsigned handle, unsigned id, const float *samples, int frames, int rate), {
  Module.som.bloco(handle, id, HEAPF32.slice(samples >> 2, (samples >> 2) + frames), rate);
});
EM_JS(void, pageSoundReset, (), { Module.som.limpar(); });
EM_JS(void, pageSoundMix, (const float *samples, int frames, int rate, int loop), {
  Module.som.misturar(frames ? HEAPF32.slice(samples >> 2, (samples >> 2) + frames) : null, rate, loop);
});
EM_JS(void, pageSoundStarted, (const char *name), { Module.som.novoSom(UTF8ToString(name)); });

namespace {

struct WebOutput {
  bool open = false;
  uint32_t rate = 0;
  uint16_t bits = 0, channels = 0;
  uintptr_t handle = 0, lastHandle = 0;
  unsigned lastTicket = 0;
  std::deque<unsigned> queued;  // tickets handed to the page, oldest first
  std::vector<float> samples;   // the block being handed over
  long soundLogRead = 0;        // how far the sound log has been passed on
};

WebOutput out;

// The sound log (KALEVO_SOUND_LOG, set by the page's test hooks) names every
// sound as it starts: its new lines go to the page before the samples of
// the sound.
void passSoundLog() {
  static const char *path = std::getenv("KALEVO_SOUND_LOG");
  if (!path || !*path) return;
  std::FILE *log = std::fopen(path, "r");
  if (!log) return;
  std::fseek(log, out.soundLogRead, SEEK_SET);
  char line[1024];
  while (std::fgets(line, sizeof line, log)) {
    size_t n = std::strlen(line);
    if (n == 0 || line[n - 1] != '\n') break;
    out.soundLogRead += static_cast<long>(n);
    line[n - 1] = '\0';
    pageSoundStarted(line);
  }
  std::fclose(log);
}

float sampleAt(const uint8_t *data, uint32_t frame, uint16_t bits, uint16_t channels) {
  if (bits == 8) {
    const uint8_t *p = data + frame * channels;
    float left = (p[0] - 128) / 128.0f;
    return channels == 2 ? (left + (p[1] - 128) / 128.0f) / 2 : left;
  }
  const uint8_t *p = data + frame * 2u * channels;
  float left = static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f;
  if (channels == 1) return left;
  return (left + static_cast<int16_t>(p[2] | p[3] << 8) / 32768.0f) / 2;
}

int webOpen(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle) {
  if (!waveFormatPlayable(rate, bits, channels)) return WAVE_BAD_FORMAT;
  if (!pageSoundReady()) return WAVE_NO_DEVICE;
  if (!out.open || rate != out.rate || bits != out.bits || channels != out.channels) out.handle = ++out.lastHandle;
  out.open = true;
  out.rate = rate, out.bits = bits, out.channels = channels;
  handle = out.handle;
  return WAVE_OK;
}

bool webWrite(const uint8_t *data, uint32_t length, unsigned) {
  if (!out.open) return false;
  passSoundLog();
  uint32_t frames = length / (out.channels * (out.bits / 8u));
  out.samples.resize(frames);
  for (uint32_t i = 0; i < frames; ++i) out.samples[i] = sampleAt(data, i, out.bits, out.channels);
  unsigned ticket = ++out.lastTicket;
  out.queued.push_back(ticket);
  pageSoundBlock(static_cast<unsigned>(out.handle), ticket, out.samples.data(), static_cast<int>(frames),
                 static_cast<int>(out.rate));
  return true;
}

int webUnprepare(uintptr_t, uintptr_t block) {
  if (out.queued.empty() || out.queued.front() != block) return WAVE_NOTICE_STALE;
  out.queued.pop_front();
  return WAVE_OK;
}

void webReset() {
  pageSoundReset();
  for (unsigned ticket : out.queued) postConsoleMessage(MSG_WAVE_DONE, out.handle, ticket);
}

// What was handed over plays out.
void webClose() { out.open = false; }
void webRest() {}

void webMix(const uint8_t *samples, uint32_t length, bool loop) {
  passSoundLog();
  std::vector<float> mixed(samples ? length : 0);
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = (samples[i] - 128) / 128.0f;
  pageSoundMix(mixed.data(), static_cast<int>(mixed.size()), 11025, loop ? 1 : 0);
}

bool webLost() { return false; }
std::string webOpenFailure() { return "Web Audio: o som ainda n\xE3o foi iniciado na p\xE1gina"; }

}  // namespace

const WaveDevice webWaveDevice = {"webaudio", webOpen, webWrite, webUnprepare, webReset,
                                  webClose,   webRest, webMix,   webLost,      webOpenFailure};
