#include "pieces.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "klcodepage.h"

namespace {

enum : size_t { READ_SIZE = 16384 };

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isSentenceEnd(char c) { return c == '.' || c == '!' || c == '?'; }

// An ASCII letter, or the first byte of a letter outside ASCII (a UTF-8
// lead byte, a Windows-1252 accented letter).
bool startsWord(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0xc0;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Windows-1252 with blanks for line ends: the letters directory's line-end
// recordings would say "enter".
std::string decodePiece(std::string_view bytes, bool first) {
  std::string text;
  if (isUtf8(bytes)) {
    if (first && bytes.substr(0, 3) == "\xef\xbb\xbf") bytes.remove_prefix(3);
    text = utf8ToCp1252(bytes);
  } else {
    text = bytes;
  }
  std::string blanked;
  blanked.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    blanked += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  return blanked;
}

}  // namespace

size_t pieceLength(std::string_view bytes, bool atEnd, AbbreviationTest abbreviation, bool signRuns) {
  size_t window = bytes.size() < PIECE_LIMIT ? bytes.size() : PIECE_LIMIT;
  // The blank after the sentence end starts the next piece, so that a line
  // end's "\r\n" stays whole. Only before a word: a dash, a quote or a sign
  // after the end is read with what comes before it (". . . ." is a row of
  // signs, "- Sim" a reply).
  for (size_t i = 0; i + 1 < window; ++i) {
    if (!isSentenceEnd(bytes[i]) || !isBlank(bytes[i + 1])) continue;
    size_t next = i + 1;
    while (next < window && isBlank(bytes[next])) ++next;
    if (next >= window || !startsWord(bytes[next])) continue;
    size_t sign = next;
    while (signRuns && sign < window && (startsWord(bytes[sign]) || isContinuation(bytes[sign]) || isBlank(bytes[sign]) ||
                             (bytes[sign] >= '0' && bytes[sign] <= '9')))
      ++sign;
    if (signRuns && (sign < window ? bytes[sign] == bytes[i] : !(atEnd && window == bytes.size()))) continue;
    if (bytes[i] == '.' && abbreviation) {
      size_t word = i;
      while (word > 0 && (startsWord(bytes[word - 1]) || isContinuation(bytes[word - 1]))) --word;
      if (word < i && abbreviation(bytes.substr(word, i - word))) continue;
    }
    return i + 1;
  }
  if (bytes.size() < PIECE_LIMIT) return atEnd ? bytes.size() : 0;
  size_t afterBlank = window;  // just after the last blank
  while (afterBlank > 0 && !isBlank(bytes[afterBlank - 1])) --afterBlank;
  if (afterBlank > 0) {
    size_t runStart = afterBlank;
    while (runStart > 0 && isBlank(bytes[runStart - 1])) --runStart;
    if (runStart > 0) return runStart;              // before the last run of blanks
    if (afterBlank < window) return afterBlank;     // leading blanks alone
    if (window < bytes.size() && bytes[window - 1] == '\r' && bytes[window] == '\n') return window - 1;
    return window;                                  // blanks only: "\r\n" kept whole
  }
  // No blank at all: cut before the last character if the window ends
  // inside it.
  size_t lead = window - 1;
  while (lead > 0 && window - lead < 4 && isContinuation(bytes[lead])) --lead;
  unsigned char c = static_cast<unsigned char>(bytes[lead]);
  size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
  return lead > 0 && lead + length > window ? lead : window;
}

bool isUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp, min;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xc2 && c <= 0xdf) extra = 1, cp = c & 0x1f, min = 0x80;
    else if (c >= 0xe0 && c <= 0xef) extra = 2, cp = c & 0x0f, min = 0x800;
    else if (c >= 0xf0 && c <= 0xf4) extra = 3, cp = c & 0x07, min = 0x10000;
    else return false;
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

TextSource textFromDescriptor(int fd) {
  TextSource source;
  source.fd = fd;
  return source;
}

TextSource textFromBytes(std::string bytes) {
  TextSource source;
  source.pending = std::move(bytes);
  source.ended = true;
  return source;
}

bool nextPiece(TextSource &source, std::string &text) {
  size_t length;
  while ((length = pieceLength(source.pending, source.ended, source.abbreviation, source.signRuns)) == 0 && !source.ended) {
    size_t had = source.pending.size();
    source.pending.resize(had + READ_SIZE);
    ssize_t got = ::read(source.fd, source.pending.data() + had, READ_SIZE);
    source.pending.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      source.error = errno;
      return false;
    }
    if (got == 0) source.ended = true;
  }
  if (length == 0) return false;
  text = decodePiece(std::string_view(source.pending).substr(0, length), source.first);
  source.first = false;
  source.pending.erase(0, length);
  return true;
}
