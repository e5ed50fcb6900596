// klwave: the wave player. Plays PCM sound from RIFF wave files and RIFF
// wave images in memory, streamed to the sound device in up to four queued
// blocks of at most 65534 bytes from a pool allocated once.
//
// Everything runs on the console's thread: the device's done notices
// (message 957) are handled by blockDone only while that thread processes
// messages (waveBusy, stopWave, delay and the console's waits).
//
// The player is the one owner of the sound card: the console's tones and
// bell are mixed by the same device over whatever plays. After two seconds
// with nothing to play the device rests (the sound card is given back, so
// that an idle program costs nothing), and the next sound starts it again.
//
// The output is chosen by KALEVO_AUDIO at first use: "sdl" (the sound card;
// the default, except with the headless display, whose virtual clock cannot
// wait for a real device: there "null" is), "null" (no sound; blocks end
// after their play time), "capture:FILE" (like null, and everything played is
// appended to FILE as 16-bit mono 22050 Hz WAV).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t WAVE_BLOCK_SIZE = 65534;
constexpr unsigned WAVE_BLOCK_COUNT = 4;

// What playWaveFile found wrong with a file, for its caller to tell: the
// file is missing (or no regular file: detail says what it is), or it is
// damaged (detail says how, in English). A damaged file is not played,
// except one whose data chunk runs past the end of the file, which is
// played up to that end.
enum class WaveFileState { Good, Missing, Damaged };
struct WaveFileCheck {
  WaveFileState state = WaveFileState::Good;
  std::string detail;
};

// Plays a RIFF wave file and waits for its end. 0: played (or nothing, for a
// waiting key with stopOnKey on, or an empty data chunk); -1: the file cannot
// be opened, is not a RIFF WAVE file by findWavLayout's rule, is not 8- or
// 16-bit PCM the device can play, or ended early; another value: the
// device's error (low 16 bits) at its opening or at a block it gave back.
// check, when given, says what was wrong with the file.
int playWaveFile(const char *path, WaveFileCheck *check = nullptr);

// Queues the samples of a RIFF wave image of size bytes and returns at once;
// callers wait with waveBusy. An invalid image plays nothing.
void playWaveBuffer(const uint8_t *image, size_t size);

// Finds the format record and the data chunk of a RIFF wave image of size
// bytes by findWavLayout's rule, never looking past its end. totalLength is
// the data end's offset from the image start. A data chunk longer than the
// image is cut to it.
bool parseWaveBuffer(const uint8_t *image, size_t size, const uint8_t *&format, const uint8_t *&data,
                     uint32_t &dataLength, uint32_t &totalLength);

// Queues length bytes of samples; returns 0, or the device-open error (low
// 16 bits), once the last block is queued. The samples are not changed.
int playPcm(const uint8_t *data, uint32_t length, uint32_t rate, uint16_t bits, uint16_t channels);

// True while blocks are queued; closes an idle device.
bool waveBusy();
// Stops the sound, discards what is queued and closes the device.
void stopWave();
// The done-notice handler (message 957), registered with the console. The
// player's own rest notices come through it too.
void blockDone(uintptr_t device, uintptr_t block);
// The error of the last block the device gave back with one (0: none), for
// the caller to tell: the library does not show it.
int waveBlockFault();

// The console's sounds (the player gives them to the console at its start).
// A tone of 1..65535 Hz sounds until stopTone or the next tone; the bell is
// a short 882 Hz square wave, not heard over a tone. Both are mixed over the
// sound that plays, which goes on as it was.
void startTone(unsigned frequency);
void stopTone();
void playBeep();
// Builds the tone's RIFF image for frequency f (1..65535): one second of
// square wave at 11025 Hz, 8-bit, into buffer (capacity TONE_BUFFER_SIZE);
// returns its length.
enum : size_t { TONE_BUFFER_SIZE = 11071 };
size_t buildToneWave(unsigned frequency, uint8_t *buffer);

// Drops about every other pitch period of mono speech, in place; 16-bit
// samples become 8-bit unsigned first. Returns the new length in bytes.
uint32_t cutPeriods(uint8_t *bytes, uint32_t n, uint16_t bits, uint32_t rate);

// The switches.
void setWaveStopOnKey(bool on);   // a waiting key stops the sound (initially on)
void setWaveFastRate(bool on);    // the device runs at 1.5 times the rate (initially off)
void setWavePeriodCut(bool on);   // mono speech goes through cutPeriods (initially off)
bool waveStopOnKey();
bool waveFastRate();
bool wavePeriodCut();

// While one lives, sound plays as it was made: the diphone voice's speed
// switches (fast rate, period cut) are off, and come back as they were.
// For the speech servers, whose samples carry their own speed.
class WaveAsMade {
 public:
  WaveAsMade() : fastRate(waveFastRate()), periodCut(wavePeriodCut()) {
    setWaveFastRate(false);
    setWavePeriodCut(false);
  }
  ~WaveAsMade() {
    setWaveFastRate(fastRate);
    setWavePeriodCut(periodCut);
  }
  WaveAsMade(const WaveAsMade &) = delete;
  WaveAsMade &operator=(const WaveAsMade &) = delete;

 private:
  bool fastRate, periodCut;
};

// What the player is doing, for tests and tools.
struct WaveStatus {
  unsigned queuedCount;      // blocks handed to the device and not yet returned
  bool deviceOpen;
  unsigned deviceOpens;      // successful openings since the start
  unsigned failedOpens;      // tries that found no sound device
  uint32_t rate;             // the device format (all 0 before the first open)
  uint16_t bits, channels;
  bool deviceResting;        // the sound card is given back (also before the first open)
  unsigned rests;            // times it was given back after a silence
  unsigned toneFrequency;    // the tone that sounds, 0 for none
  unsigned tonesStarted, beeps;
};
WaveStatus waveStatus();

// True once some sound could not be played because no sound device could be
// opened (said once, on stderr and on the console). A failed device is tried
// again at a sound at least three seconds later.
bool waveOutputFailed();

// When the sound card's callback last began handing a block over, in
// nanoseconds of std::chrono::steady_clock (0 before the first); for the
// latency benchmarks.
int64_t waveLastBlockStart();

// The sound log (KALEVO_SOUND_LOG=FILE): one line a sound started, flushed.
void logSoundStarted(const char *line);
void logToneStarted(unsigned frequency);  // "tone F"
