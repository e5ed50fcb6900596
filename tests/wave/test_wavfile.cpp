// The one WAV writer: the canonical header, and finishing a file as RF64
// once its data outgrows what a RIFF header can count.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "klwavfile.h"
#include "support/tempdir.h"

namespace {

uint64_t le(const std::string &s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

const WavFormat MONO16 = {22050, 16, 1};

}  // namespace

TEST(WavFile, CanonicalHeader) {
  uint8_t h[WAV_HEADER_BYTES];
  buildWavHeader(h, {11025, 8, 1}, 1000);
  std::string s(reinterpret_cast<char *>(h), sizeof h);
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(le(s, 4, 4), 1036u);
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(s, 16, 4), 16u);
  EXPECT_EQ(le(s, 20, 2), 1u);
  EXPECT_EQ(le(s, 22, 2), 1u);
  EXPECT_EQ(le(s, 24, 4), 11025u);
  EXPECT_EQ(le(s, 28, 4), 11025u);
  EXPECT_EQ(le(s, 32, 2), 1u);
  EXPECT_EQ(le(s, 34, 2), 8u);
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(le(s, 40, 4), 1000u);
  buildWavHeader(h, {22050, 16, 2}, 0);
  EXPECT_EQ(le(std::string(reinterpret_cast<char *>(h), 44), 28, 4), 22050u * 4);
}

// A file grows past the limit: its data moves behind the ds64 chunk intact,
// and later growth stays RF64 with the real 64-bit sizes.
TEST(WavFile, FinishingPastTheLimitMakesRf64) {
  TempDir dir;
  std::string samples;
  for (int i = 0; i < 3000; ++i) samples += char(i * 7), samples += char(i >> 3);
  int fd = ::open(dir.file("a.wav").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  uint64_t offset = WAV_HEADER_BYTES;
  ASSERT_TRUE(finishWavFile(fd, MONO16, 0, offset, 4000));
  ASSERT_EQ(::pwrite(fd, samples.data(), 4000, 44), 4000);
  ASSERT_TRUE(finishWavFile(fd, MONO16, 4000, offset, 4000));
  EXPECT_EQ(offset, WAV_HEADER_BYTES);
  std::string file = dir.read("a.wav");
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(le(file, 40, 4), 4000u);

  ASSERT_EQ(::pwrite(fd, samples.data() + 4000, 1000, 44 + 4000), 1000);
  ASSERT_TRUE(finishWavFile(fd, MONO16, 5000, offset, 4000));
  EXPECT_EQ(offset, RF64_HEADER_BYTES);
  ASSERT_EQ(::pwrite(fd, samples.data() + 5000, 1000, 80 + 5000), 1000);
  ASSERT_TRUE(finishWavFile(fd, MONO16, 6000, offset, 4000));
  ::close(fd);

  file = dir.read("a.wav");
  ASSERT_EQ(file.size(), 80u + 6000);
  EXPECT_EQ(file.substr(0, 4), "RF64");
  EXPECT_EQ(le(file, 4, 4), 0xffffffffu);
  EXPECT_EQ(file.substr(8, 8), "WAVEds64");
  EXPECT_EQ(le(file, 16, 4), 28u);
  EXPECT_EQ(le(file, 20, 8), file.size() - 8);
  EXPECT_EQ(le(file, 28, 8), 6000u);
  EXPECT_EQ(le(file, 36, 8), 3000u);  // sample frames
  EXPECT_EQ(file.substr(48, 4), "fmt ");
  EXPECT_EQ(le(file, 52, 4), 16u);
  EXPECT_EQ(le(file, 60, 4), 22050u);
  EXPECT_EQ(file.substr(72, 4), "data");
  EXPECT_EQ(le(file, 76, 4), 0xffffffffu);
  EXPECT_EQ(file.substr(80), samples.substr(0, 6000));

  // sox reads it as the same sound, when it is installed.
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    std::string cmd = "sox " + dir.file("a.wav") + " -t raw " + dir.file("a.raw") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(dir.read("a.raw"), samples.substr(0, 6000));
  }
}

