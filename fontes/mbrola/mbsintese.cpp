// TD-PSOLA over diphones. Each phoneme is two halves: the end of the diphone
// (previous, phoneme) and the start of (phoneme, next). Each half's source
// stretch is mapped linearly onto its target span; then, walking the output,
// voiced stretches get a Hann-windowed two-period grain centred on the pitch
// mark nearest the mapped source point, placed one target period after the
// last, and unvoiced stretches get fixed frames of plain overlap-add. Grains
// taper to zero on both sides, so joins are cross-fades and never clicks.
//
// The walk runs as far as the phonemes received so far decide it and stops
// where it would need one not yet sent; samples behind the last grain's
// reach are final and handed out. So memory holds a few phonemes, a few
// pitch periods of sound and the resampler's window, whatever the length.
#include "mbsintese.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

struct Segment {
  int diphone;
  int64_t srcStart, srcEnd;  // within the unit
  int64_t tgtStart, tgtEnd;  // in the output
  bool joined;               // its source does not continue the previous segment's
};

struct Target {
  double time;
  double hertz;
};

// Past this many phonemes without a pitch target the curve holds its last
// value instead of waiting for the next one.
constexpr size_t MAX_PITCH_WAIT_SEGMENTS = 2 * 64;

// The synthesizer's whole state: one utterance at a time.
struct PsolaSynthesis {
  // Hann half-windows by half-width: w[j] = 0.5 + 0.5 cos(pi j / h), j = 0..h.
  std::vector<std::vector<float>> hannCache;

  // The utterance in progress.
  const MbVoz *voz = nullptr;
  bool speaking = false;
  bool ended = false;
  double rate = 0;
  int outRate = 0;
  int hop = 1, maxPeriod = 1, nominalPeriod = 1, reach = 1;
  double nominal = 0, blendReach = 0;

  double sumMs = 0;          // durations so far; boundaries come from the running sum
  int64_t known = 0;         // boundary after the last phoneme received
  int64_t total = 0;         // the utterance's length, once ended
  bool waiting = false;      // a phoneme whose right neighbour is not known yet
  int waitingPhoneme = 0, beforeWaiting = 0;
  int64_t waitingStart = 0, waitingEnd = 0;
  size_t phonemeCount = 0;   // in the voice

  std::deque<Segment> segments;
  size_t current = 0;        // index in segments of the walk
  bool haveLastSegment = false;
  Segment lastSegment{};
  std::deque<Target> targets;
  std::vector<Target> fonesTargets;
  double t = 0;              // the walk's position, in samples
  uint32_t noiseSeed = 1;    // where stretched noise frames are taken

  std::vector<float> acc;    // overlap-add of samples acc[0] = output sample accBase
  int64_t accBase = 0;

  // Resampler: input from rsBase on, next output index rsNext.
  std::vector<float> rsIn;
  int64_t rsBase = 0, rsInCount = 0, rsNext = 0;
  double rsRatio = 1, rsCutoff = 1, rsReach = 0;

  // Where the phonemes landed, kept after the utterance.
  std::vector<MbSpan> spans;
};

PsolaSynthesis synth;

const float *hannHalf(int h) {
  if (size_t(h) >= synth.hannCache.size()) synth.hannCache.resize(h + 1);
  std::vector<float> &w = synth.hannCache[h];
  if (w.empty()) {
    w.resize(h + 1);
    for (int j = 0; j <= h; ++j) w[j] = float(0.5 + 0.5 * std::cos(M_PI * j / h));
  }
  return w.data();
}


// Adds source[centre - left .. centre + right] (unit-relative), windowed, at
// acc[at - left .. at + right].
void addGrain(const int16_t *unit, int64_t centre, int left, int right, int64_t at, float gain) {
  int64_t need = at + right + 1 - synth.accBase;
  if (need > int64_t(synth.acc.size())) synth.acc.resize(size_t(need), 0.0f);
  float *out = synth.acc.data();
  const int64_t here = at - synth.accBase;  // at's place in acc
  if (left > 0) {
    const float *w = hannHalf(left);
    for (int j = 1; j <= left && here - j >= 0; ++j) out[here - j] += gain * w[j] * unit[centre - j];
  }
  if (here >= 0) out[here] += gain * unit[centre];
  if (right > 0) {
    const float *w = hannHalf(right);
    for (int j = 1; j <= right; ++j)
      if (here + j >= 0) out[here + j] += gain * w[j] * unit[centre + j];
  }
}

