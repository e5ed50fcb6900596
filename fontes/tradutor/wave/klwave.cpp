// The wave player's queueing model: the block pool, the device's life, the
// file and image parsers, and pitch-period cutting. The audio output itself
// is behind klwave_device.h.
#include "klwave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "klcodepage.h"
#include "klcrt.h"
#include "klprofile.h"
#include "klwave_device.h"
#include "klwavfile.h"

namespace {

// A slot's block header: what the device is given.
struct WaveBlock {
  uint8_t *data;
  uint32_t length;
  unsigned slot;  // 1 to 4
};

struct WavePlayer {
  bool stopOnKey = true;
  bool fastRate = false;
  bool periodCut = false;

  const WaveDevice *device = nullptr;  // chosen at first use
  bool deviceOpen = false;
  uintptr_t deviceHandle = 0;
  uint32_t rate = 0;  // the device format
  uint16_t bits = 0, channels = 0;
  unsigned deviceOpens = 0;

  // A sound card that could not be opened is tried again only after
  // OPEN_RETRY_PAUSE: every sound in between is skipped at once, with no
  // new burst of driver errors.
  unsigned failedOpens = 0;
  bool outputFailed = false;
  bool failureSaid = false;
  std::chrono::steady_clock::time_point lastFailedOpen{};

  unsigned queuedCount = 0;
  unsigned lastSlot = 0;
  WaveBlock headers[WAVE_BLOCK_COUNT + 1] = {};  // indexed by slot number

  // A block the device gave back with an error, for the caller to tell.
  int blockFault = 0;

  // The console's sounds, mixed over whatever plays.
  unsigned toneFrequency = 0;  // 0: none sounds
  unsigned tonesStarted = 0, beeps = 0;

