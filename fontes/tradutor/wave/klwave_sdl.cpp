// The sound card, through SDL's audio device.
//
// The device is opened in the data's own format (8-bit unsigned or 16-bit
// signed, mono or stereo, the data's rate) with a buffer of about
// BUFFER_MS, so that a key stops the sound at once. Opening an audio stream
// costs milliseconds, so a close only pauses the device; it is opened again
// when the format changes, and after it has rested. SDL goes on feeding a
// paused device's stream with silence (the sound server mixes it, hundreds
// of times a second): only a rest, which closes it, gives the card back.
//
// The audio callback pulls from a ring of the queued blocks (the player's
// pool slots, never copied) and posts the done notice of each block it has
// used up, then mixes the console's sounds over them (resampled from their
// 11025 Hz to the device's rate). The ring and the mixed sound are shared
// with the callback under SDL's device lock.
//
// A device SDL reports lost (a sound server that went away) is closed, and
// the audio subsystem started again, at the next opening: SDL's connection
// to the old server is dead too. A failed opening also stops the subsystem,
// so that the next try (the player spaces them) starts from scratch.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "klcodepage.h"
#include "klcrt.h"
#include "klsdlaudio.h"
#include "klwave.h"
#include "klwave_device.h"

namespace {

struct QueuedBlock {
  const uint8_t *data;
  uint32_t length;
  uint32_t used;
  unsigned slot;
};

struct SdlOutput {
  SDL_AudioDeviceID device = 0;
  uint32_t rate = 0;
  uint16_t bits = 0, channels = 0;
  uint8_t silence = 0;
  uint32_t frameBytes = 1;
  // Shared with the callback.
  QueuedBlock ring[WAVE_BLOCK_COUNT] = {};
  unsigned head = 0, count = 0;
  const uint8_t *mixed = nullptr;  // the console's sound, 8-bit unsigned
  uint32_t mixedLength = 0;
  bool mixedLoop = false;
  uint64_t mixedAt = 0;  // 32.32 fixed point, in its samples
};

enum : uint32_t { MIXED_RATE = 11025, BUFFER_MS = 10 };

constinit SdlOutput out;

// When the callback last began handing a block to the card.
std::atomic<int64_t> blockStartNanoseconds{0};

template <typename Sample>
Sample mixSample(Sample into, int add, int low, int high) {
  int v = static_cast<int>(into) + add;
  return static_cast<Sample>(v < low ? low : v > high ? high : v);
}

void mixConsoleSound(Uint8 *stream, uint32_t bytes) {
  if (!out.mixed) return;
  const uint64_t step = (static_cast<uint64_t>(MIXED_RATE) << 32) / out.rate;
  uint32_t frames = bytes / out.frameBytes;
  for (uint32_t f = 0; f < frames; ++f) {
    uint64_t i = out.mixedAt >> 32;
    if (i >= out.mixedLength) {
      if (!out.mixedLoop || out.mixedLength == 0) {
        out.mixed = nullptr;
        return;
      }
      out.mixedAt -= static_cast<uint64_t>(out.mixedLength) << 32;
      i = out.mixedAt >> 32;
    }
    int add = out.mixed[i] - 128;
    for (uint32_t c = 0; c < out.channels; ++c) {
      if (out.bits == 8) {
        Uint8 &v = stream[f * out.frameBytes + c];
        v = mixSample<Uint8>(v, add, 0, 255);
      } else {
        Uint8 *p = stream + f * out.frameBytes + 2 * c;
        int16_t v = static_cast<int16_t>(p[0] | p[1] << 8);
        v = mixSample<int16_t>(v, add * 256, -32768, 32767);
        p[0] = static_cast<Uint8>(v), p[1] = static_cast<Uint8>(static_cast<uint16_t>(v) >> 8);
      }
    }
    out.mixedAt += step;
  }
}

void SDLCALL pullBlocks(void *, Uint8 *stream, int length) {
  uint32_t wanted = length > 0 ? static_cast<uint32_t>(length) : 0;
  uint32_t at = 0;
  while (at < wanted && out.count > 0) {
    QueuedBlock &b = out.ring[out.head];
    if (b.used == 0)
      blockStartNanoseconds.store(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count(),
          std::memory_order_relaxed);
    uint32_t piece = b.length - b.used;
    if (piece > wanted - at) piece = wanted - at;
    std::memcpy(stream + at, b.data + b.used, piece);
    at += piece;
    b.used += piece;
    if (b.used == b.length) {
      postConsoleMessage(MSG_WAVE_DONE, out.device, b.slot);
      out.head = (out.head + 1) % WAVE_BLOCK_COUNT;
      --out.count;
    }
  }
  std::memset(stream + at, out.silence, wanted - at);
  mixConsoleSound(stream, wanted);
}

// Why the last opening failed, kept for the player's message.
std::string openFailure;

// Every block still queued gets its notice now: the callback will not take
// it.
void returnQueuedBlocks() {
  SDL_LockAudioDevice(out.device);
  for (; out.count > 0; --out.count) {
    postConsoleMessage(MSG_WAVE_DONE, out.device, out.ring[out.head].slot);
    out.head = (out.head + 1) % WAVE_BLOCK_COUNT;
  }
  SDL_UnlockAudioDevice(out.device);
}

// Called when the subsystem stops.
void closeDevice() {
  if (!out.device) return;
  returnQueuedBlocks();
  SDL_CloseAudioDevice(out.device);
  out.device = 0;
  out.mixed = nullptr;
}

// The power of two of frames nearest BUFFER_MS at the rate: SDL wants a
// power of two.
Uint16 bufferFrames(uint32_t rate) {
  uint32_t wanted = rate * BUFFER_MS / 1000;
  uint32_t frames = 64;
  while (frames < 4096 && frames * 3 / 2 < wanted) frames *= 2;
  return static_cast<Uint16>(frames);
}

int openFailed() {
  const char *asked = std::getenv("SDL_AUDIODRIVER");
  const char *current = sdlAudioStarted() ? SDL_GetCurrentAudioDriver() : nullptr;
  std::string driver = asked && *asked ? asked : current ? current : "escolhido pelo SDL";
  const char *device = std::getenv("AUDIODEV");
  openFailure = "driver " + driver + ", dispositivo " + (device && *device ? device : "padr\xE3o") + ": " +
                utf8ToCp1252(SDL_GetError());
  sdlAudioStop();
  return WAVE_NO_DEVICE;
}

int sdlOpen(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle) {
  if (!waveFormatPlayable(rate, bits, channels)) return WAVE_BAD_FORMAT;
  if (sdlWaveDeviceLost()) sdlAudioStop();
  if (out.device && rate == out.rate && bits == out.bits && channels == out.channels) {
    handle = out.device;
    return WAVE_OK;
  }
  sdlAudioOnStop(closeDevice);
  if (!sdlAudioStart()) return openFailed();
  if (out.device) {
    SDL_CloseAudioDevice(out.device);
    out.device = 0;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = static_cast<int>(rate);
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = bufferFrames(rate);
  want.callback = pullBlocks;
  // SDL converts if the card wants another format; the buffer size is ours.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) return openFailed();
  out.device = device;
  out.rate = rate, out.bits = bits, out.channels = channels;
  // A console sound mixed meanwhile goes on in the new format.
  if (out.mixed) SDL_PauseAudioDevice(device, 0);
  out.silence = bits == 8 ? 128 : 0;
  out.frameBytes = channels * (bits / 8u);
  out.head = out.count = 0;
  handle = device;
  return WAVE_OK;
}

bool sdlWrite(const uint8_t *data, uint32_t length, unsigned slot) {
  if (!out.device) return false;
  SDL_LockAudioDevice(out.device);
  bool accepted = out.count < WAVE_BLOCK_COUNT;
  if (accepted) {
    // Only whole frames, or every later block would be out of step.
    out.ring[(out.head + out.count) % WAVE_BLOCK_COUNT] = {data, length - length % out.frameBytes, 0, slot};
    ++out.count;
  }
  SDL_UnlockAudioDevice(out.device);
  if (accepted) SDL_PauseAudioDevice(out.device, 0);
  return accepted;
}

// Every block gets exactly one notice, from the callback or from a reset.
int sdlUnprepare(uintptr_t, uintptr_t) { return WAVE_OK; }

void sdlReset() {
  if (!out.device) return;
  returnQueuedBlocks();
  SDL_PauseAudioDevice(out.device, 1);
}

// What was already handed to the card still plays out; a console sound
// mixed over it goes on.
void sdlClose() {
  if (!out.device) return;
  SDL_LockAudioDevice(out.device);
  bool mixing = out.mixed != nullptr;
  SDL_UnlockAudioDevice(out.device);
  if (!mixing) SDL_PauseAudioDevice(out.device, 1);
}

void sdlRest() {
  if (!out.device) return;
  returnQueuedBlocks();
  SDL_CloseAudioDevice(out.device);
  out.device = 0;
  out.mixed = nullptr;
}

void sdlMix(const uint8_t *samples, uint32_t length, bool loop) {
  if (!out.device) {
    out.mixed = nullptr;
    return;
  }
  SDL_LockAudioDevice(out.device);
  out.mixed = length > 0 ? samples : nullptr;
  out.mixedLength = length;
  out.mixedLoop = loop;
  out.mixedAt = 0;
  SDL_UnlockAudioDevice(out.device);
  if (out.mixed) SDL_PauseAudioDevice(out.device, 0);
}

}  // namespace

bool sdlWaveDeviceLost() { return out.device && SDL_GetAudioDeviceStatus(out.device) == SDL_AUDIO_STOPPED; }

std::string sdlWaveOpenFailure() { return openFailure; }

int64_t waveLastBlockStart() { return blockStartNanoseconds.load(std::memory_order_relaxed); }

const WaveDevice sdlWaveDevice = {"sdl", sdlOpen, sdlWrite, sdlUnprepare, sdlReset, sdlClose, sdlRest, sdlMix};
