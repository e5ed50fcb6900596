// Any bytes as kalevo-fala's text: cut into pieces (with and without the
// speech's sign runs, with an abbreviation test) and decoded. Each piece is
// within the limit, the cuts cover the text exactly, and nothing is read
// past the end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tools/kalevo-fala/pieces.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool shortWord(std::string_view word) { return word.size() <= 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  for (bool signRuns : {false, true}) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      check(pieceLength(rest, false, shortWord, signRuns) <= rest.size());
      size_t n = pieceLength(rest, true, shortWord, signRuns);
      check(n > 0 && n <= rest.size() && n <= PIECE_LIMIT);
      rest.remove_prefix(n);
    }
  }
  TextSource source = textFromBytes(bytes);
  source.abbreviation = shortWord;
  std::string piece;
  size_t pieces = 0;
  while (nextPiece(source, piece)) check(++pieces <= size);
  return 0;
}