  // The device rests (gives the sound card back) after REST_AFTER of
  // silence. Each sound, and each time it goes quiet, makes the notice
  // posted before it stale.
  bool deviceAwake = false;  // opened since it last rested
  unsigned rests = 0;
  uintptr_t restTicket = 0;
};

// constinit: the library-start hook below runs in another file's turn of
// dynamic initialization, which must not reset the state afterwards.
constinit WavePlayer player;

// The pool and the read buffer: static, so nothing is allocated while playing.
uint8_t slotData[WAVE_BLOCK_COUNT][WAVE_BLOCK_SIZE];
uint8_t readBuffer[WAVE_BLOCK_SIZE];

constexpr std::chrono::seconds OPEN_RETRY_PAUSE{3};
constexpr unsigned REST_AFTER_MS = 2000;

// The done notice's device handle for a rest notice (its block is the ticket).
constexpr uintptr_t REST_NOTICE = ~uintptr_t{0};

// The console's sounds: a tone's one-second wave and the bell, 8-bit
// unsigned mono at TONE_RATE.
enum : uint32_t { TONE_RATE = 11025, BEEP_SAMPLES = 1323 };  // the bell: 120 ms
uint8_t toneImage[TONE_BUFFER_SIZE];
uint8_t beepSamples[BEEP_SAMPLES];

FILE *soundLog = nullptr;
char soundLogPath[512];  // for its message; a plain array outlives any exit hook
bool soundLogChecked = false;

const WaveDevice &waveDevice() {
  if (player.device) return *player.device;
  const char *name = std::getenv("KALEVO_AUDIO");
  const char *display = std::getenv("KALEVO_DISPLAY");
  bool headless = display && std::strcmp(display, "headless") == 0;
#ifdef __EMSCRIPTEN__
  // In the page: Web Audio, unless the null or capture device is asked for.
  if (!name || !*name || std::strcmp(name, "webaudio") == 0) {
    player.device = headless ? &nullWaveDevice : &webWaveDevice;
  } else if (std::strcmp(name, "null") == 0) {
    player.device = &nullWaveDevice;
  } else if (std::strncmp(name, "capture:", 8) == 0 && name[8]) {
    player.device = startWaveCapture(name + 8) ? &captureWaveDevice : &nullWaveDevice;
  } else {
    player.device = &nullWaveDevice;
  }
#else
  if (!name || !*name) {
    // The sound server itself where one answers (SDL's PulseAudio driver
    // wakes a rested device late, now and then by seconds), unless an SDL
    // driver was asked for.
    const char *sdlDriver = std::getenv("SDL_AUDIODRIVER");
    bool sdlAsked = sdlDriver && *sdlDriver;
    player.device = headless                              ? &nullWaveDevice
                    : !sdlAsked && pulseServerAnswers() ? &pulseWaveDevice
                                                          : &sdlWaveDevice;
  } else if (std::strcmp(name, "pulse") == 0) {
    player.device = &pulseWaveDevice;
  } else if (std::strcmp(name, "sdl") == 0) {
    player.device = &sdlWaveDevice;
  } else if (std::strcmp(name, "null") == 0) {
    player.device = &nullWaveDevice;
  } else if (std::strncmp(name, "capture:", 8) == 0 && name[8]) {
    player.device = startWaveCapture(name + 8) ? &captureWaveDevice : &nullWaveDevice;
  } else {
    std::fprintf(stderr,
                 "KALEVO_AUDIO must be \"pulse\", \"sdl\", \"null\" or \"capture:FILE\", not \"%s\": "
                 "playing without sound.\n",
                 name);
    player.device = &nullWaveDevice;
  }
#endif
  return *player.device;
}

const ConsoleSounds &consoleSoundsTable();

// Library start: the console's sounds are the player's, and a capture file
// exists (empty) even if nothing is ever played.
struct WaveLibraryStart {
  WaveLibraryStart() {
    setConsoleSounds(&consoleSoundsTable());
    const char *name = std::getenv("KALEVO_AUDIO");
    if (name && std::strncmp(name, "capture:", 8) == 0 && name[8]) waveDevice();
  }
} waveLibraryStart;

bool keyWaitingStops() { return player.stopOnKey && keyPressed(); }

// Said once a run, on stderr and on the console, on a line of its own: the
// player must know why nothing is heard.
void sayNoSoundDevice(const WaveDevice &device) {
  if (player.failureSaid) return;
  player.failureSaid = true;
  std::string text = "Nenhum dispositivo de som p\xF4" "de ser aberto (";
  text += device.openFailure();
  text += ").";
  std::fprintf(stderr, "%s\n", cp1252ToUtf8(text).c_str());
  std::cout << (consoleCursorColumn() != 0 ? "\n" : "") << text << "\n" << std::flush;
}

int openDevice() {
  if (player.deviceOpen) return 0;
  const WaveDevice &device = waveDevice();
  auto now = std::chrono::steady_clock::now();
  if (player.failedOpens > 0 && now - player.lastFailedOpen < OPEN_RETRY_PAUSE) {
    player.outputFailed = true;
    return WAVE_NO_DEVICE;
  }
  pumpAllMessages();  // the notices go to the console: it must be running
  registerWaveDoneHandler(blockDone);
  int result = WAVE_ALLOCATED;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    uintptr_t handle = 0;
    result = device.open(player.rate, player.bits, player.channels, handle);
    if (result == WAVE_OK) {
      player.deviceOpen = true;
      player.deviceAwake = true;
      player.deviceHandle = handle;
      ++player.deviceOpens;
      break;
    }
    if (result != WAVE_ALLOCATED) break;
    delay(100);
  }
  if (result == WAVE_NO_DEVICE) {
    ++player.failedOpens;
    player.lastFailedOpen = std::chrono::steady_clock::now();
    player.outputFailed = true;
    sayNoSoundDevice(device);
  }
  return result;
}

int setFormat(uint32_t rate, uint16_t bits, uint16_t channels) {
  if (rate != player.rate || bits != player.bits || channels != player.channels) {
    // Sleep between tests rather than spin: the notices are messages, and a
    // virtual clock only moves while the program waits.
    while (waveBusy()) waitMessage();
  }
  player.rate = rate;
  player.bits = bits;
  player.channels = channels;
  return openDevice();
}

