// Any bytes from a speech-dispatcher, cut anywhere: the reader takes whole
// replies and notices or breaks for good; a reply's lines never outgrow the
// reader's limits. The same bytes are also spoken as text, cut into
// sentences that put back together give the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "klservidor_speechd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  SsipReader reader;
  size_t cut = size == 0 ? 1 : 1 + data[0] % 64;
  for (size_t at = 0; at < bytes.size(); at += cut) {
    ssipReceive(reader, bytes.substr(at, cut));
    SsipReply reply;
    while (ssipNextReply(reader, reply)) {
      if (reply.code < 0 || reply.code > 999) std::abort();
      size_t total = reply.text.size();
      for (const std::string &line : reply.lines) total += line.size();
      if (total > SsipReader::LONGEST_REPLY) std::abort();
    }
    if (reader.broken) break;
  }
  std::string joined;
  for (const std::string &piece : sentencesOf(bytes)) {
    if (piece.empty() && !bytes.empty()) std::abort();
    joined += piece;
  }
  if (joined != bytes) std::abort();
  return 0;
}