double pitchAt(double x) {
  if (synth.targets.empty()) return synth.nominal;
  if (x <= synth.targets.front().time) return synth.targets.front().hertz;
  if (x >= synth.targets.back().time) return synth.targets.back().hertz;
  auto it = std::upper_bound(synth.targets.begin(), synth.targets.end(), x,
                             [](double v, const Target &target) { return v < target.time; });
  const Target &b = *it, &a = *(it - 1);
  if (b.time - a.time <= 0) return b.hertz;
  return a.hertz + (b.hertz - a.hertz) * (x - a.time) / (b.time - a.time);
}

// Whether the curve at x can no longer change with phonemes still to come.
bool pitchDecided(double x) {
  if (synth.ended || (!synth.targets.empty() && synth.targets.back().time > x)) return true;
  return synth.segments.size() - synth.current >= MAX_PITCH_WAIT_SEGMENTS;
}

// The voiced grain for source point s of a segment: the nearest voiced
// mark, preferring those whose whole grain lies inside the unit.
struct Grain {
  const int16_t *unit;
  int64_t centre;
  int left, right;
};

bool voicedGrain(const Segment &seg, double s, Grain &grain) {
  const MbDifone &d = synth.voz->diphones[seg.diphone];
  const uint32_t *marks = synth.voz->marks.data() + d.firstMark;
  const int markCount = int(d.markCount);
  const int64_t length = d.length;
  auto offset = [&](int k) { return int64_t(marks[k] & ~MB_MARK_VOICED); };
  auto voiced = [&](int k) { return (marks[k] & MB_MARK_VOICED) != 0; };
  auto periods = [&](int k, int &left, int &right) {
    left = k > 0 && voiced(k - 1) ? int(offset(k) - offset(k - 1)) : 0;
    right = k + 1 < markCount && voiced(k + 1) ? int(offset(k + 1) - offset(k)) : 0;
    if (left <= 0 || left > synth.maxPeriod)
      left = right > 0 && right <= synth.maxPeriod ? right : synth.nominalPeriod;
    if (right <= 0 || right > synth.maxPeriod) right = left;
  };
  if (markCount == 0) return false;
  int k = int(std::lower_bound(marks, marks + markCount, s,
                               [](uint32_t m, double v) { return double(m & ~MB_MARK_VOICED) < v; }) -
              marks);
  // Between a voiced and an unvoiced mark the nearer one says which s is:
  // a vowel's last period is not drawn into the silence of a stop after it,
  // however far that silence is stretched.
  if (k > 0 && k < markCount && voiced(k - 1) != voiced(k)) {
    bool nearerBefore = s - double(offset(k - 1)) < double(offset(k)) - s;
    if (!(nearerBefore ? voiced(k - 1) : voiced(k))) return false;
  } else if (k > 0 && k < markCount && !voiced(k - 1)) {
    return false;
  } else if (k == markCount && !voiced(k - 1)) {
    return false;
  }
  int best = -1;
  bool bestWhole = false;
  double bestDistance = 0;
  for (int c = std::max(0, k - 2); c <= std::min(markCount - 1, k + 1); ++c) {
    if (!voiced(c)) continue;
    int left, right;
    periods(c, left, right);
    double distance = std::fabs(double(offset(c)) - s);
    if (distance > std::max(left, right)) continue;
    bool whole = offset(c) - left >= 0 && offset(c) + right < length;
    if (best < 0 || (whole && !bestWhole) || (whole == bestWhole && distance < bestDistance))
      best = c, bestWhole = whole, bestDistance = distance;
  }
  if (best < 0) return false;
  int64_t m = offset(best);
  int left, right;
  periods(best, left, right);
  grain = Grain{synth.voz->samples.data() + d.first, m, int(std::min<int64_t>(left, m)),
                int(std::min<int64_t>(right, length - 1 - m))};
  return true;
}

double sourcePoint(const Segment &seg, int64_t at) {
  double s = seg.srcStart + (double(at - seg.tgtStart) + 0.5) * double(seg.srcEnd - seg.srcStart) /
                                double(seg.tgtEnd - seg.tgtStart);
  return std::clamp(s, double(seg.srcStart), double(std::max(seg.srcStart, seg.srcEnd - 1)));
}

void addSegment(int diphone, int64_t srcStart, int64_t srcEnd, int64_t tgtStart, int64_t tgtEnd) {
  Segment seg{diphone, srcStart, srcEnd, tgtStart, tgtEnd, false};
  if (synth.haveLastSegment)
    seg.joined = seg.diphone != synth.lastSegment.diphone || seg.srcStart != synth.lastSegment.srcEnd;
  synth.segments.push_back(seg);
  synth.lastSegment = seg;
  synth.haveLastSegment = true;
}

