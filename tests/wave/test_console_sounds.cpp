// The wave player as the one owner of the sound card: the console's tones
// and bell, the device's rest after a silence, and the one RIFF rule every
// reader of a wave file follows. Headless display, null or capture output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "klconcat.h"
#include "klcrt.h"
#include "klcrt_backend.h"
#include "klcrt_headless.h"
#include "klwave.h"
#include "klwavfile.h"
#include "support/tempdir.h"

namespace {

std::string le16(uint16_t v) { return {static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string chunk(const std::string &tag, const std::string &body) { return tag + le32(uint32_t(body.size())) + body; }

std::string formatRecord(uint16_t channels, uint32_t rate, uint16_t bits) {
  uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
  return le16(1) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string riff(const std::string &body) { return "RIFF" + le32(uint32_t(4 + body.size())) + "WAVE" + body; }

TempDir &scratch() {
  static TempDir dir;
  return dir;
}

void waitQuiet() {
  while (waveBusy()) waitMessage();
}

ConsoleEvent brailleSwitch(uint8_t key) {
  ConsoleEvent e;
  e.kind = ConsoleEventKind::KeyDown;
  e.code = key;
  e.ctrl = e.alt = true;
  return e;
}

// The capture file's 16-bit samples.
std::vector<int16_t> captured() {
  std::string file = scratch().read("capture.wav");
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < file.size(); i += 2)
    samples.push_back(static_cast<int16_t>(uint8_t(file[i]) | uint8_t(file[i + 1]) << 8));
  return samples;
}

class ConsoleSoundsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KALEVO_DISPLAY", "headless", 1);
    setenv("KALEVO_SYSDIR", "/nonexistent-kalevo-test-dir", 1);
    setenv("KALEVO_AUDIO", ("capture:" + scratch().file("capture.wav")).c_str(), 1);
  }
  void SetUp() override {
    ASSERT_TRUE(selectConsoleBackend());
    setWaveStopOnKey(false);
    waitQuiet();
    while (keyPressed()) readKey();
  }
};

TEST(ConsoleSoundsStart, StartingInBrailleModeTwoSoundsItsTwoTones) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir sys;
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  ScopedEnv display("KALEVO_DISPLAY", "headless");
  ScopedEnv audio("KALEVO_AUDIO", "null");
  sys.write("KALEVO.INI", "[BRAILLE]\nMODO=2\n");
  EXPECT_EXIT(
      {
        selectConsoleBackend();
        keyPressed();
        std::exit(waveStatus().tonesStarted == 2 && consoleClock() == 400 && waveStatus().toneFrequency == 0 ? 7
                                                                                                             : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(ConsoleSoundsTest, BrailleSwitchesSoundTwoTonesAndOneLeaving) {
  unsigned tones = waveStatus().tonesStarted;
  for (int i = 0; i < 4; ++i) headlessInject(brailleSwitch(VK_F11));
  keyPressed();
  EXPECT_EQ(waveStatus().tonesStarted - tones, 8u);
  headlessInject(brailleSwitch(VK_F12));
  keyPressed();
  EXPECT_EQ(waveStatus().tonesStarted - tones, 9u);
  EXPECT_EQ(waveStatus().toneFrequency, 0u);
}

TEST_F(ConsoleSoundsTest, ATonePlaysUntilStoppedOverTheSoundThatGoesOn) {
  std::string samples(22050, char(200));
  std::string image = riff(chunk("fmt ", formatRecord(1, 22050, 8)) + chunk("data", samples));
  size_t before = captured().size();
  playWaveBuffer(reinterpret_cast<const uint8_t *>(image.data()), image.size());
  startTone(800);
  EXPECT_EQ(waveStatus().toneFrequency, 800u);
  startTone(0);  // refused: a tone needs 1 Hz or more
  EXPECT_EQ(waveStatus().toneFrequency, 800u);
  stopTone();
  EXPECT_EQ(waveStatus().toneFrequency, 0u);
  waitQuiet();
  // The sound was not cut by the tone: all of it was played.
  EXPECT_EQ(captured().size() - before, 22050u);
}

TEST_F(ConsoleSoundsTest, TheBellIsTheDisplaysOwnOrThePlayers) {
  unsigned displayBeeps = headlessStats().beeps, playerBeeps = waveStatus().beeps;
  messageBeep();
  EXPECT_EQ(headlessStats().beeps, displayBeeps + 1);  // the headless display has a bell of its own
  EXPECT_EQ(waveStatus().beeps, playerBeeps);
  playBeep();
  EXPECT_EQ(waveStatus().beeps, playerBeeps + 1);
  startTone(440);
  playBeep();  // not heard over a tone
  EXPECT_EQ(waveStatus().beeps, playerBeeps + 1);
  stopTone();
}

// After two seconds of silence the device rests; the next sound starts it
// again and is played whole, after the one before.
TEST_F(ConsoleSoundsTest, TheDeviceRestsAfterASilenceAndTheNextSoundWakesIt) {
  std::string first = riff(chunk("fmt ", formatRecord(1, 22050, 8)) + chunk("data", std::string(2205, char(100))));
  std::string second = riff(chunk("fmt ", formatRecord(1, 22050, 8)) + chunk("data", std::string(2205, char(160))));
  size_t before = captured().size();
  unsigned rests = waveStatus().rests;

  playWaveBuffer(reinterpret_cast<const uint8_t *>(first.data()), first.size());
  EXPECT_FALSE(waveStatus().deviceResting);
  waitQuiet();
  delay(1500);  // not yet
  EXPECT_FALSE(waveStatus().deviceResting);
  EXPECT_EQ(waveStatus().rests, rests);
  delay(600);
  EXPECT_TRUE(waveStatus().deviceResting);
  EXPECT_EQ(waveStatus().rests, rests + 1);

  playWaveBuffer(reinterpret_cast<const uint8_t *>(second.data()), second.size());
  EXPECT_FALSE(waveStatus().deviceResting);
  waitQuiet();
  std::vector<int16_t> heard = captured();
  ASSERT_EQ(heard.size() - before, 4410u);
  EXPECT_EQ(heard[before], (100 - 128) * 256);
  EXPECT_EQ(heard[before + 2205 - 2], (100 - 128) * 256);
  EXPECT_EQ(heard[before + 2205], (160 - 128) * 256);

  // A sound within the two seconds puts the rest off: it comes two seconds
  // after the last sound ended, and a tone keeps the device awake.
  delay(1500);
  playWaveBuffer(reinterpret_cast<const uint8_t *>(first.data()), first.size());
  waitQuiet();
  delay(1500);
  EXPECT_FALSE(waveStatus().deviceResting);
  startTone(440);
  delay(2500);
  EXPECT_FALSE(waveStatus().deviceResting);
  stopTone();
  delay(2100);
  EXPECT_TRUE(waveStatus().deviceResting);
  EXPECT_EQ(waveStatus().rests, rests + 2);
}

// The tone's image: one second of square wave at 11025 Hz.
void expectHeader(const uint8_t *w, uint32_t dataLength) {
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w), 4), "RIFF");
  EXPECT_EQ(le32(w + 4), dataLength + 36);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w + 8), 8), "WAVEfmt ");
  EXPECT_EQ(le32(w + 16), 16u);
  EXPECT_EQ(le16(w + 20), 1);
  EXPECT_EQ(le16(w + 22), 1);
  EXPECT_EQ(le32(w + 24), 11025u);
  EXPECT_EQ(le32(w + 28), 11025u);
  EXPECT_EQ(le16(w + 32), 1);
  EXPECT_EQ(le16(w + 34), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w + 36), 4), "data");
  EXPECT_EQ(le32(w + 40), dataLength);
}

