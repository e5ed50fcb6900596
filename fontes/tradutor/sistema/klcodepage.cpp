/*
 * Converts between Windows-1252 bytes, Unicode code points and UTF-8, and reports the locale's
 * character set. terminalCharset reads the codeset once; terminalTakesUtf8 and validOnTerminal
 * build on it to decide how pathInMessage shows a path. nextUtf8 decodes and appendUtf8 encodes.
 * The 32-entry table serves both directions for bytes 0x80..0x9F, and every other byte below 0x100
 * maps to itself.
 */
#include "klcodepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <clocale>

namespace {

// The locale's character set, read once. LC_CTYPE goes back to "C" at once:
// the library classifies Windows-1252 bytes and must not see another locale.
}  // namespace

const std::string &terminalCharset() {
  // The lambda runs on the first call only, and later calls return the cached name even if the
  // locale changes afterwards.
  static const std::string charset = [] {
    std::string name;
    const char *was = std::setlocale(LC_CTYPE, nullptr);
    // The name is copied because the next setlocale call may overwrite the string it returned.
    std::string saved = was ? was : "C";
    // When the user's locale cannot be set, the name stays empty, and isAsciiLocale then counts
    // the terminal as taking UTF-8.
    if (std::setlocale(LC_CTYPE, "")) name = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    return name;
  }();
  return charset;
}

namespace {

bool isUtf8Charset(const std::string &name) {
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// The C locale's "ANSI_X3.4-1968" (or an unknown name) is no statement
// about the terminal.
bool isAsciiLocale(const std::string &name) {
  return name.empty() || name == "ANSI_X3.4-1968" || strcasecmp(name.c_str(), "ASCII") == 0 ||
         strcasecmp(name.c_str(), "US-ASCII") == 0;
}

}  // namespace

bool terminalTakesUtf8() {
  const std::string &charset = terminalCharset();
  // For example, "ISO-8859-15" answers false, while "utf8" or an empty name answers true.
  return isUtf8Charset(charset) || isAsciiLocale(charset);
}

namespace {

// Whether the bytes are text in the terminal's character set.
bool validOnTerminal(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", terminalCharset().c_str());
  // An unknown character set means the bytes are not counted as text on the terminal.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char *in = const_cast<char *>(bytes.data());
  size_t left = bytes.size();
  bool valid = true;
  while (valid && left > 0) {
    char block[256];
    char *to = block;
    size_t room = sizeof block;
    // E2BIG only means the scratch block is full; in and left have advanced, so the loop goes on.
    // Any other error, an invalid or truncated sequence, makes the bytes invalid.
    if (iconv(cd, &in, &left, &to, &room) == static_cast<size_t>(-1) && errno != E2BIG) valid = false;
  }
  iconv_close(cd);
  return valid;
}


// 0x80..0x9F; the rest of the code page is Latin-1.
const uint16_t HIGH_CONTROLS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};


}  // namespace

uint32_t cp1252ToUnicode(uint8_t byte) {
  // The table is indexed from 0x80, so byte 0x85 reads entry 5.
  if (byte >= 0x80 && byte < 0xA0) return HIGH_CONTROLS[byte - 0x80];
  return byte;
}

int unicodeToCp1252(uint32_t codePoint) {
  // A code point in 0x80..0x9F is found only when the table holds it.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
  for (int i = 0; i < 32; ++i)
    if (HIGH_CONTROLS[i] == codePoint) return 0x80 + i;
  return -1;
}

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Each input byte gives at least one output byte.
  out.reserve(bytes.size());
  for (unsigned char b : bytes) appendUtf8(out, cp1252ToUnicode(b));
  return out;
}

uint32_t nextUtf8(std::string_view text, size_t &pos) {
  // The caller must ensure that pos is below text.size().
  unsigned char c = text[pos++];
  if (c < 0x80) return c;
  int extra;
  uint32_t cp;
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5..0xFF lie past U+10FFFF. Like stray
  // continuation bytes, they give U+FFFD after one byte.
  if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) extra = 2, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07;
  else return 0xFFFD;
  size_t start = pos;
  for (int i = 0; i < extra; ++i) {
    if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
      // Resetting pos to just past the lead byte consumes only that byte, so decoding resumes at
      // the byte that broke the sequence.
      pos = start;
      return 0xFFFD;
    }
    // For "\xC3\xA9", cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  static const uint32_t MIN_FOR[4] = {0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, which is below 0x800, so it is rejected as overlong.
  if (cp < MIN_FOR[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    pos = start;
    return 0xFFFD;
  }
  return cp;
}

std::string utf8ToCp1252(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    // Unmappable characters are dropped, and so is a malformed byte, since U+FFFD has no
    // Windows-1252 byte.
    int b = unicodeToCp1252(nextUtf8(text, pos));
    if (b >= 0) out += static_cast<char>(b);
  }
  return out;
}

std::string pathInMessage(std::string_view path, PathShownOn where) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  // A UTF-8 terminal shows each character that is UTF-8; another shows the
  // path as it is when the whole path is text in its character set.
  bool utf8Terminal = where == PathShownOn::Terminal && terminalTakesUtf8();
  bool onTerminal = where == PathShownOn::Terminal && (utf8Terminal || validOnTerminal(path));
  size_t pos = 0;
  while (pos < path.size()) {
    size_t start = pos;
    uint32_t cp = nextUtf8(path, pos);
    // U+FFFD is also what malformed input yields, so a real encoded U+FFFD is told apart by its
    // three bytes.
    bool utf8 = cp != 0xFFFD || path.substr(start, 3) == "\xEF\xBF\xBD";
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (where == PathShownOn::Terminal) {
      // On a UTF-8 terminal, non-UTF-8 bytes are escaped. On another character set the whole path
      // has already passed validOnTerminal, so such bytes go out as they are.
      bool plain = onTerminal && !control && (utf8 || !utf8Terminal);
      if (!plain) {
        // A well-formed control such as U+0085 (C2 85) becomes "\xC2\x85", and a malformed lead
        // byte is one \xHH.
        for (size_t i = start; i < pos; ++i) {
          unsigned char b = static_cast<unsigned char>(path[i]);
          out += "\\x";
          out += HEX[b >> 4];
          out += HEX[b & 15];
        }
      } else {
        out.append(path.substr(start, pos - start));
      }
      continue;
    }
    // A malformed byte is taken as a Windows-1252 byte, so both "\xC3\xA9" and a lone 0xE9 give
    // 0xE9.
    int byte = utf8 ? unicodeToCp1252(cp) : static_cast<unsigned char>(path[start]);
    uint32_t shown = byte < 0 ? 0 : cp1252ToUnicode(static_cast<uint8_t>(byte));
    out += byte < 0 || shown < 0x20 || (shown >= 0x7F && shown <= 0x9F) ? '?' : static_cast<char>(byte);
  }
  return out;
}

void appendUtf8(std::string &out, uint32_t cp) {
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example, 0xE9 gives C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
