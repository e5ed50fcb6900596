// Any bytes as a WAV file image: parseWavImage must stay inside the image
// and give data no longer than what follows its chunk header.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "klwavfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WavContents w;
  std::string error;
  if (parseWavImage(data, size, w, error)) {
    if (w.data.size() + 12 > size || (w.format.bits != 8 && w.format.bits != 16) || w.format.channels == 0)
      std::abort();
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