bool queueBlock(const uint8_t *data, uint32_t n, bool cut, uint16_t dataBits, uint32_t rate) {
  for (int tries = 0; player.queuedCount >= WAVE_BLOCK_COUNT && tries < 40; ++tries) {
    pumpAllMessages();
    delay(50);
  }
  if (player.queuedCount >= WAVE_BLOCK_COUNT || !player.deviceOpen) return false;

  ++player.queuedCount;
  ++player.restTicket;
  unsigned slot = player.lastSlot % WAVE_BLOCK_COUNT + 1;
  player.lastSlot = slot;
  uint8_t *block = slotData[slot - 1];

  std::memcpy(block, data, n);
  uint32_t m = cut ? cutPeriods(block, n, dataBits, rate) : n;

  // Short blocks go out as 256 bytes; the rest of the slot is the format's
  // silence, not whatever an earlier sound left there.
  uint32_t length = m < 256 ? 256 : m;
  if (m < 256) std::memset(block + m, player.bits == 8 ? 128 : 0, 256 - m);
  // Every sound ends on silence; a full block may have more data after it.
  if (player.bits == 8 && player.channels == 1 && m != WAVE_BLOCK_SIZE && m > 0) block[m - 1] = 128;

  WaveBlock &header = player.headers[slot];
  header = WaveBlock{block, length, slot};
  if (!waveDevice().write(header.data, header.length, header.slot)) {
    // Dropped: no notice will come for it, so it must not stay counted.
    --player.queuedCount;
    return false;
  }
  return true;
}