// How many samples at the start of a unit, before upTo, stay 40 dB under
// the unit's loudest: the silence a unit of a stop opens with.
int64_t silentLead(const MbDifone &d, int64_t upTo) {
  const int16_t *unit = synth.voz->samples.data() + d.first;
  int loudest = 0;
  for (uint32_t i = 0; i < d.length; ++i) loudest = std::max(loudest, std::abs(int(unit[i])));
  int64_t n = 0;
  while (n < upTo && std::abs(int(unit[n])) * 100 <= loudest) ++n;
  return loudest > 0 ? n : 0;
}

// The two halves of the waiting phoneme, now that its right neighbour is known.
void placeWaiting(int right) {
  int phoneme = synth.waitingPhoneme, left = synth.beforeWaiting;
  int a = int(size_t(left) * synth.phonemeCount + phoneme), b = int(size_t(phoneme) * synth.phonemeCount + right);
  const MbDifone &da = synth.voz->diphones[a], &db = synth.voz->diphones[b];
  int64_t la = da.length - da.boundary, lb = db.boundary;
  int64_t span = synth.waitingEnd - synth.waitingStart;
  // The halves keep the proportions they have in the recordings.
  int64_t firstHalf = la + lb > 0 ? std::llround(double(span) * double(la) / double(la + lb)) : span / 2;
  // A second half that opens in silence and ends in sound is a voiceless
  // stop's closure and burst. Shortened, its burst keeps its recorded length
  // up to a third of the span, as in speech (a closure of 50-70 ms, a burst
  // of 20-30), and the closure takes the rest: shortened in proportion, the
  // closure of a fast stop fell under 15 ms. Stretched, both halves keep
  // their proportions, so no recorded noise is drawn out into the closure.
  int64_t lead = silentLead(db, lb), burstStart = synth.waitingEnd;
  if (lead >= int64_t(synth.rate / 200) && lead < lb && span > 0 && span < la + lb) {
    int64_t burst = std::min(lb - lead, span / 3), closure = span - burst;
    firstHalf = std::llround(double(closure) * double(la) / double(la + lead));
    burstStart = synth.waitingEnd - burst;
  }
  int64_t join = synth.waitingStart + firstHalf;
  if (synth.spans.size() < MB_MAX_SPANS) {
    MbSpan s{synth.waitingStart, span, join};
    if (synth.outRate != int(synth.rate)) {
      double scale = double(synth.outRate) / synth.rate;
      int64_t end = std::llround(double(s.start + s.length) * scale);
      s.start = std::llround(double(s.start) * scale);
      s.length = end - s.start;
      s.join = std::llround(double(s.join) * scale);
    }
    synth.spans.push_back(s);
  }
  if (join > synth.waitingStart) addSegment(a, int64_t(da.boundary), int64_t(da.length), synth.waitingStart, join);
  if (burstStart < synth.waitingEnd) {
    if (burstStart > join) addSegment(b, 0, lead, join, burstStart);
    addSegment(b, lead, lb, std::max(join, burstStart), synth.waitingEnd);
  } else if (synth.waitingEnd > join) {
    addSegment(b, 0, lb, join, synth.waitingEnd);
  }
  synth.beforeWaiting = phoneme;
  synth.waiting = false;
}

// Resamples the final samples in[0, count) (following those given before)
// and appends what is now final at the output rate.
void resample(const float *in, size_t count, std::vector<float> &ready) {
  synth.rsIn.insert(synth.rsIn.end(), in, in + count);
  synth.rsInCount += int64_t(count);
  const int64_t length = synth.ended ? std::llround(double(synth.rsInCount) * synth.rsRatio) : INT64_MAX;
  const int64_t last = synth.rsInCount - 1;
  for (; synth.rsNext < length; ++synth.rsNext) {
    double x = double(synth.rsNext) / synth.rsRatio;
    if (!synth.ended && int64_t(std::floor(x + synth.rsReach)) > last) break;
    int64_t from = std::max<int64_t>(0, int64_t(std::ceil(x - synth.rsReach)));
    int64_t to = std::min<int64_t>(last, int64_t(std::floor(x + synth.rsReach)));
    double sum = 0;
    for (int64_t k = from; k <= to; ++k) {
      double d = x - double(k);
      double arg = M_PI * synth.rsCutoff * d;
      double sinc = std::fabs(arg) < 1e-9 ? 1.0 : std::sin(arg) / arg;
      double window = 0.5 + 0.5 * std::cos(M_PI * d / synth.rsReach);
      sum += synth.rsIn[size_t(k - synth.rsBase)] * synth.rsCutoff * sinc * window;
    }
    ready.push_back(float(sum));
  }
  // Keep only what the next output sample reaches back to.
  int64_t keep = std::max<int64_t>(0, int64_t(std::ceil(double(synth.rsNext) / synth.rsRatio - synth.rsReach)) - 1);
  if (keep - synth.rsBase > 4096) {
    keep = std::min(keep, synth.rsInCount);
    synth.rsIn.erase(synth.rsIn.begin(), synth.rsIn.begin() + (keep - synth.rsBase));
    synth.rsBase = keep;
  }
}

