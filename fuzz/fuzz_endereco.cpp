// Any bytes as ENDERECO of [SERVFALA]: speech-dispatcher's address syntax.
// A parsed address must be one the library can be given: a path or host
// without NUL, a port of 1 to 65535.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "klservidor_speechd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  SpeechDispatcherAddress address;
  if (!parseSpeechDispatcherAddress(text, address)) return 0;
  if (address.unixSocket) {
    if (address.path.empty() || address.path.find('\0') != std::string::npos) std::abort();
  } else if (address.host.empty() || address.host.find('\0') != std::string::npos || address.port < 1 ||
             address.port > 65535) {
    std::abort();
  }
  return 0;
}