// Past 4 GiB with the real limit: only the header is written, at the end
// of a sparse file, so nothing large touches the disk.
TEST(WavFile, RealLimitIsTheRiffSizeField) {
  TempDir dir;
  int fd = ::open(dir.file("big.wav").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  uint64_t offset = WAV_HEADER_BYTES;
  ASSERT_TRUE(finishWavFile(fd, MONO16, WAV_LARGEST_DATA, offset));
  EXPECT_EQ(offset, WAV_HEADER_BYTES);
  uint8_t h[WAV_HEADER_BYTES];
  ASSERT_EQ(::pread(fd, h, sizeof h, 0), 44);
  std::string s(reinterpret_cast<char *>(h), sizeof h);
  EXPECT_EQ(le(s, 4, 4), 0xffffffffu);
  EXPECT_EQ(le(s, 40, 4), WAV_LARGEST_DATA);
  ::close(fd);
}

TEST(WavFile, WriteErrorsAreReported) {
  TempDir dir;
  std::string error;
  const char data[4] = {1, 2, 3, 4};
  EXPECT_TRUE(writeWavFile(dir.file("ok.wav"), MONO16, data, 4, error)) << error;
  EXPECT_EQ(dir.read("ok.wav").size(), 48u);
  EXPECT_FALSE(writeWavFile("/dev/full", MONO16, data, 4, error));
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  EXPECT_FALSE(writeWavFile(dir.file("no/such/folder.wav"), MONO16, data, 4, error));
  EXPECT_NE(error.find("folder.wav"), std::string::npos) << error;
  // A file shorter than its data cannot be made RF64: a failure, not garbage.
  int fd = ::open(dir.file("short.wav").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  uint64_t offset = WAV_HEADER_BYTES;
  EXPECT_FALSE(finishWavFile(fd, MONO16, 100, offset, 10));
  ::close(fd);
}

// Reading back: what the writer makes, a format chunk of another length and
// padded chunks before the data, a data chunk longer than the file, and the
// files that are not what the reader takes.
TEST(WavFile, ReadsBackWhatItWrites) {
  TempDir dir;
  std::string path = dir.file("a.wav");
  std::string error;
  const int16_t samples[] = {0, 1000, -32768, 32767};
  ASSERT_TRUE(writeWavFile(path, MONO16, samples, sizeof samples, error)) << error;
  WavContents w;
  ASSERT_TRUE(readWavFile(path, w, error)) << error;
  EXPECT_EQ(w.format.rate, 22050u);
  EXPECT_EQ(w.format.bits, 16u);
  EXPECT_EQ(w.format.channels, 1u);
  ASSERT_EQ(w.data.size(), sizeof samples);
  EXPECT_EQ(std::memcmp(w.data.data(), samples, sizeof samples), 0);
  EXPECT_FALSE(readWavFile(dir.file("none.wav"), w, error));
  EXPECT_NE(error.find("none.wav"), std::string::npos);
}

TEST(WavFile, ParsesChunksAndRejectsWhatIsNotPcm) {
  auto le16 = [](unsigned v) { return std::string{char(v & 255), char(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); };
  auto fmt = [&](unsigned tag, unsigned bits, uint32_t extra) {
    return "fmt " + le32(16 + extra) + le16(tag) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(bits) +
           std::string(extra, '\0');
  };
  auto riff = [&](const std::string &body) { return "RIFF" + le32(uint32_t(4 + body.size())) + "WAVE" + body; };
  struct Case {
    const char *what;
    std::string image;
    bool ok;
    size_t bytes;
  } cases[] = {
      {"format of 18 bytes, an odd chunk padded", riff(fmt(1, 8, 2) + "LIST" + le32(3) + "abc" + std::string(1, '\0') + "data" + le32(3) + "xyz"), true, 3},
      {"data longer than the file", riff(fmt(1, 8, 0) + "data" + le32(1000) + "xy"), true, 2},
      {"float samples", riff(fmt(3, 16, 0) + "data" + le32(2) + "xy"), false, 0},
      {"24-bit samples", riff(fmt(1, 24, 0) + "data" + le32(3) + "xyz"), false, 0},
      {"data before its format", riff("data" + le32(2) + "xy" + fmt(1, 8, 0)), false, 0},
      {"no data chunk", riff(fmt(1, 8, 0)), false, 0},
      {"a chunk running past the end", riff(fmt(1, 8, 0) + "LIST" + le32(0xfffffff0u) + "data"), false, 0},
      {"not RIFF", "RIFX" + le32(4) + "WAVE", false, 0},
      {"shorter than a header", "RIFF", false, 0},
  };
  for (const Case &c : cases) {
    WavContents w;
    std::string error;
    bool ok = parseWavImage(reinterpret_cast<const uint8_t *>(c.image.data()), c.image.size(), w, error);
    EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
    if (ok) {
      EXPECT_EQ(w.data.size(), c.bytes) << c.what;
    } else {
      EXPECT_FALSE(error.empty()) << c.what;
    }
  }
}
