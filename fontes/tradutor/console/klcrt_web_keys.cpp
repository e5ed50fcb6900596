// klcrt web keys: the page's key events into the window's virtual keys and
// characters (the same codes as klcrt_sdl.cpp gives from SDL's).
#include "klcrt_web_keys.h"

#include "klcodepage.h"
#include "klcrt_backend.h"

namespace {

// Maps one key-position code from the page's key events to the window's virtual key.
struct NamedCode {
  std::string_view code;
  uint8_t virtualKey;
};

// Consulted only after the letter, digit, function-key and numpad rules in webVirtualKey. Several
// codes share one key: both Shift keys give VK_SHIFT, and "OSLeft" and "MetaLeft" both give
// VK_LWIN.
const NamedCode CODES[] = {
    {"Enter", VK_RETURN},        {"NumpadEnter", VK_RETURN},   {"Escape", VK_ESCAPE},
    {"Backspace", VK_BACK},      {"Tab", VK_TAB},              {"Space", VK_SPACE},
    {"Insert", VK_INSERT},       {"Delete", VK_DELETE},        {"Home", VK_HOME},
    {"End", VK_END},             {"PageUp", VK_PRIOR},         {"PageDown", VK_NEXT},
    {"ArrowLeft", VK_LEFT},      {"ArrowRight", VK_RIGHT},     {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN},      {"ShiftLeft", VK_SHIFT},      {"ShiftRight", VK_SHIFT},
    {"ControlLeft", VK_CONTROL}, {"ControlRight", VK_CONTROL}, {"AltLeft", VK_MENU},
    {"AltRight", VK_MENU},       {"MetaLeft", VK_LWIN},        {"MetaRight", VK_RWIN},
    {"OSLeft", VK_LWIN},         {"OSRight", VK_RWIN},         {"ContextMenu", VK_APPS},
    {"CapsLock", VK_CAPITAL},    {"NumLock", VK_NUMLOCK},      {"ScrollLock", VK_SCROLL},
    {"PrintScreen", VK_SNAPSHOT}, {"Pause", VK_PAUSE},         {"Cancel", VK_CANCEL},
    {"NumpadMultiply", VK_MULTIPLY}, {"NumpadAdd", VK_ADD},    {"NumpadSubtract", VK_SUBTRACT},
    {"NumpadDivide", VK_DIVIDE}, {"NumpadComma", VK_ABNT_C2},  {"Semicolon", VK_OEM_1},
    {"Equal", VK_OEM_PLUS},      {"Comma", VK_OEM_COMMA},      {"Minus", VK_OEM_MINUS},
    {"Period", VK_OEM_PERIOD},   {"Slash", VK_OEM_2},          {"Backquote", VK_OEM_3},
    {"BracketLeft", VK_OEM_4},   {"Backslash", VK_OEM_5},      {"IntlHash", VK_OEM_5},
    {"BracketRight", VK_OEM_6},  {"Quote", VK_OEM_7},          {"IntlBackslash", VK_OEM_102},
    {"IntlRo", VK_ABNT_C1},
};

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The number after a prefix ("F12", "Digit7"); -1 when the code is not one.
int numberAfter(std::string_view code, std::string_view prefix) {
  // The code must be longer than the prefix, so a bare "F" or "Digit" gives -1, not 0.
  if (code.size() <= prefix.size() || code.substr(0, prefix.size()) != prefix) return -1;
  int n = 0;
  // Any non-digit after the prefix rejects the whole code, so "NumpadEnter" gives -1 here and is
  // found in CODES instead.
  for (char c : code.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

uint8_t webVirtualKey(std::string_view code, std::string_view key, bool numLock) {
  // The typed letter wins over the key's position, and clearing bit 0x20 upper-cases it: 'q'
  // (0x71) becomes 'Q' (0x51).
  if (key.size() == 1 && asciiLetter(key[0])) return static_cast<uint8_t>(key[0] & ~0x20);
  // Without a one-letter key text, the position "KeyA".."KeyZ" gives the letter.
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<uint8_t>(code[3]);
  if (int d = numberAfter(code, "Digit"); d >= 0 && d <= 9) return static_cast<uint8_t>('0' + d);
  // "F12" gives VK_F1 + 11, while "F13" starts the second run at VK_F13.
  if (int f = numberAfter(code, "F"); f >= 1 && f <= 24)
    return static_cast<uint8_t>(f <= 12 ? VK_F1 + f - 1 : VK_F13 + f - 13);
  if (int d = numberAfter(code, "Numpad"); d >= 0 && d <= 9) {
    // With Num Lock off, a numpad digit gives the key printed under it: "Numpad7" gives
    // NAVIGATION[7], VK_HOME, and "Numpad5" gives VK_CLEAR.
    if (numLock) return static_cast<uint8_t>(VK_NUMPAD0 + d);
    static const uint8_t NAVIGATION[10] = {VK_INSERT, VK_END,  VK_DOWN, VK_NEXT, VK_LEFT,
                                           VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
    return NAVIGATION[d];
  }
  if (code == "NumpadDecimal") return numLock ? uint8_t{VK_DECIMAL} : uint8_t{VK_DELETE};
  // Ctrl+Pause is Break.
  if (code == "Pause" && key == "Cancel") return VK_CANCEL;
  for (const NamedCode &named : CODES)
    if (named.code == code) return named.virtualKey;
  // A result of 0 means no virtual key.
  return 0;
}

int webKeyChar(uint8_t virtualKey, std::string_view key, bool ctrl, bool alt) {
  const bool altGr = ctrl && alt;
  // Ctrl with Alt is taken as AltGr and may still type the layout's character.
  if (alt && !ctrl) return -1;  // Alt makes system characters
  if (!altGr) {
    char bracket = virtualKey == VK_OEM_4 ? '[' : virtualKey == VK_OEM_5 ? '\\' : virtualKey == VK_OEM_6 ? ']' : 0;
    // Unless windowsControlChar answers LAYOUT_TYPES, its answer stands. The bracket character
    // gives the OEM_4, OEM_5 and OEM_6 keys their ASCII meaning.
    int c = windowsControlChar(virtualKey, bracket, ctrl);
    if (c != LAYOUT_TYPES) return c;
  }
  // A named key ("Shift", "Dead", "ArrowUp") types nothing: one character only.
  if (key.empty()) return -1;
  size_t at = 0;
  uint32_t c = nextUtf8(key, at);
  // The key text must be exactly one character and not a control character. "Shift" decodes only
  // 'S', so at stops at 1, short of 5, and the result is -1.
  if (at != key.size() || c < 32 || c == 127) return -1;
  return unicodeToCp1252(c);
}
