// The devices that only pretend to play: "null" and "capture:FILE".
//
// Blocks play one after the other, each for its play time on the console's
// clock (virtual in the headless display). Like a sound card, the device
// works on one block at a time: the done notice of the block playing is on
// its way; the next block's is posted when that one has been taken back. A
// reset posts the notice of every queued block at once; the notice already
// on its way then comes for a block no longer queued and is stale. Each
// block carries a ticket, unique for the run, so the two cannot be confused.
//
// The capture device appends what was really played (all of a finished
// block, the part played so far of a reset one) to its WAV file, converted
// to 16-bit mono 22050 Hz, and rewrites the header's lengths after every
// append, so the file is valid whenever the program ends; past 4 GiB it
// becomes RF64. A pipe cannot be rewritten: it gets a stream's header, with
// lengths that say "as long as it goes", and the samples in order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "klcrt.h"
#include "klwave.h"
#include "klwave_device.h"
#include "klwavfile.h"

namespace {

enum : uint32_t { CAPTURE_RATE = 22050 };
constexpr WavFormat CAPTURE_FORMAT = {CAPTURE_RATE, 16, 1};

struct PretendBlock {
  const uint8_t *data;
  uint32_t length;
  uint32_t played;  // bytes heard: all of them unless a reset cut the block
  uintptr_t ticket;
  uint64_t start, end;  // console clock, ms
  uint32_t rate;
  uint16_t bits, channels;
};

struct PretendDevice {
  bool open = false;
  bool capturing = false;
  uintptr_t handle = 0, lastHandle = 0;
  uint32_t rate = 0;
  uint16_t bits = 0, channels = 0;
  PretendBlock ring[WAVE_BLOCK_COUNT] = {};
  unsigned head = 0, count = 0;
  uint64_t freeAt = 0;  // when the last queued block ends
  uintptr_t lastTicket = 0;
};

// constinit: the player's library start may open the capture file before
// this file's dynamic initialization would run.
constinit PretendDevice pretend;

// The capture file and its linear resampler, which runs across the blocks
// of one opening.
struct Capture {
  int fd = -1;
  char path[1024] = {};  // for the messages
  bool seekable = true;
  uint64_t dataBytes = 0;
  uint64_t dataOffset = WAV_HEADER_BYTES;
  uint64_t largestRiff = WAV_LARGEST_DATA;
  bool writeFailed = false;
  int error = 0;       // errno of the first failure
  bool quiet = false;  // its owner says the failures itself
  bool havePrevious = false;
  int32_t previous = 0;  // the last frame of the previous block (index -1)
  int64_t position = 0;  // next output's source position, in 1/22050 frames
  int16_t out[65536] = {};  // large writes: a long text is hundreds of megabytes
  unsigned outCount = 0;
};

constinit Capture capture;

// The first failure is kept (and said, for KALEVO_AUDIO); everything after
// it is dropped.
void captureFailed() {
  if (capture.writeFailed) return;
  capture.error = errno;
  if (!capture.quiet)
    std::fprintf(stderr, "KALEVO_AUDIO: cannot write the capture file %s: %s\n", capture.path,
                 std::strerror(capture.error));
  capture.writeFailed = true;
}

// Appends bytes: at their place in a file, in order to a pipe.
void writeCaptured(const uint8_t *p, size_t count) {
  uint64_t offset = capture.dataOffset + capture.dataBytes;
  while (count > 0 && !capture.writeFailed) {
    ssize_t r = capture.seekable ? ::pwrite(capture.fd, p, count, static_cast<off_t>(offset))
                                 : ::write(capture.fd, p, count);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      captureFailed();
      return;
    }
    p += r, count -= static_cast<size_t>(r), offset += static_cast<uint64_t>(r);
    capture.dataBytes += static_cast<uint64_t>(r);
  }
}

void writeCaptureLengths() {
  if (capture.writeFailed || !capture.seekable) return;
  if (!finishWavFile(capture.fd, CAPTURE_FORMAT, capture.dataBytes, capture.dataOffset, capture.largestRiff))
    captureFailed();
}

void flushCapture() {
  writeCaptured(reinterpret_cast<const uint8_t *>(capture.out), capture.outCount * 2u);
  capture.outCount = 0;
}

int32_t frameAt(const PretendBlock &b, uint32_t frame) {
  if (b.bits == 8) {
    const uint8_t *p = b.data + frame * b.channels;
    int32_t left = (p[0] - 128) * 256;
    return b.channels == 2 ? (left + (p[1] - 128) * 256) / 2 : left;
  }
  const uint8_t *p = b.data + frame * 2u * b.channels;
  int32_t left = static_cast<int16_t>(p[0] | p[1] << 8);
  if (b.channels == 1) return left;
  return (left + static_cast<int16_t>(p[2] | p[3] << 8)) / 2;
}

