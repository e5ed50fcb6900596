// Terminal key bytes to window key events (see klcrt_terminal_keys.h).
#include "klcrt_terminal_keys.h"

#include <cstring>
#include <string_view>

#include "klcodepage.h"

namespace {

enum : uint8_t {
  ESC = 27,
  VK_OEM_1 = 186, VK_OEM_PLUS = 187, VK_OEM_COMMA = 188, VK_OEM_MINUS = 189, VK_OEM_PERIOD = 190,
  VK_OEM_2 = 191, VK_OEM_3 = 192, VK_OEM_4 = 219, VK_OEM_5 = 220, VK_OEM_6 = 221, VK_OEM_7 = 222,
  VK_MULTIPLY = 106, VK_ADD = 107, VK_SEPARATOR = 108, VK_SUBTRACT = 109, VK_DECIMAL = 110,
  VK_DIVIDE = 111, VK_NUMPAD0 = 96,
};

struct Out {
  TerminalKeySink sink;
  void *context;
  void put(const ConsoleEvent &e) const { sink(e, context); }
};

struct Mods {
  bool shift = false, ctrl = false, alt = false;
};

// Down, the character (none with Alt: Alt makes system characters), up. A
// terminal tells no releases, so the release follows at once.
void emitKey(const Out &out, uint8_t vk, int ch, Mods m) {
  ConsoleEvent e;
  e.shift = m.shift;
  e.ctrl = m.ctrl;
  e.alt = m.alt;
  const bool system = (m.alt && !m.ctrl) || vk == VK_F10;
  if (vk) {
    e.kind = system ? ConsoleEventKind::SysKeyDown : ConsoleEventKind::KeyDown;
    e.code = vk;
    out.put(e);
  }
  if (ch >= 0 && !m.alt) {
    e.kind = ConsoleEventKind::Char;
    e.code = static_cast<uint8_t>(ch);
    out.put(e);
  }
  if (vk) {
    e.kind = ConsoleEventKind::KeyUp;
    e.code = vk;
    out.put(e);
  }
  // Alt+F4's default handling is the close box.
  if (system && vk == VK_F1 + 3) {
    ConsoleEvent close;
    close.kind = ConsoleEventKind::Close;
    out.put(close);
  }
}

// The key of a US layout that types an ASCII punctuation mark, and whether
// Shift makes it.
uint8_t punctuationKey(uint8_t c, bool &shift) {
  static const char PLAIN[] = ";=,-./`[\\]'";
  static const char SHIFTED[] = ":+<_>?~{|}\"";
  static const uint8_t KEYS[] = {VK_OEM_1, VK_OEM_PLUS, VK_OEM_COMMA, VK_OEM_MINUS, VK_OEM_PERIOD, VK_OEM_2,
                                 VK_OEM_3, VK_OEM_4,    VK_OEM_5,     VK_OEM_6,     VK_OEM_7};
  static const char DIGITS_SHIFTED[] = ")!@#$%^&*(";
  for (int i = 0; PLAIN[i]; ++i) {
    if (c == static_cast<uint8_t>(PLAIN[i])) return shift = false, KEYS[i];
    if (c == static_cast<uint8_t>(SHIFTED[i])) return shift = true, KEYS[i];
  }
  for (int i = 0; DIGITS_SHIFTED[i]; ++i)
    if (c == static_cast<uint8_t>(DIGITS_SHIFTED[i])) return shift = true, static_cast<uint8_t>('0' + i);
  shift = false;
  return 0;
}

// One byte below 128 as a key; alt when it came after an ESC.
void byteKey(const Out &out, uint8_t b, bool alt) {
  Mods m;
  m.alt = alt;
  if (b == 3) {
    // Ctrl+C is the break key, as Ctrl+Break in a window.
    m.ctrl = true;
    return emitKey(out, VK_CANCEL, 3, m);
  }
  if (b == 0) {
    m.ctrl = true;
    return emitKey(out, VK_SPACE, 32, m);
  }
  if (b == 8) {  // Ctrl+Backspace (or Ctrl+H) where Backspace sends DEL
    m.ctrl = true;
    return emitKey(out, VK_BACK, 8, m);
  }
  if (b == 9) return emitKey(out, VK_TAB, 9, m);
  if (b == 13) return emitKey(out, VK_RETURN, 13, m);
  if (b == ESC) return emitKey(out, VK_ESCAPE, 27, m);
  if (b == 127) return emitKey(out, VK_BACK, 8, m);
  if (b < 27) {
    m.ctrl = true;
    return emitKey(out, static_cast<uint8_t>('A' + b - 1), b, m);
  }
  if (b < 32) {  // Ctrl with \ ] ^ _
    m.ctrl = true;
    return emitKey(out, 0, b, m);
  }
  if (b == ' ') return emitKey(out, VK_SPACE, 32, m);
  if (b >= 'a' && b <= 'z') return emitKey(out, static_cast<uint8_t>(b - 32), b, m);
  if (b >= 'A' && b <= 'Z') {
    m.shift = true;
    return emitKey(out, b, b, m);
  }
  if (b >= '0' && b <= '9') return emitKey(out, b, b, m);
  uint8_t vk = punctuationKey(b, m.shift);
  emitKey(out, vk, b, m);
}

// A character beyond ASCII: typed, with no key of its own.
void characterKey(const Out &out, uint32_t codePoint, bool alt) {
  if (codePoint < 0xA0) return;  // controls
  int c = unicodeToCp1252(codePoint);
  if (c < 0) return;
  Mods m;
  m.alt = alt;
  emitKey(out, 0, c, m);
}

// Bytes in a UTF-8 character starting with lead; 0 for a byte that cannot start one.
size_t utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A character at p (first byte 128 or more). Returns the bytes it takes, or
// 0 when more must come.
size_t highByte(const Out &out, const uint8_t *p, size_t n, bool utf8, bool flush, bool alt) {
  if (!utf8) {
    if (p[0] >= 160) characterKey(out, p[0], alt);
    return 1;  // C1 controls: dropped
  }
  size_t len = utf8Length(p[0]);
  if (len == 0) return 1;
  size_t have = 1;
  while (have < len && have < n && (p[have] & 0xC0) == 0x80) ++have;
  if (have < len) {
    if (have == n && !flush) return 0;
    return have;  // broken: dropped
  }
  std::string_view text(reinterpret_cast<const char *>(p), len);
  size_t pos = 0;
  uint32_t c = nextUtf8(text, pos);
  if (c != 0xFFFD) characterKey(out, c, alt);
  return len;
}

Mods modifiersOf(int parameter) {
  Mods m;
  if (parameter <= 1) return m;
  int bits = parameter - 1;
  m.shift = bits & 1;
  m.alt = (bits & 2) || (bits & 8);  // Meta counts as Alt
  m.ctrl = bits & 4;
  return m;
}

// The key of a final letter: arrows, Home, End, F1-F4 (xterm), keypad.
bool letterKey(uint8_t final, uint8_t &vk, int &ch) {
  ch = -1;
  switch (final) {
    case 'A': vk = VK_UP; return true;
    case 'B': vk = VK_DOWN; return true;
    case 'C': vk = VK_RIGHT; return true;
    case 'D': vk = VK_LEFT; return true;
    case 'H': vk = VK_HOME; return true;
    case 'F': vk = VK_END; return true;
    case 'P': case 'Q': case 'R': case 'S': vk = static_cast<uint8_t>(VK_F1 + (final - 'P')); return true;
    case 'M': vk = VK_RETURN, ch = 13; return true;  // keypad Enter
    case 'j': vk = VK_MULTIPLY, ch = '*'; return true;
    case 'k': vk = VK_ADD, ch = '+'; return true;
    case 'l': vk = VK_SEPARATOR, ch = ','; return true;
    case 'm': vk = VK_SUBTRACT, ch = '-'; return true;
    case 'n': vk = VK_DECIMAL, ch = '.'; return true;
    case 'o': vk = VK_DIVIDE, ch = '/'; return true;
    default:
      if (final >= 'p' && final <= 'y') {
        vk = static_cast<uint8_t>(VK_NUMPAD0 + (final - 'p'));
        ch = '0' + (final - 'p');
        return true;
      }
      return false;
  }
}

// The key of "ESC [ n ~".
uint8_t tildeKey(int n) {
  switch (n) {
    case 1: case 7: return VK_HOME;
    case 2: return VK_INSERT;
    case 3: return VK_DELETE;
    case 4: case 8: return VK_END;
    case 5: return VK_PRIOR;
    case 6: return VK_NEXT;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(VK_F1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(VK_F1 + 5 + (n - 17));
    case 23: return VK_F11;
    case 24: return VK_F12;
    default: return 0;
  }
}

// A key given by its code point with modifiers (modifyOtherKeys, CSI u).
void codeKey(const Out &out, int code, Mods m) {
  if (code < 0) return;
  if (code >= 128) {
    if (!m.ctrl) characterKey(out, static_cast<uint32_t>(code), m.alt);
    return;
  }
  uint8_t b = static_cast<uint8_t>(code);
  if (m.ctrl && b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 96);
  else if (m.ctrl && b >= '@' && b <= '_') b = static_cast<uint8_t>(b - 64);
  byteKey(out, b, m.alt);
}

struct Parameters {
  int value[4] = {-1, -1, -1, -1};
  int count = 0;
  bool privateMarker = false;
};

Parameters readParameters(const uint8_t *p, size_t n) {
  Parameters ps;
  size_t i = 0;
  if (n > 0 && (p[0] == '?' || p[0] == '<' || p[0] == '=' || p[0] == '>')) ps.privateMarker = true, ++i;
  int at = 0;
  bool sub = false;
  for (; i < n; ++i) {
    uint8_t c = p[i];
    if (c == ';') {
      if (++at >= 4) break;
      sub = false;
    } else if (c == ':') {
      sub = true;  // sub-parameters (alternate keys) are not needed
    } else if (c >= '0' && c <= '9' && !sub) {
      int v = ps.value[at] < 0 ? 0 : ps.value[at];
      if (v < 100000) ps.value[at] = v * 10 + (c - '0');
    }
  }
  ps.count = at + 1;
  return ps;
}

int parameter(const Parameters &ps, int i, int fallback) { return ps.value[i] < 0 ? fallback : ps.value[i]; }

void emitFocus(const Out &out, bool in) {
  ConsoleEvent e;
  e.kind = in ? ConsoleEventKind::FocusIn : ConsoleEventKind::FocusOut;
  out.put(e);
}

// A complete control sequence: p[0] is '[' or 'O', final is p[n-1].
void controlSequence(const Out &out, const uint8_t *p, size_t n, bool prefixAlt) {
  const uint8_t final = p[n - 1];
  Parameters ps = readParameters(p + 1, n - 2);
  if (ps.privateMarker) return;  // replies to queries, mouse reports
  Mods m = modifiersOf(p[0] == 'O' ? parameter(ps, 0, 1) : parameter(ps, 1, 1));
  m.alt = m.alt || prefixAlt;
  uint8_t vk = 0;
  int ch = -1;
  if (p[0] == 'O') {
    if (letterKey(final, vk, ch)) emitKey(out, vk, ch, m);
    return;
  }
  switch (final) {
    case '~': case '^': case '$': case '@': {
      int first = parameter(ps, 0, 0);
      if (first == 27 && final == '~') {  // modifyOtherKeys: 27;m;code~
        Mods other = modifiersOf(parameter(ps, 1, 1));
        other.alt = other.alt || prefixAlt;
        return codeKey(out, parameter(ps, 2, -1), other);
      }
      if (final == '^' || final == '@') m.ctrl = true;
      if (final == '$' || final == '@') m.shift = true;
      vk = tildeKey(first);
      if (vk) emitKey(out, vk, -1, m);
      return;
    }
    case 'u': return codeKey(out, parameter(ps, 0, -1), m);
    case 'Z':
      m.shift = true;
      return emitKey(out, VK_TAB, 9, m);
    case 'I': case 'O':
      if (n == 2) emitFocus(out, final == 'I');
      return;
    default:
      if (final != 'M' && final < 'a' && letterKey(final, vk, ch)) emitKey(out, vk, ch, m);
      return;
  }
}

enum class Scan { Complete, Incomplete, Broken, TooLong };

// Scans a sequence starting at p[0] ('[' or 'O'); sets used to its length,
// or for a broken one to the bytes to drop.
Scan scanSequence(const uint8_t *p, size_t n, size_t &used) {
  if (p[0] == '[' && n >= 2 && p[1] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (n < 3) return Scan::Incomplete;
    used = 3;
    return Scan::Complete;
  }
  size_t i = 1;
  bool parameters = false;
  for (; i < n; ++i) {
    uint8_t c = p[i];
    if (c >= 0x30 && c <= 0x3F) {
      parameters = true;
      continue;
    }
    if (c == '$' && parameters && p[0] == '[') break;  // rxvt's Shift
    if (c >= 0x20 && c <= 0x2F && p[0] == '[') continue;
    if (c >= 0x40 && c <= 0x7E) break;
    used = i;  // a control byte or a character cuts the sequence
    return Scan::Broken;
  }
  if (i >= n) {
    if (n >= TERMINAL_KEY_PENDING - 2) {
      used = n;
      return Scan::TooLong;
    }
    return Scan::Incomplete;
  }
  used = i + 1;
  return Scan::Complete;
}

// Decodes the first key at p; returns the bytes it takes, or 0 when more
// bytes must come (never 0 when flush).
size_t decodeOne(const Out &out, const uint8_t *p, size_t n, bool utf8, bool flush, bool &discard) {
  if (p[0] >= 128) return highByte(out, p, n, utf8, flush, false);
  if (p[0] != ESC) {
    byteKey(out, p[0], false);
    return 1;
  }
  if (n == 1) {
    if (!flush) return 0;
    byteKey(out, ESC, false);
    return 1;
  }
  size_t at = 1;
  bool prefixAlt = false;
  if (p[1] == ESC) {
    // ESC ESC [ ... is Alt with a sequence (rxvt); any other ESC ESC is two Escapes.
    if (n == 2 && !flush) return 0;
    if (n == 2 || (p[2] != '[' && p[2] != 'O')) {
      byteKey(out, ESC, false);
      return 1;
    }
    at = 2;
    prefixAlt = true;
  }
  const uint8_t intro = p[at];
  if (intro == '[' || intro == 'O') {
    size_t used = 0;
    Scan scan = n - at >= 2 ? scanSequence(p + at, n - at, used) : Scan::Incomplete;
    if (scan == Scan::Incomplete) {
      if (!flush) return 0;
      // Nothing followed in time: an Escape, then the rest as typed; or Alt
      // with "[" or "O".
      if (prefixAlt) {
        byteKey(out, ESC, false);
        return 1;
      }
      if (n == 2) {
        byteKey(out, intro, true);
        return 2;
      }
      return n;
    }
    if (scan == Scan::TooLong) discard = true;
    if (scan == Scan::Complete) {
      const uint8_t *s = p + at;
      if (s[0] == '[' && used == 3 && s[1] == '[') {
        if (s[2] >= 'A' && s[2] <= 'E') {
          Mods m;
          m.alt = prefixAlt;
          emitKey(out, static_cast<uint8_t>(VK_F1 + (s[2] - 'A')), -1, m);
        }
      } else {
        controlSequence(out, s, used, prefixAlt);
      }
    }
    return at + used;
  }
  // Alt as an ESC prefix.
  if (intro >= 128) {
    size_t used = highByte(out, p + 1, n - 1, utf8, flush, true);
    return used ? used + 1 : 0;
  }
  byteKey(out, intro, true);
  return 2;
}

void drain(TerminalKeyDecoder &d, const Out &out, bool flush) {
  while (d.count > 0) {
    size_t used = decodeOne(out, d.pending, d.count, d.utf8, flush, d.discarding);
    if (used == 0) return;
    if (used > d.count) used = d.count;
    std::memmove(d.pending, d.pending + used, d.count - used);
    d.count -= used;
  }
}

}  // namespace

void terminalKeysFeed(TerminalKeyDecoder &decoder, const uint8_t *bytes, size_t n, TerminalKeySink sink,
                      void *context) {
  const Out out{sink, context};
  for (size_t i = 0; i < n; ++i) {
    if (decoder.discarding) {
      const uint8_t b = bytes[i];
      if (b >= 0x20 && b <= 0x3F) continue;
      decoder.discarding = false;
      if (b >= 0x40 && b <= 0x7E) continue;  // its final byte
    }
    if (decoder.count == TERMINAL_KEY_PENDING) drain(decoder, out, true);
    decoder.pending[decoder.count++] = bytes[i];
    drain(decoder, out, false);
  }
}

void terminalKeysTimeout(TerminalKeyDecoder &decoder, TerminalKeySink sink, void *context) {
  decoder.discarding = false;
  drain(decoder, Out{sink, context}, true);
}
