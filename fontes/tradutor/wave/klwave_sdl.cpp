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
// The audio callback pulls from the ring of queued blocks (klwave_ring.h),
// shared with it under SDL's device lock.
//
// A device SDL reports lost (a sound server that went away) is closed, and
// the audio subsystem started again, at the next opening: SDL's connection
// to the old server is dead too. A failed opening also stops the subsystem,
// so that the next try (the player spaces them) starts from scratch.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "klcodepage.h"
#include "klcrt.h"
#include "klsdlaudio.h"
#include "klwave.h"
#include "klwave_device.h"
#include "klwave_ring.h"

namespace {

struct SdlOutput {
  SDL_AudioDeviceID device = 0;
  BlockRing ring;  // shared with the callback
};

enum : uint32_t { BUFFER_MS = 10 };

constinit SdlOutput out;

void SDLCALL pullBlocks(void *, Uint8 *stream, int length) {
  ringPull(out.ring, stream, length > 0 ? static_cast<uint32_t>(length) : 0);
}

// Why the last opening failed, kept for the player's message.
std::string openFailure;

// Every block still queued gets its notice now: the callback will not take
// it.
void returnQueuedBlocks() {
  SDL_LockAudioDevice(out.device);
  ringReturnAll(out.ring);
  SDL_UnlockAudioDevice(out.device);
}

// Called when the subsystem stops.
void closeDevice() {
  if (!out.device) return;
  returnQueuedBlocks();
  SDL_CloseAudioDevice(out.device);
  out.device = 0;
  out.ring.mixed = nullptr;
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

bool sdlLost() { return out.device && SDL_GetAudioDeviceStatus(out.device) == SDL_AUDIO_STOPPED; }

int sdlOpen(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle) {
  if (!waveFormatPlayable(rate, bits, channels)) return WAVE_BAD_FORMAT;
  if (sdlLost()) sdlAudioStop();
  if (out.device && rate == out.ring.rate && bits == out.ring.bits && channels == out.ring.channels) {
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
  out.ring.handle = device;
  ringSetFormat(out.ring, rate, bits, channels);
  // A console sound mixed meanwhile goes on in the new format.
  if (out.ring.mixed) SDL_PauseAudioDevice(device, 0);
  handle = device;
  return WAVE_OK;
}

bool sdlWrite(const uint8_t *data, uint32_t length, unsigned slot) {
  if (!out.device) return false;
  SDL_LockAudioDevice(out.device);
  bool accepted = ringPush(out.ring, data, length, slot);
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
  bool mixing = out.ring.mixed != nullptr;
  SDL_UnlockAudioDevice(out.device);
  if (!mixing) SDL_PauseAudioDevice(out.device, 1);
}

void sdlRest() {
  if (!out.device) return;
  returnQueuedBlocks();
  SDL_CloseAudioDevice(out.device);
  out.device = 0;
  out.ring.mixed = nullptr;
}

void sdlMix(const uint8_t *samples, uint32_t length, bool loop) {
  if (!out.device) {
    out.ring.mixed = nullptr;
    return;
  }
  SDL_LockAudioDevice(out.device);
  ringMix(out.ring, samples, length, loop);
  SDL_UnlockAudioDevice(out.device);
  if (out.ring.mixed) SDL_PauseAudioDevice(out.device, 0);
}

std::string sdlOpenFailure() { return openFailure; }

}  // namespace

const WaveDevice sdlWaveDevice = {"sdl",   sdlOpen, sdlWrite, sdlUnprepare,   sdlReset,
                                  sdlClose, sdlRest, sdlMix,   sdlLost, sdlOpenFailure};