// Runs of equal samples: (value, count).
std::vector<std::pair<int, int>> runs(const uint8_t *data, size_t n) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < n; ++i) {
    if (!out.empty() && out.back().first == data[i]) ++out.back().second;
    else out.push_back({data[i], 1});
  }
  return out;
}

TEST(ToneWave, Images) {
  struct ToneCase {
    unsigned frequency;
    size_t dataLength;
    std::vector<std::pair<int, int>> firstRuns;  // of the samples
  };
  // 800 Hz: periods start at 0, 13, 27, 41 (j * 13.78); 6 low samples each.
  // 100 Hz: periods of 110 or 111 samples, 55 low. 11025 Hz and above: a
  // period of one sample or none, no low half.
  const ToneCase cases[] = {
      {800, 10969, {{96, 6}, {160, 7}, {96, 6}, {160, 8}, {96, 6}, {160, 8}}},
      {100, 10914, {{96, 55}, {160, 55}, {96, 55}, {160, 55}, {96, 55}, {160, 55}, {96, 55}, {160, 56}}},
      {5000, 10980, {{96, 1}, {160, 1}, {96, 1}, {160, 1}, {96, 1}, {160, 1}, {96, 1}, {160, 1}, {96, 1}, {160, 2}}},
      {11025, 10981, {{160, 10980}, {128, 1}}},
      {65535, 10982, {{160, 10981}, {128, 1}}},
      {1, 0, {}},
  };
  for (const ToneCase &c : cases) {
    SCOPED_TRACE(c.frequency);
    std::vector<uint8_t> wave(TONE_BUFFER_SIZE, 0xAA);
    size_t size = buildToneWave(c.frequency, wave.data());
    ASSERT_EQ(size, 44 + c.dataLength);
    expectHeader(wave.data(), static_cast<uint32_t>(c.dataLength));
    if (c.dataLength == 0) continue;
    EXPECT_EQ(wave[size - 1], 128);
    auto r = runs(wave.data() + 44, c.dataLength);
    ASSERT_GE(r.size(), c.firstRuns.size());
    r.resize(c.firstRuns.size());
    EXPECT_EQ(r, c.firstRuns);
  }
}

