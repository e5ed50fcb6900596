// Diphone synthesis by pitch-synchronous overlap-add, one utterance at a
// time, as the phonemes arrive.
#pragma once

#include <cstdint>
#include <vector>

#include "mbvoz.h"

struct MbPitchPoint {
  float position;  // percent of the phoneme, 0..100
  float hertz;     // > 0
};

struct MbFone {
  int phoneme;     // index in the voice
  double ms;       // > 0
  std::vector<MbPitchPoint> pitch;
};

// Where a phoneme landed in the output, in samples at the output rate.
struct MbSpan {
  int64_t start;
  int64_t length;
  int64_t join;  // where its first diphone hands over to the second
};

// Spans are kept for this many phonemes of an utterance, no more.
constexpr size_t MB_MAX_SPANS = 4096;

// Starts an utterance of voz at outputRate (resampled when it is not the
// voice's rate), silence assumed before it. Discards anything pending.
void mbBegin(const MbVoz &voz, int outputRate);

// Adds a phoneme (positive duration) to the utterance; the samples that are
// now final (at the output rate) are appended to ready. A phoneme's sound is
// final once the phoneme after it has arrived, except the last few
// milliseconds, which wait for one more (the join blends into it), and
// voiced stretches, which wait for the next pitch target (the curve runs
// straight to it) unless 64 phonemes in a row bring none.
void mbPush(const MbFone &fone, std::vector<float> &ready);

// Ends the utterance, silence assumed after it: the rest is appended to
// ready. Its length is the sum of the durations, rounded once.
void mbEnd(std::vector<float> &ready);

// True between mbBegin and mbEnd.
bool mbSpeaking();

// Drops the utterance in progress and what it holds.
void mbDiscard();

// Where the phonemes of the current or last utterance landed (at most
// MB_MAX_SPANS of them, from its start).
const std::vector<MbSpan> &mbSpans();