void putCaptured(int32_t value) {
  capture.out[capture.outCount++] = static_cast<int16_t>(value);
  if (capture.outCount == sizeof capture.out / sizeof capture.out[0]) flushCapture();
}

// The library's own sound (8-bit mono at 11025 Hz) doubles exactly: each
// frame, then the point halfway to the next. The same values as the general
// loop below, without its divisions per sample.
void appendDoubled(const PretendBlock &b, uint32_t frames) {
  const uint8_t *d = b.data;
  int32_t a = (d[0] - 128) * 256;
  if (capture.position < 0) putCaptured(capture.previous + (a - capture.previous) / 2);
  for (uint32_t i = 0; i + 1 < frames; ++i) {
    int32_t next = (d[i + 1] - 128) * 256;
    putCaptured(a);
    putCaptured(a + (next - a) / 2);
    a = next;
  }
  putCaptured(a);
  capture.position = -static_cast<int64_t>(CAPTURE_RATE / 2);
  capture.previous = a;
}

// Appends the first bytes of a block, resampled to 22050 Hz.
void appendToCapture(const PretendBlock &b, uint32_t bytes) {
  uint32_t frameBytes = b.channels * (b.bits / 8u);
  uint32_t frames = bytes / frameBytes;
  if (capture.fd < 0 || frames == 0) return;
  if (!capture.havePrevious) {
    capture.havePrevious = true;
    capture.previous = frameAt(b, 0);
    capture.position = 0;
  }
  if (b.bits == 8 && b.channels == 1 && b.rate * 2 == CAPTURE_RATE &&
      (capture.position == 0 || capture.position == -static_cast<int64_t>(CAPTURE_RATE / 2))) {
    appendDoubled(b, frames);
    flushCapture();
    writeCaptureLengths();
    return;
  }
  for (;;) {
    int64_t i = capture.position >= 0 ? capture.position / CAPTURE_RATE : -1;
    int64_t fraction = capture.position - i * CAPTURE_RATE;
    if (i >= frames || (fraction != 0 && i + 1 >= frames)) break;
    int32_t a = i < 0 ? capture.previous : frameAt(b, static_cast<uint32_t>(i));
    int32_t value = a;
    if (fraction != 0) value = a + static_cast<int32_t>((frameAt(b, static_cast<uint32_t>(i + 1)) - a) * fraction / CAPTURE_RATE);
    capture.out[capture.outCount++] = static_cast<int16_t>(value);
    if (capture.outCount == sizeof capture.out / sizeof capture.out[0]) flushCapture();
    capture.position += b.rate;
  }
  capture.position -= static_cast<int64_t>(frames) * CAPTURE_RATE;
  capture.previous = frameAt(b, frames - 1);
  flushCapture();
  writeCaptureLengths();
}

uint64_t playTime(uint32_t bytes, uint32_t rate, uint16_t bits, uint16_t channels) {
  uint64_t perSecond = static_cast<uint64_t>(rate) * channels * (bits / 8u);
  return (static_cast<uint64_t>(bytes) * 1000 + perSecond - 1) / perSecond;
}

// Sends the notice of the block now at the head, when it is due.
void postHeadNotice() {
  const PretendBlock &b = pretend.ring[pretend.head];
  uint64_t now = consoleClock();
  if (b.end <= now) postConsoleMessage(MSG_WAVE_DONE, pretend.handle, b.ticket);
  else postConsoleMessageAfter(static_cast<unsigned>(b.end - now), MSG_WAVE_DONE, pretend.handle, b.ticket);
}

int pretendOpen(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle, bool capturing) {
  if (!waveFormatPlayable(rate, bits, channels)) return WAVE_BAD_FORMAT;
  pretend.open = true;
  pretend.capturing = capturing;
  pretend.rate = rate, pretend.bits = bits, pretend.channels = channels;
  pretend.handle = handle = ++pretend.lastHandle;
  capture.havePrevious = false;
  return WAVE_OK;
}

int nullOpen(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle) {
  return pretendOpen(rate, bits, channels, handle, false);
}

int captureOpen(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle) {
  return pretendOpen(rate, bits, channels, handle, true);
}

bool pretendWrite(const uint8_t *data, uint32_t length, unsigned slot) {
  (void)slot;
  if (!pretend.open || pretend.count >= WAVE_BLOCK_COUNT) return false;
  // Only whole frames are played.
  length -= length % (pretend.channels * (pretend.bits / 8u));
  uint64_t now = consoleClock();
  PretendBlock &b = pretend.ring[(pretend.head + pretend.count) % WAVE_BLOCK_COUNT];
  b.data = data;
  b.length = b.played = length;
  b.ticket = ++pretend.lastTicket;
  b.start = pretend.freeAt > now ? pretend.freeAt : now;
  b.end = b.start + playTime(length, pretend.rate, pretend.bits, pretend.channels);
  b.rate = pretend.rate, b.bits = pretend.bits, b.channels = pretend.channels;
  pretend.freeAt = b.end;
  if (++pretend.count == 1) postHeadNotice();
  return true;
}