// Hands out the samples before upTo.
void finish(int64_t upTo, std::vector<float> &ready) {
  if (upTo <= synth.accBase) return;
  int64_t inAcc = std::min<int64_t>(upTo - synth.accBase, int64_t(synth.acc.size()));
  // A stretch no grain reached is silence.
  if (inAcc < upTo - synth.accBase) synth.acc.resize(size_t(upTo - synth.accBase), 0.0f);
  size_t n = size_t(upTo - synth.accBase);
  if (synth.outRate == int(synth.rate)) ready.insert(ready.end(), synth.acc.begin(), synth.acc.begin() + n);
  else resample(synth.acc.data(), n, ready);
  synth.acc.erase(synth.acc.begin(), synth.acc.begin() + n);
  synth.accBase = upTo;
}

// Walks on as far as what is known decides.
void walk(std::vector<float> &ready) {
  for (;;) {
    if (synth.ended && !(synth.t < double(synth.total))) break;
    int64_t at = std::llround(synth.t);
    // The curve is only ever asked from t on.
    while (synth.targets.size() >= 2 && synth.targets[1].time < synth.t) synth.targets.pop_front();
    while (synth.current < synth.segments.size() && at >= synth.segments[synth.current].tgtEnd) ++synth.current;
    if (synth.current >= synth.segments.size()) {
      if (synth.ended) break;
      finish(at - synth.reach, ready);
      return;
    }
    const Segment &seg = synth.segments[synth.current];
    const MbDifone &d = synth.voz->diphones[seg.diphone];
    const int64_t length = d.length;
    if (seg.srcEnd <= seg.srcStart) {  // nothing recorded for this half: silence
      synth.t += synth.hop;
      continue;
    }
    // Near its end a half blends into the next, which needs the next phoneme.
    if (!synth.ended && synth.current + 1 >= synth.segments.size() && double(seg.tgtEnd - at) < synth.blendReach) {
      finish(at - synth.reach, ready);
      return;
    }
    double s = sourcePoint(seg, at);
    Grain grain;
    if (voicedGrain(seg, s, grain)) {
      if (!pitchDecided(synth.t)) {
        finish(at - synth.reach, ready);
        return;
      }
      double period = synth.rate / pitchAt(synth.t);
      if (!pitchDecided(synth.t + period / 2)) {
        finish(at - synth.reach, ready);
        return;
      }
      period = synth.rate / pitchAt(synth.t + period / 2);
      // Near a join between two units, the grain is blended with the other
      // unit's grain, both aligned on their pitch marks: the waveform turns
      // from one recording into the other over a few periods.
      const Segment *other = nullptr;
      double distance = 0;
      if (synth.current + 1 < synth.segments.size() && synth.segments[synth.current + 1].joined)
        other = &synth.segments[synth.current + 1], distance = double(seg.tgtEnd - at);
      if (synth.current > 0 && seg.joined && (!other || double(at - seg.tgtStart) < distance))
        other = &synth.segments[synth.current - 1], distance = double(at - seg.tgtStart);
      Grain otherGrain;
      double weight = other ? 0.5 * (1 - distance / synth.blendReach) : 0;
      if (weight > 0 && other->srcEnd > other->srcStart && voicedGrain(*other, sourcePoint(*other, at), otherGrain)) {
        addGrain(grain.unit, grain.centre, grain.left, grain.right, at, float(1 - weight));
        addGrain(otherGrain.unit, otherGrain.centre, otherGrain.left, otherGrain.right, at, float(weight));
      } else {
        addGrain(grain.unit, grain.centre, grain.left, grain.right, at, 1.0f);
      }
      synth.t += period;
    } else {
      const int16_t *unit = synth.voz->samples.data() + d.first;
      int64_t lo = 0, hi = length - 1;
      if (length > 2 * int64_t(synth.hop)) lo = synth.hop, hi = length - 1 - synth.hop;
      // A frame of this half draws on this half alone when it is long
      // enough: a stop's closure stays silent next to the vowel before it.
      if (seg.srcEnd - seg.srcStart > 2 * int64_t(synth.hop))
        lo = std::max<int64_t>(lo, seg.srcStart + synth.hop), hi = std::min<int64_t>(hi, seg.srcEnd - 1 - synth.hop);
      int64_t centre = std::clamp<int64_t>(std::llround(s), lo, hi);
      // Stretched noise would repeat the same frame every hop and sound as a
      // buzz at the hop's rate: each frame is taken a little to either side
      // (turned back at the edges of what may be drawn on).
      if (seg.tgtEnd - seg.tgtStart > seg.srcEnd - seg.srcStart && hi > lo) {
        synth.noiseSeed = synth.noiseSeed * 1103515245u + 12345u;
        centre += int64_t((synth.noiseSeed >> 16) % uint32_t(synth.hop + 1)) - synth.hop / 2;
        if (centre > hi) centre = 2 * hi - centre;
        if (centre < lo) centre = 2 * lo - centre;
        centre = std::clamp<int64_t>(centre, lo, hi);
      }
      int left = int(std::min<int64_t>(synth.hop, centre));
      int right = int(std::min<int64_t>(synth.hop, length - 1 - centre));
      addGrain(unit, centre, left, right, at, 1.0f);
      synth.t += synth.hop;
    }
    // The walk keeps the segment before the current one for blending.
    while (synth.current > 1) synth.segments.pop_front(), --synth.current;
  }
  finish(synth.total, ready);
}

}  // namespace