TEST(ToneWave, FitsItsBufferAtAnyFrequency) {
  std::vector<uint8_t> wave(TONE_BUFFER_SIZE + 64, 0xAA);
  for (unsigned f = 1; f <= 65535; f += f < 2000 ? 1 : 331) {
    size_t size = buildToneWave(f, wave.data());
    ASSERT_LE(size, size_t{TONE_BUFFER_SIZE}) << f;
    ASSERT_EQ(wave[TONE_BUFFER_SIZE], 0xAA) << f;
    ASSERT_EQ(le32(wave.data() + 40), size - 44) << f;
    // The data ends at the first period start that leaves no room for a
    // whole period.
    ASSERT_GT(size + 11025 / f, 11025u) << f;
  }
}

// Every reader of a wave file finds the same samples in it, or none: the
// wave player (files and images), the diphone letter reader and the tools'
// reader (klwavfile). bytes: the samples found, -1 for a refused file.
TEST_F(ConsoleSoundsTest, EveryReaderFollowsTheSameRiffRule) {
  const std::string fmt = chunk("fmt ", formatRecord(1, 22050, 8));
  const std::string tone(300, char(40));
  struct Case {
    const char *name;
    std::string bytes;
    long bytesFound;
  } cases[] = {
      {"canonical", riff(fmt + chunk("data", tone)), 300},
      {"a LIST chunk first", riff(chunk("LIST", "abcd") + fmt + chunk("data", tone)), 300},
      {"an odd chunk padded", riff(fmt + chunk("LIST", "abc") + std::string(1, '\0') + chunk("data", tone)), 300},
      {"\"FMT \" is not \"fmt \"", riff(chunk("FMT ", formatRecord(1, 22050, 8)) + chunk("data", tone)), -1},
      {"\"DATA\" is not \"data\"", riff(fmt + chunk("DATA", tone)), -1},
      {"\"riff\" is not \"RIFF\"", "riff" + riff(fmt + chunk("data", tone)).substr(4), -1},
      {"data before its format", riff(chunk("data", tone) + fmt), -1},
      {"a chunk past the end", riff(fmt + "LIST" + le32(5000) + "abcd"), -1},
      {"no data chunk", riff(fmt + chunk("LIST", "abcd")), -1},
      {"not PCM", riff(chunk("fmt ", "\x03" + formatRecord(1, 22050, 8).substr(1)) + chunk("data", tone)), -1},
      {"data cut by the end of the file", riff(fmt + "data" + le32(1000) + tone), 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch().write("case.wav", c.bytes);
    const uint8_t *image = reinterpret_cast<const uint8_t *>(c.bytes.data());

    WavContents contents;
    std::string error;
    EXPECT_EQ(parseWavImage(image, c.bytes.size(), contents, error) ? long(contents.data.size()) : -1, c.bytesFound);

    const uint8_t *format = nullptr, *data = nullptr;
    uint32_t dataLength = 0, totalLength = 0;
    EXPECT_EQ(parseWaveBuffer(image, c.bytes.size(), format, data, dataLength, totalLength) ? long(dataLength) : -1,
              c.bytesFound);

    FILE *file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint32_t letterBytes = ReadWaveDataSize(file);
    std::string samples(letterBytes, '\0');
    EXPECT_EQ(std::fread(samples.data(), 1, samples.size(), file), samples.size());
    std::fclose(file);
    EXPECT_EQ(letterBytes > 0 ? long(letterBytes) : -1, c.bytesFound);
    if (c.bytesFound > 0) {
      EXPECT_EQ(samples, tone);
    }

    size_t before = captured().size();
    WaveFileCheck check;
    playWaveFile(path.c_str(), &check);
    long heard = long(captured().size() - before);
    EXPECT_EQ(heard > 0 ? heard : -1, c.bytesFound) << check.detail;
  }
}

}  // namespace
