// Our generated voice kalevo1 through the synthesizer: the voiceless stops
// and fricatives, the sounds that go wrong when a recording is stretched.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "apoio.h"

namespace {

class KalevoVoice : public ::testing::Test {
 protected:
  double rate = 0;
  void SetUp() override {
    ASSERT_EQ(init_MBR(KALEVO_VOZ_MBROLA), 0) << lastErrorText();
    setNoError_MBR(0);
    setFreq_MBR(0);
    setVolumeRatio_MBR(1.0f);
    rate = getFreq_MBR();
  }
  void TearDown() override { close_MBR(); }
};

double levelDb(const std::vector<short> &x, int64_t from, int64_t to) {
  double e = 0;
  for (int64_t n = std::max<int64_t>(0, from); n < std::min<int64_t>(to, int64_t(x.size())); ++n) e += double(x[n]) * x[n];
  return 10 * std::log10(e / double(std::max<int64_t>(1, to - from)) / (32768.0 * 32768.0) + 1e-12);
}

// The strongest normalised autocorrelation of x[from, from + n) at a lag
// between the two frequencies', about the window's mean (eSpeak NG's
// fricatives, and so the voice's, carry an offset).
double periodicity(const std::vector<short> &x, int64_t from, int64_t n, double rate, double lowHz, double highHz) {
  double mean = 0;
  for (int64_t i = from; i < from + n + int64_t(rate / lowHz); ++i) mean += x[size_t(i)];
  mean /= double(n + int64_t(rate / lowHz));
  double best = 0;
  for (int lag = int(rate / highHz); lag <= int(rate / lowHz); ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (int64_t i = from; i < from + n; ++i) {
      double a = x[size_t(i)] - mean, b = x[size_t(i + lag)] - mean;
      xy += a * b, xx += a * a, yy += b * b;
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

}  // namespace

// Between two vowels, a voiceless stop of any length is silent from just
// after its start through at least the first 30 % of its span (the
// closure), and its burst comes after: the vowel before it is not carried
// into the closure.
TEST_F(KalevoVoice, StopsCloseBeforeTheirBurstAtAnyLength) {
  for (const char *stop : {"p", "t", "k"})
    for (int ms : {60, 120, 250}) {
      std::string text = "_ 50\na 100 50 120\n" + std::string(stop) + " " + std::to_string(ms) + "\na 100 50 120\n_ 50\n";
      SCOPED_TRACE(text);
      std::vector<short> out = speak(text);
      const std::vector<MbSpan> &spans = mbrolaLastSpans();
      ASSERT_EQ(spans.size(), 5u);
      const MbSpan &a = spans[1], &s = spans[2];
      double vowel = levelDb(out, a.start + a.length / 4, a.start + a.length * 3 / 4);
      ASSERT_GT(vowel, -30);
      int64_t five = int64_t(rate / 200);
      for (int64_t n = s.start + five; n + five <= s.start + s.length * 3 / 10; n += five)
        EXPECT_LT(levelDb(out, n, n + five), vowel - 40) << (n - s.start) * 1000 / rate << " ms into the stop";
      double loudest = -120;
      for (int64_t n = s.start + s.length * 3 / 10; n + five <= s.start + s.length; n += five)
        loudest = std::max(loudest, levelDb(out, n, n + five));
      EXPECT_GT(loudest, vowel - 25) << "no burst after the closure";
    }
}

// A stop shorter than its recording, as in fast speech, loses closure
// rather than burst only down to a closure of half its span: shortened in
// proportion, a 30 ms k kept 10 ms of silence, too little to be heard as
// a stop.
TEST_F(KalevoVoice, ShortenedStopsKeepHalfTheirSpanClosed) {
  for (const char *vowel : {"a", "i", "@"})
    for (const char *stop : {"p", "t", "k"})
      for (int ms : {30, 45}) {
        std::string text = std::string("_ 50\n") + vowel + " 100 50 120\n" + stop + " " + std::to_string(ms) + "\n" +
                           vowel + " 100 50 120\n_ 50\n";
        SCOPED_TRACE(text);
        std::vector<short> out = speak(text);
        const std::vector<MbSpan> &spans = mbrolaLastSpans();
        ASSERT_EQ(spans.size(), 5u);
        const MbSpan &a = spans[1], &s = spans[2];
        double vowelDb = levelDb(out, a.start + a.length / 4, a.start + a.length * 3 / 4);
        int64_t one = int64_t(rate / 1000);
        int64_t run = 0, longest = 0;
        for (int64_t n = s.start; n + one <= s.start + s.length; n += one) {
          run = levelDb(out, n, n + one) < vowelDb - 40 ? run + one : 0;
          longest = std::max(longest, run);
        }
        EXPECT_GE(double(longest), 0.45 * double(s.length)) << longest * 1000 / rate << " ms closed";
      }
}

// Noise stretched to several times its recording stays noise: no pitch in
// the range where repeated frames would put one, in the frames that are
// not the closure.
TEST_F(KalevoVoice, StretchedNoiseHasNoPitch) {
  for (const char *text : {"_ 50\na 100\ns 400\na 100\n_ 50\n", "_ 50\na 100\nk 300\na 100\n_ 50\n",
                           "_ 50\na 100\np 300\na 100\n_ 50\n", "_ 50\na 100\nf 400\na 100\n_ 50\n"}) {
    SCOPED_TRACE(text);
    std::vector<short> out = speak(text);
    const std::vector<MbSpan> &spans = mbrolaLastSpans();
    ASSERT_EQ(spans.size(), 5u);
    const MbSpan &c = spans[2];
    int64_t frame = int64_t(rate / 50);  // 20 ms
    std::vector<double> found;
    for (int64_t n = c.start + frame / 2; n + 2 * frame <= c.start + c.length - frame / 2; n += frame / 2)
      if (levelDb(out, n, n + frame) > -55)  // not the closure
        found.push_back(periodicity(out, n, frame, rate, 150, 500));
    ASSERT_FALSE(found.empty());
    std::sort(found.begin(), found.end());
    // Copied frames give a median near 0.9; the recordings' noise about 0.3.
    EXPECT_LT(found[found.size() / 2], 0.5);
  }
}
