// The narrow interface between the wave player's queueing model (klwave.cpp)
// and an audio output. One file a backend: klwave_pulse.cpp (the sound card
// through the PulseAudio server itself), klwave_sdl.cpp (the sound card
// through SDL's audio drivers), klwave_null.cpp (the null and capture
// devices, which only pretend to play).
//
// A device plays the blocks it is given one after the other, in order, and
// reports each finished block with a done notice: window message 957 posted
// to the console, param1 = the device handle, param2 = the block's id. The
// player's blockDone hands both back to unprepare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "klwave.h"

// Results of open and unprepare, the waveform-audio codes the player knows.
enum : int {
  WAVE_OK = 0,
  WAVE_NO_DEVICE = 2,        // MMSYSERR_BADDEVICEID: no sound output at all
  WAVE_ALLOCATED = 4,        // MMSYSERR_ALLOCATED: busy elsewhere, worth retrying
  WAVE_INVALID_HANDLE = 5,   // MMSYSERR_INVALHANDLE
  WAVE_NO_DRIVER = 6,        // MMSYSERR_NODRIVER
  WAVE_NO_MEMORY = 7,        // MMSYSERR_NOMEM
  WAVE_BAD_FORMAT = 32,      // WAVERR_BADFORMAT
  WAVE_STILL_PLAYING = 33,   // WAVERR_STILLPLAYING
  // unprepare only: a second notice for a block already returned (a reset
  // returns blocks at once; the notice the device had on its way still comes).
  WAVE_NOTICE_STALE = -1,
};

struct WaveDevice {
  const char *name;
  // Opens the output in the data's own format; handle identifies this
  // opening in the notices. Returns WAVE_OK or an error code.
  int (*open)(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle);
  // Queues a block; data stays valid until its done notice has been handled.
  // False when the device refuses it (no notice will come).
  bool (*write)(const uint8_t *data, uint32_t length, unsigned slot);
  // Takes back a block named by a done notice (see WAVE_NOTICE_STALE).
  int (*unprepare)(uintptr_t handle, uintptr_t block);
  // Discards the queued blocks; each still gets its done notice, posted at once.
  void (*reset)();
  // Stops playing: what was handed over plays out, nothing more is taken.
  void (*close)();
  // Gives the output back after a silence (a sound card's stream is shut,
  // so that it costs nothing); the next open starts it again.
  void (*rest)();
  // The console's sounds: samples (8-bit unsigned mono at 11025 Hz) mixed
  // over whatever the device plays, looped or once, until the next call;
  // null stops them. They stay valid meanwhile. Plays while the device is
  // open, also with no block queued and after close.
  void (*mix)(const uint8_t *samples, uint32_t length, bool loop);
  // Whether the open output was lost (its server went away, the card was
  // unplugged): it then plays nothing and must be closed and opened afresh.
  bool (*lost)();
  // What the last failed opening tried and why, in Windows-1252, for the
  // player's message.
  std::string (*openFailure)();
};

extern const WaveDevice pulseWaveDevice;
extern const WaveDevice sdlWaveDevice;
extern const WaveDevice nullWaveDevice;
extern const WaveDevice captureWaveDevice;
extern const WaveDevice webWaveDevice;  // the web build's page (Web Audio)

// Whether a PulseAudio server (or one that speaks its protocol) answers
// here, without starting one: the sound card's default way when it does.
bool pulseServerAnswers();

// The capture device's file (from KALEVO_AUDIO=capture:FILE); false when it
// cannot be written. Its failures are said on stderr as KALEVO_AUDIO's,
// unless quiet: a program that asked for the file itself says them in its
// own words, with waveCaptureError().
bool startWaveCapture(const char *path, bool quiet = false);

// Whether a write to the capture file has failed (said once on stderr unless
// quiet): the file then lacks sound that was played.
bool waveCaptureFailed();

// The errno of the capture file's first failure (opening or writing); 0
// while none.
int waveCaptureError();

// Sanity bounds of a playable format, the same for every backend.
inline bool waveFormatPlayable(uint32_t rate, uint16_t bits, uint16_t channels) {
  return rate >= 1000 && rate <= 384000 && (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
}