void mbBegin(const MbVoz &voice, int outputRate) {
  mbDiscard();
  synth.spans.clear();
  synth.voz = &voice;
  synth.speaking = true;
  synth.rate = voice.sampleRate;
  synth.outRate = outputRate;
  synth.phonemeCount = voice.phonemes.size();
  synth.noiseSeed = 1;  // the same text always gives the same samples
  synth.hop = std::max(1, int(std::lround(synth.rate * 0.005)));  // unvoiced frames: 5 ms hop, 10 ms window
  synth.maxPeriod = int(synth.rate / 40);
  synth.nominal = voice.nominalPitch;
  synth.nominalPeriod = int(std::lround(synth.rate / synth.nominal));
  // The farthest a grain spreads from its centre.
  synth.reach = std::max({synth.maxPeriod, synth.nominalPeriod, synth.hop}) + 1;
  synth.blendReach = synth.rate * 0.015;  // each side of a join between two units
  synth.beforeWaiting = voice.silence;
  synth.rsRatio = double(synth.outRate) / synth.rate;
  synth.rsCutoff = std::min(1.0, synth.rsRatio) * 0.95;
  synth.rsReach = 16 / synth.rsCutoff;  // input samples each side
}

void mbPush(const MbFone &fone, std::vector<float> &ready) {
  if (!synth.speaking) return;
  synth.sumMs += fone.ms;
  int64_t start = synth.known, end = std::llround(synth.sumMs * synth.rate / 1000.0);
  synth.known = end;
  if (synth.waiting) placeWaiting(fone.phoneme);
  synth.waiting = true;
  synth.waitingPhoneme = fone.phoneme;
  synth.waitingStart = start;
  synth.waitingEnd = end;
  synth.fonesTargets.clear();
  for (const MbPitchPoint &p : fone.pitch)
    synth.fonesTargets.push_back({start + p.position / 100.0 * double(end - start), p.hertz});
  std::stable_sort(synth.fonesTargets.begin(), synth.fonesTargets.end(),
                   [](const Target &a, const Target &b) { return a.time < b.time; });
  synth.targets.insert(synth.targets.end(), synth.fonesTargets.begin(), synth.fonesTargets.end());
  walk(ready);
}

void mbEnd(std::vector<float> &ready) {
  if (!synth.speaking) return;
  if (synth.waiting) placeWaiting(synth.voz->silence);
  synth.ended = true;
  synth.total = synth.known;
  walk(ready);
  mbDiscard();
}

bool mbSpeaking() { return synth.speaking; }

void mbDiscard() {
  synth.speaking = synth.ended = synth.waiting = synth.haveLastSegment = false;
  synth.sumMs = 0;
  synth.known = synth.total = 0;
  synth.segments.clear();
  synth.current = 0;
  synth.targets.clear();
  synth.t = 0;
  synth.acc.clear();
  synth.accBase = 0;
  synth.rsIn.clear();
  synth.rsBase = synth.rsInCount = synth.rsNext = 0;
}

const std::vector<MbSpan> &mbSpans() { return synth.spans; }