int pretendUnprepare(uintptr_t handle, uintptr_t block) {
  (void)handle;
  if (pretend.count == 0 || pretend.ring[pretend.head].ticket != block) return WAVE_NOTICE_STALE;
  const PretendBlock &b = pretend.ring[pretend.head];
  if (pretend.capturing) appendToCapture(b, b.played);
  pretend.head = (pretend.head + 1) % WAVE_BLOCK_COUNT;
  if (--pretend.count > 0) postHeadNotice();
  return WAVE_OK;
}

void pretendReset() {
  uint64_t now = consoleClock();
  for (unsigned k = 0; k < pretend.count; ++k) {
    PretendBlock &b = pretend.ring[(pretend.head + k) % WAVE_BLOCK_COUNT];
    uint32_t frameBytes = b.channels * (b.bits / 8u);
    if (now <= b.start) b.played = 0;
    else if (now < b.end)
      b.played = static_cast<uint32_t>((now - b.start) * b.length / (b.end - b.start)) / frameBytes * frameBytes;
    if (b.start > now) b.start = now;
    if (b.end > now) b.end = now;
  }
  pretend.freeAt = now;
  if (pretend.count > 0) postHeadNotice();
}

void pretendClose() { pretend.open = false; }

// Nothing to give back, and the console's sounds are not captured: the
// player keeps count of both.
void pretendRest() {}
void pretendMix(const uint8_t *, uint32_t, bool) {}

}  // namespace

bool startWaveCapture(const char *path, bool quiet) {
  if (capture.fd >= 0) {
    if (std::strncmp(capture.path, path, sizeof capture.path - 1) == 0) return true;
    // A file asked for by the program (kalevo-fala -w) after the one of
    // KALEVO_AUDIO, opened at the library's start: the program's wins, and
    // the other keeps the valid header it has.
    ::close(capture.fd);
    capture.fd = -1;
    capture.writeFailed = false;
  }
  capture.quiet = quiet;
  capture.error = 0;
  std::snprintf(capture.path, sizeof capture.path, "%s", path);
  capture.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A file is read too, when it may be: RF64 moves the data. Never a pipe:
  // holding its reading end would keep it open after the reader has gone.
  struct stat info;
  int readWrite = -1;
  if (capture.fd >= 0 && ::fstat(capture.fd, &info) == 0 && S_ISREG(info.st_mode) &&
      (readWrite = ::open(path, O_RDWR | O_CLOEXEC)) >= 0) {
    ::close(capture.fd);
    capture.fd = readWrite;
  }
  if (capture.fd < 0) {
    capture.error = errno;
    if (!quiet)
      std::fprintf(stderr, "KALEVO_AUDIO: cannot write the capture file %s: %s: playing without sound.\n", path,
                   std::strerror(capture.error));
    return false;
  }
  // Tests reach the RF64 switch without writing 4 GiB.
  const char *limit = std::getenv("KALEVO_CAPTURE_RIFF_LIMIT");
  if (limit && *limit) capture.largestRiff = std::strtoull(limit, nullptr, 10);
  capture.seekable = ::lseek(capture.fd, 0, SEEK_CUR) >= 0;
  capture.dataBytes = 0;
  capture.dataOffset = WAV_HEADER_BYTES;
  if (capture.seekable) {
    writeCaptureLengths();
  } else {
    uint8_t header[WAV_HEADER_BYTES];
    buildWavHeader(header, CAPTURE_FORMAT, 0x7fffffff, 0x7fffffff);
    writeCaptured(header, sizeof header);
    capture.dataBytes = 0;
  }
  return true;
}

bool waveCaptureFailed() { return capture.writeFailed; }

int waveCaptureError() { return capture.error; }

namespace {
bool pretendLost() { return false; }
std::string nullOpenFailure() { return "sa\xED" "da null"; }
std::string captureOpenFailure() { return "sa\xED" "da capture"; }
}  // namespace

const WaveDevice nullWaveDevice = {"null",       nullOpen,    pretendWrite, pretendUnprepare, pretendReset,
                                   pretendClose, pretendRest, pretendMix,   pretendLost,      nullOpenFailure};
const WaveDevice captureWaveDevice = {"capture",    captureOpen, pretendWrite, pretendUnprepare, pretendReset,
                                      pretendClose, pretendRest, pretendMix,   pretendLost,      captureOpenFailure};
