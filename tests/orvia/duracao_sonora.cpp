// How long a recording is heard: reads headerless 16-bit little-endian mono
// samples at 16 000 Hz and prints, in seconds, the length of its 10 ms frames
// whose RMS is above 1 % of full scale (and the whole length after it).
//
//   duracao_sonora FILE.raw      prints "VOICED TOTAL"
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr unsigned RATE = 16000;
constexpr unsigned FRAME = RATE / 100;
constexpr double THRESHOLD = 0.01 * 32768;

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: duracao_sonora FILE.raw\n");
    return 2;
  }
  std::FILE *in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned char bytes[2 * FRAME];
  uint64_t frames = 0, voiced = 0;
  size_t got;
  // A short last frame is measured over what it holds.
  while ((got = std::fread(bytes, 2, FRAME, in)) > 0) {
    double sum = 0;
    for (size_t i = 0; i < got; ++i) {
      double s = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      sum += s * s;
    }
    ++frames;
    if (std::sqrt(sum / static_cast<double>(got)) > THRESHOLD) ++voiced;
  }
  bool failed = std::ferror(in);
  std::fclose(in);
  if (failed) {
    std::fprintf(stderr, "%s: read error\n", argv[1]);
    return 1;
  }
  std::printf("%.2f %.2f\n", voiced / 100.0, frames / 100.0);
  return 0;
}
