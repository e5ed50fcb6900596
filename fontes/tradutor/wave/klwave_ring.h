// The sound card's side of the wave player, shared by the devices that feed
// a real output from a thread of its own (klwave_sdl.cpp, klwave_pulse.cpp):
// a ring of the queued blocks (the player's pool slots, never copied) that
// the output's thread pulls from, posting each used-up block's done notice,
// and the console's sound mixed over what is pulled. The owner keeps every
// call under its output's lock.
#pragma once

#include <cstdint>

#include "klwave.h"

struct QueuedBlock {
  const uint8_t *data;
  uint32_t length;
  uint32_t used;
  unsigned slot;
};

struct BlockRing {
  uintptr_t handle = 0;  // the notices' device handle
  uint32_t rate = 0;
  uint16_t bits = 0, channels = 0;
  uint8_t silence = 0;
  uint32_t frameBytes = 1;
  QueuedBlock blocks[WAVE_BLOCK_COUNT] = {};
  unsigned head = 0, count = 0;
  const uint8_t *mixed = nullptr;  // the console's sound, 8-bit unsigned at 11025 Hz
  uint32_t mixedLength = 0;
  bool mixedLoop = false;
  uint64_t mixedAt = 0;  // 32.32 fixed point, in its samples
};

// A new format: the ring is emptied (no notices) and the mixed sound goes on.
void ringSetFormat(BlockRing &ring, uint32_t rate, uint16_t bits, uint16_t channels);

// Queues a block (whole frames only); false when the ring is full.
bool ringPush(BlockRing &ring, const uint8_t *data, uint32_t length, unsigned slot);

// Fills bytes of the output: queued blocks, then silence, the mixed sound
// over both. Returns whether any block was taken.
bool ringPull(BlockRing &ring, uint8_t *out, uint32_t bytes);

// The bytes the queued blocks still hold.
uint64_t ringQueuedBytes(const BlockRing &ring);

// Every queued block gets its notice now.
void ringReturnAll(BlockRing &ring);

void ringMix(BlockRing &ring, const uint8_t *samples, uint32_t length, bool loop);

// When a block last began to be handed to the output (steady clock, ns).
void ringNoteBlockStart();
