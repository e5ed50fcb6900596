// Any bytes as the headless display's key script (KALEVO_INPUT): every line
// is read or the first bad one is named, and a refused line is one whose
// number exists in the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "klcrt_headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  unsigned bad = headlessLoadScript(text);
  size_t lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  if (bad > lines) std::abort();
  headlessLoadScript("");
  return 0;
}
