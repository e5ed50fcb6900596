// The synthesizer answers as the phonemes arrive: sound after the second
// line, the same sound as when the utterance is read at its end, and memory
// that does not grow with the utterance.
#include <unistd.h>

#include <fstream>

#include "apoio.h"

namespace {

// Writes line by line, reading after each, as the Orvia engine does; counts
// the lines written before the first sample came.
std::vector<short> speakLineByLine(const std::string &text, int &linesBeforeSound) {
  std::vector<short> out;
  short buffer[1000];
  linesBeforeSound = -1;
  int lines = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start + 1);
    start = end == std::string::npos ? text.size() : end + 1;
    write_MBR(line.c_str());
    ++lines;
    for (int n; (n = read_MBR(buffer, 1000)) > 0;) out.insert(out.end(), buffer, buffer + n);
    if (linesBeforeSound < 0 && !out.empty()) linesBeforeSound = lines;
  }
  flush_MBR();
  for (int n; (n = read_MBR(buffer, 1000)) > 0;) out.insert(out.end(), buffer, buffer + n);
  return out;
}

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

TEST_F(SyntheticVoice, SoundComesAfterTheSecondLineAndMatchesTheWholeUtterance) {
  struct Case {
    const char *text;
    int rate;
  };
  const Case cases[] = {
      {"a 200 0 120 100 130\ni 150 50 140\n_ 50\n", 0},
      {"_ 80\na 150 50 160\ns 100\ni 150 20 110 80 150\na 120\n_ 80\n", 0},
      {"_ 80\na 150 50 160\ns 100\ni 150 20 110 80 150\na 120\n_ 80\n", 22050},
      // No pitch target until the end: the vowels wait for it.
      {"_ 80\na 150\ns 60\na 150\ni 100 100 90\n_ 40\n", 0},
      {"s 45\n_ 0.4\na 61 50 200\na 10000 50 100\n#\na 100 0 150\n", 8000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    setFreq_MBR(c.rate);
    std::vector<short> whole = speak(c.text);
    int linesBeforeSound;
    std::vector<short> streamed = speakLineByLine(c.text, linesBeforeSound);
    EXPECT_EQ(streamed, whole);
    if (c.text[0] == 'a') {
      EXPECT_EQ(linesBeforeSound, 2);
    }
  }
  setFreq_MBR(0);
}

TEST_F(SyntheticVoice, LongUtteranceWithoutEndStreamsInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's quarantine is no measure of resident memory";
#endif
  // 10 000 phonemes, 1 000 s of sound, no "#": each line's sound is read
  // before the next is written, so what is held stays a few phonemes long.
  const char *lines[] = {"a 80 50 130\n", "s 60\n", "i 90 0 140 100 110\n", "_ 20\n"};
  const double ms[] = {80, 60, 90, 20};
  short buffer[4000];
  long long samples = 0;
  double asked = 0;
  long before = 0, peak = 0;
  for (int i = 0; i < 10000; ++i) {
    write_MBR(lines[i % 4]);
    asked += ms[i % 4];
    for (int n; (n = read_MBR(buffer, 4000)) > 0;) samples += n;
    if (i == 200) before = residentKiB();
    if (i > 200) peak = std::max(peak, residentKiB());
    // The sound keeps up with the lines: at most two phonemes behind.
    ASSERT_GE(double(samples), (asked - 2 * 90) * voz_sintetica::RATE / 1000 - 400) << "line " << i;
  }
  EXPECT_LT(peak - before, 1024) << "resident memory grew by " << peak - before << " KiB";
  flush_MBR();
  for (int n; (n = read_MBR(buffer, 4000)) > 0;) samples += n;
  EXPECT_EQ(samples, std::llround(asked * voz_sintetica::RATE / 1000));
}
