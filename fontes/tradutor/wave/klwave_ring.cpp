/*
 * Keeps the queue of blocks an audio thread plays from, hands their bytes out in order, and posts
 * each block's done notice when its last byte is taken or when all are returned at once.
 * ringSetFormat fixes the frame size and empties the queue. ringPush adds blocks, ringPull takes
 * bytes and mixes in the sound set by ringMix, and ringReturnAll empties the queue. Each block's
 * first pull records the time that waveLastBlockStart reports.
 */
#include "klwave_ring.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "klcrt.h"

namespace {

enum : uint32_t { MIXED_RATE = 11025 };

std::atomic<int64_t> blockStartNanoseconds{0};

template <typename Sample>
Sample mixSample(Sample into, int add, int low, int high) {
  int v = static_cast<int>(into) + add;
  return static_cast<Sample>(v < low ? low : v > high ? high : v);
}

void mixConsoleSound(BlockRing &ring, uint8_t *stream, uint32_t bytes) {
  if (!ring.mixed || ring.rate == 0) return;
  // Advance through the mixed sound per output frame, in 32.32 fixed point: at 22050 Hz output,
  // (11025 << 32) / 22050 is one half, so each sample covers two frames.
  const uint64_t step = (static_cast<uint64_t>(MIXED_RATE) << 32) / ring.rate;
  uint32_t frames = bytes / ring.frameBytes;
  for (uint32_t f = 0; f < frames; ++f) {
    uint64_t i = ring.mixedAt >> 32;
    if (i >= ring.mixedLength) {
      // A sound played once ends here. A looped one wraps by subtracting its length, which keeps
      // the fractional position.
      if (!ring.mixedLoop || ring.mixedLength == 0) {
        ring.mixed = nullptr;
        return;
      }
      ring.mixedAt -= static_cast<uint64_t>(ring.mixedLength) << 32;
      i = ring.mixedAt >> 32;
    }
    // The sample is centred on zero and scaled by 256 for 16-bit output. Every channel gets it,
    // clamped rather than wrapped.
    int add = ring.mixed[i] - 128;
    for (uint32_t c = 0; c < ring.channels; ++c) {
      if (ring.bits == 8) {
        uint8_t &v = stream[f * ring.frameBytes + c];
        v = mixSample<uint8_t>(v, add, 0, 255);
      } else {
        uint8_t *p = stream + f * ring.frameBytes + 2 * c;
        int16_t v = static_cast<int16_t>(p[0] | p[1] << 8);
        v = mixSample<int16_t>(v, add * 256, -32768, 32767);
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
      }
    }
    ring.mixedAt += step;
  }
}

}  // namespace

void ringSetFormat(BlockRing &ring, uint32_t rate, uint16_t bits, uint16_t channels) {
  ring.rate = rate, ring.bits = bits, ring.channels = channels;
  ring.silence = bits == 8 ? 128 : 0;
  ring.frameBytes = channels * (bits / 8u);
  // Only the queue is reset; the mixed sound and the handle stay as they were.
  ring.head = ring.count = 0;
}

bool ringPush(BlockRing &ring, const uint8_t *data, uint32_t length, unsigned slot) {
  // A full ring refuses the block. Example: 1001 bytes of 16-bit stereo (4 bytes a frame) are kept
  // as 1000.
  if (ring.count >= WAVE_BLOCK_COUNT) return false;
  // Only whole frames, or every later block would be out of step.
  ring.blocks[(ring.head + ring.count) % WAVE_BLOCK_COUNT] = {data, length - length % ring.frameBytes, 0, slot};
  ++ring.count;
  return true;
}

void ringNoteBlockStart() {
  blockStartNanoseconds.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count(),
      std::memory_order_relaxed);
}

bool ringPull(BlockRing &ring, uint8_t *out, uint32_t wanted) {
  uint32_t at = 0;
  bool took = false;
  while (at < wanted && ring.count > 0) {
    QueuedBlock &b = ring.blocks[ring.head];
    // A used count of zero means this block's first byte goes out now.
    if (b.used == 0) ringNoteBlockStart();
    took = true;
    uint32_t piece = b.length - b.used;
    if (piece > wanted - at) piece = wanted - at;
    std::memcpy(out + at, b.data + b.used, piece);
    at += piece;
    b.used += piece;
    if (b.used == b.length) {
      // The notice goes out once the last byte is copied into the output buffer, before it is
      // heard.
      postConsoleMessage(MSG_WAVE_DONE, ring.handle, b.slot);
      ring.head = (ring.head + 1) % WAVE_BLOCK_COUNT;
      --ring.count;
    }
  }
  // The rest is silence (128 for unsigned 8-bit, 0 for 16-bit), and the console sound is mixed
  // over the whole buffer.
  std::memset(out + at, ring.silence, wanted - at);
  mixConsoleSound(ring, out, wanted);
  return took;
}

uint64_t ringQueuedBytes(const BlockRing &ring) {
  uint64_t bytes = 0;
  for (unsigned i = 0; i < ring.count; ++i) {
    const QueuedBlock &b = ring.blocks[(ring.head + i) % WAVE_BLOCK_COUNT];
    bytes += b.length - b.used;
  }
  return bytes;
}

void ringReturnAll(BlockRing &ring) {
  // Each queued block, partly played or not, gets its notice in queue order.
  for (; ring.count > 0; --ring.count) {
    postConsoleMessage(MSG_WAVE_DONE, ring.handle, ring.blocks[ring.head].slot);
    ring.head = (ring.head + 1) % WAVE_BLOCK_COUNT;
  }
}

void ringMix(BlockRing &ring, const uint8_t *samples, uint32_t length, bool loop) {
  // A zero length stops the sound; any new sound starts from its beginning.
  ring.mixed = length > 0 ? samples : nullptr;
  ring.mixedLength = length;
  ring.mixedLoop = loop;
  ring.mixedAt = 0;
}

int64_t waveLastBlockStart() { return blockStartNanoseconds.load(std::memory_order_relaxed); }
