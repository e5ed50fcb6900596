// Any bytes as a RIFF wave file for playWaveFile: the parser must not read
// past its buffer or hang, the player must come back idle (null device,
// virtual clock), and a file not played is a file named as damaged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "klcrt.h"
#include "klwave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path;
  if (path.empty()) {
    setenv("KALEVO_AUDIO", "null", 1);
    setenv("KALEVO_DISPLAY", "headless", 1);
    unsetenv("KALEVO_SOUND_LOG");
    setWaveStopOnKey(false);
    char pattern[] = "/tmp/kalevo-fuzz-wave-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    path = pattern;
    std::atexit([] { std::remove(path.c_str()); });
  }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  setWavePeriodCut(size & 1);
  setWaveFastRate(size & 2);
  WaveFileCheck check;
  int result = playWaveFile(path.c_str(), &check);
  if (result < -1 || waveStatus().queuedCount != 0 || waveStatus().deviceOpen) std::abort();
  // A file refused or cut short always says why; a good one played.
  if ((result == -1) != (check.state == WaveFileState::Damaged) || (result == -1 && check.detail.empty()))
    std::abort();
  return 0;
}