// Reads until count bytes or the end of the file; returns the bytes read.
size_t readFully(int fd, uint8_t *into, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t r = ::read(fd, into + done, count - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// playWaveFile's parse: leaves the file at the data and gives its format and
// length, cut to what the file holds. Only PCM that the device can play is
// taken (other bytes would be heard as noise); false with what is wrong in
// problem. A data length past the end of the file plays what is there, with
// the fault in problem.
bool readWaveHeader(int fd, WavFormat &format, uint32_t &dataLength, std::string &problem) {
  WavLayout layout;
  if (!findWavLayout(fd, layout, problem)) return false;
  if (!layout.dataCut) problem.clear();
  if (::lseek(fd, static_cast<off_t>(layout.dataOffset), SEEK_SET) < 0) return problem = "cannot be read", false;
  format = layout.format;
  // One call plays at most what a RIFF can count.
  dataLength = layout.dataBytes < UINT32_MAX ? static_cast<uint32_t>(layout.dataBytes) : UINT32_MAX;
  return !(layout.dataCut && layout.dataBytes == 0);
}

// cutPeriods' peak: the first greatest byte of [from, to]. A range with no
// byte above 0 gives its first position, so the reading always moves on.
int64_t peakIn(const uint8_t *bytes, int64_t from, int64_t to) {
  int64_t at = from;
  uint8_t best = 0;
  for (int64_t i = from; i <= to; ++i) {
    if (bytes[i] > best) {
      best = bytes[i];
      at = i;
    }
  }
  return at;
}

// Quiet from now on: the device rests after REST_AFTER_MS unless a sound
// comes first.
void restLater() {
  if (!player.deviceAwake) return;
  postConsoleMessageAfter(REST_AFTER_MS, MSG_WAVE_DONE, REST_NOTICE, ++player.restTicket);
}

void restIfStillQuiet(uintptr_t ticket) {
  if (ticket != player.restTicket || !player.deviceAwake || player.queuedCount != 0 || player.toneFrequency != 0)
    return;
  const WaveDevice &device = waveDevice();
  if (player.deviceOpen) device.close();
  device.rest();
  player.deviceOpen = false;
  player.deviceHandle = 0;
  player.deviceAwake = false;
  ++player.rests;
}

// The device for the console's sounds: open in the format it has (the
// tone's own before any sound), or false when there is none.
bool openForConsoleSound() {
  if (player.deviceOpen) return true;
  if (player.rate == 0) player.rate = TONE_RATE, player.bits = 8, player.channels = 1;
  return openDevice() == WAVE_OK;
}

// The console's sounds, given to it when the library starts.
const ConsoleSounds consoleSounds = {startTone, stopTone, playBeep};

}  // namespace

// ------------------------------------------------------------------ playing

int playPcm(const uint8_t *data, uint32_t length, uint32_t rate, uint16_t bits, uint16_t channels) {
  if (player.fastRate) {
    uint64_t fast = static_cast<uint64_t>(rate) * 3 / 2;
    rate = fast > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(fast);
  }
  uint16_t deviceBits = (player.periodCut && channels == 1 && bits == 16) ? 8 : bits;
  int opened = setFormat(rate, deviceBits, channels);
  if (opened != 0) return opened & 0xFFFF;

  bool cut = player.periodCut && channels == 1;
  while (length > 0) {
    while (player.queuedCount >= WAVE_BLOCK_COUNT) {
      if (keyWaitingStops()) {
        stopWave();
        return 0;
      }
      delay(10);
    }
    if (keyWaitingStops()) {
      stopWave();
      return 0;
    }
    uint32_t n = length < WAVE_BLOCK_SIZE ? length : WAVE_BLOCK_SIZE;
    queueBlock(data, n, cut, bits, rate);
    data += n;
    length -= n;
  }
  return 0;
}

void blockDone(uintptr_t device, uintptr_t block) {
  if (device == REST_NOTICE) {
    restIfStillQuiet(block);
    return;
  }
  // No device was ever opened: the notice is not the player's.
  if (block == 0 || !player.device) return;
  int result = player.device->unprepare(device, block);
  if (result == WAVE_NOTICE_STALE) return;
  // Kept for the caller: the library neither shows it nor waits on it.
  if (result != WAVE_OK) player.blockFault = result;
  if (player.queuedCount > 0 && --player.queuedCount == 0) restLater();
}

bool waveBusy() {
  pumpAllMessages();
  // A lost sound card (its server went away) may never return what it
  // holds: take the blocks back now and open it afresh at the next sound.
  if (player.deviceOpen && player.device->lost()) stopWave();
  if (keyWaitingStops() || player.queuedCount == 0) stopWave();
  return player.queuedCount != 0;
}

void stopWave() {
  if (player.deviceOpen) {
    const WaveDevice &device = waveDevice();
    if (player.queuedCount > 0) device.reset();
    pumpAllMessages();
    // A tone goes on over the silence: the device stays with it.
    if (player.toneFrequency != 0) return;
    device.close();
    pumpAllMessages();
    restLater();
  }
  player.deviceOpen = false;
  player.deviceHandle = 0;
}

int playWaveFile(const char *path, WaveFileCheck *check) {
  if (keyWaitingStops()) return 0;
  logSoundStarted(path);
  // Only a regular file: a FIFO or a device would block the game for ever,
  // so it is opened without waiting and taken as a missing recording.
  OpenFailure failure;
  const char *kind = nullptr;
  int fd = openRegularDescriptor(path, &failure, &kind);
  if (fd < 0) {
    if (check) {
      check->state = failure == OpenFailure::Unreadable ? WaveFileState::Damaged : WaveFileState::Missing;
      check->detail = failure == OpenFailure::Unreadable ? "cannot be read" : kind ? std::string("is ") + kind : "";
    }
    return -1;
  }

  int result = -1;
  WavFormat format{};
  uint32_t remaining = 0;
  player.blockFault = 0;
  std::string problem;
  if (readWaveHeader(fd, format, remaining, problem)) {
    result = 0;
    while (remaining > 0) {
      result = -1;
      // The last piece is kept above 256 bytes, the device's shortest block.
      uint32_t piece = (remaining > WAVE_BLOCK_SIZE && remaining < WAVE_BLOCK_SIZE + 256) ? WAVE_BLOCK_SIZE - 256
                       : remaining < WAVE_BLOCK_SIZE                                     ? remaining
                                                                                         : WAVE_BLOCK_SIZE;
      size_t got = readFully(fd, readBuffer, piece);
      if (got == 0) break;
      remaining -= static_cast<uint32_t>(got);
      result = playPcm(readBuffer, static_cast<uint32_t>(got), format.rate, format.bits, format.channels);
      if (result != 0 || keyWaitingStops()) break;
    }
  }
  ::close(fd);
  // Data cut short was heard as far as it goes, but the file ended early.
  if (!problem.empty() && result == 0) result = -1;
  if (check && !problem.empty()) {
    check->state = WaveFileState::Damaged;
    check->detail = std::move(problem);
  }
  while (waveBusy()) waitMessage();
  if (result == 0 && player.blockFault != 0) result = player.blockFault & 0xFFFF;
  return result;
}

bool parseWaveBuffer(const uint8_t *image, size_t size, const uint8_t *&format, const uint8_t *&data,
                     uint32_t &dataLength, uint32_t &totalLength) {
  WavLayout layout;
  std::string problem;
  // Offsets stay within 32 bits: an image is never longer than its RIFF can say.
  if (!image || !findWavLayout(image, size < UINT32_MAX ? size : UINT32_MAX, layout, problem)) return false;
  format = image + layout.formatOffset;
  data = image + layout.dataOffset;
  dataLength = static_cast<uint32_t>(layout.dataBytes);
  totalLength = static_cast<uint32_t>(layout.dataOffset + layout.dataBytes);
  return true;
}

void playWaveBuffer(const uint8_t *image, size_t size) {
  WavLayout layout;
  std::string problem;
  if (!image || !findWavLayout(image, size < UINT32_MAX ? size : UINT32_MAX, layout, problem)) return;
  char line[32];
  std::snprintf(line, sizeof line, "buffer %u", static_cast<unsigned>(layout.dataBytes));
  logSoundStarted(line);
  const WavFormat &f = layout.format;
  playPcm(image + layout.dataOffset, static_cast<uint32_t>(layout.dataBytes), f.rate, f.bits, f.channels);
}

// ---------------------------------------------------------- console sounds

namespace {
const ConsoleSounds &consoleSoundsTable() { return consoleSounds; }
}  // namespace

size_t buildToneWave(unsigned frequency, uint8_t *buffer) {
  enum : unsigned { RATE = TONE_RATE, HEADER = 44 };
  // The tone takes 1..65535 Hz; beyond that the loop below would run for
  // billions of periods.
  if (frequency == 0) frequency = 1;
  if (frequency > 65535) frequency = 65535;
  const unsigned period = RATE / frequency;
  uint8_t *data = buffer + HEADER;
  // Period j starts at j * RATE / f; a period is written only while its
  // start leaves room for a whole period in the one-second buffer.
  unsigned long long j = 0;
  unsigned start = 0;
  while (start + HEADER + period <= RATE) {
    unsigned next = static_cast<unsigned>((j + 1) * RATE / frequency);
    for (unsigned s = start; s < next; ++s) data[s] = (s - start < period / 2) ? 96 : 160;
    ++j;
    start = next;
  }
  const unsigned length = start;
  if (length > 0) data[length - 1] = 128;

  buildWavHeader(buffer, WavFormat{RATE, 8, 1}, length);
  return HEADER + length;
}

void startTone(unsigned frequency) {
  if (frequency < 1 || frequency > 65535) return;
  logToneStarted(frequency);
  stopTone();
  size_t size = buildToneWave(frequency, toneImage);
  ++player.tonesStarted;
  player.toneFrequency = frequency;
  ++player.restTicket;
  if (openForConsoleSound())
    waveDevice().mix(toneImage + WAV_HEADER_BYTES, static_cast<uint32_t>(size - WAV_HEADER_BYTES), true);
}

void stopTone() {
  if (player.toneFrequency == 0) return;
  player.toneFrequency = 0;
  if (!player.device) return;
  player.device->mix(nullptr, 0, false);
  if (player.queuedCount == 0) stopWave();
}

void playBeep() {
  // The bell is not heard over a tone, as on the old console.
  if (player.toneFrequency != 0) return;
  ++player.beeps;
  // A short 882 Hz square wave, the bell of a text console.
  for (uint32_t i = 0; i < BEEP_SAMPLES; ++i) beepSamples[i] = (i / 6) % 2 ? 96 : 160;
  if (!openForConsoleSound()) return;
  waveDevice().mix(beepSamples, BEEP_SAMPLES, false);
  restLater();
}

// ------------------------------------------------------------ period cutting

uint32_t cutPeriods(uint8_t *bytes, uint32_t n, uint16_t bits, uint32_t rate) {
  if (bits == 16) {
    n /= 2;
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[2 * i + 1] ^ 0x80);
  }
  if (n < 1000) return n;

  int64_t start = 800, step = 320, window = 200;
  if (rate == 11025) start = 200, step = 80, window = 50;
  const int64_t last = static_cast<int64_t>(n) - 1;
  int64_t p = peakIn(bytes, start, start + step + window < last ? start + step + window : last);
  int64_t readAt = p, writeAt = p;
  while (static_cast<int64_t>(n) - 2 * (step + window) > readAt) {
    int64_t p1 = peakIn(bytes, readAt + step, readAt + step + window);
    int64_t p2 = peakIn(bytes, p1 + step, p1 + step + window);
    int64_t count = p2 - p1 + 1;
    std::memmove(bytes + writeAt, bytes + p1, static_cast<size_t>(count));
    writeAt += count;
    readAt = p2;
  }
  while (writeAt < static_cast<int64_t>(n) && readAt < static_cast<int64_t>(n) &&
         (bytes[writeAt] > 148 || bytes[writeAt] < 108)) {
    bytes[writeAt++] = bytes[readAt++];
  }
  return static_cast<uint32_t>(writeAt);
}

// ------------------------------------------------------------------ switches

void setWaveStopOnKey(bool on) { player.stopOnKey = on; }
void setWaveFastRate(bool on) { player.fastRate = on; }
void setWavePeriodCut(bool on) { player.periodCut = on; }
bool waveStopOnKey() { return player.stopOnKey; }
bool waveFastRate() { return player.fastRate; }
bool wavePeriodCut() { return player.periodCut; }

WaveStatus waveStatus() {
  return {player.queuedCount, player.deviceOpen,  player.deviceOpens,   player.failedOpens, player.rate,
          player.bits,        player.channels,    !player.deviceAwake,  player.rests,       player.toneFrequency,
          player.tonesStarted, player.beeps};
}

int waveBlockFault() { return player.blockFault; }

bool waveOutputFailed() { return player.outputFailed; }

// ------------------------------------------------------------------ sound log

void logSoundStarted(const char *line) {
  if (!soundLogChecked) {
    soundLogChecked = true;
    const char *path = std::getenv("KALEVO_SOUND_LOG");
    if (path && *path) {
      std::snprintf(soundLogPath, sizeof soundLogPath, "%s", path);
      soundLog = std::fopen(path, "w");
      if (!soundLog) std::fprintf(stderr, "KALEVO_SOUND_LOG: cannot write %s\n", path);
    }
  }
  if (!soundLog) return;
  // A full disk takes the line only at the flush: every result counts.
  bool written = std::fputs(line, soundLog) >= 0;
  written = std::fputc('\n', soundLog) != EOF && written;
  written = std::fflush(soundLog) == 0 && written;
  if (!written) {
    int error = errno;
    std::fprintf(stderr, "KALEVO_SOUND_LOG: cannot write %s (%s): the log stops here\n",
                 soundLogPath, std::strerror(error));
    std::fclose(soundLog);
    soundLog = nullptr;
  }
}

void logToneStarted(unsigned frequency) {
  char line[24];
  std::snprintf(line, sizeof line, "tone %u", frequency);
  logSoundStarted(line);
}
