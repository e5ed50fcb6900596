// The page's key events (DOM code and key) give the virtual keys and
// characters the SDL window gives for the same keys.
#include <gtest/gtest.h>

#include "klcrt_backend.h"
#include "klcrt_web_keys.h"

namespace {

struct KeyCase {
  const char *code, *key;
  bool numLock;
  int virtualKey;
};

TEST(WebKeys, VirtualKeys) {
  const KeyCase cases[] = {
      {"KeyA", "a", false, 'A'},
      {"KeyQ", "a", false, 'A'},           // AZERTY: letters follow the layout
      {"KeyA", "\xc3\xa7", false, 'A'},    // a non-ASCII letter: the physical key
      {"Digit1", "!", false, '1'},
      {"Digit0", "\xc3\xa0", false, '0'},  // AZERTY's top row is still the digits
      {"F1", "F1", false, VK_F1},
      {"F10", "F10", false, VK_F10},
      {"F12", "F12", false, VK_F12},
      {"Enter", "Enter", false, VK_RETURN},
      {"NumpadEnter", "Enter", false, VK_RETURN},
      {"Escape", "Escape", false, VK_ESCAPE},
      {"Backspace", "Backspace", false, VK_BACK},
      {"Space", " ", false, VK_SPACE},
      {"ArrowLeft", "ArrowLeft", false, VK_LEFT},
      {"ArrowDown", "ArrowDown", false, VK_DOWN},
      {"PageUp", "PageUp", false, VK_PRIOR},
      {"Numpad8", "8", true, 104},            // VK_NUMPAD8
      {"Numpad8", "ArrowUp", false, VK_UP},   // without Num Lock: navigation
      {"Numpad0", "Insert", false, VK_INSERT},
      {"NumpadDecimal", "Delete", false, VK_DELETE},
      {"ShiftLeft", "Shift", false, VK_SHIFT},
      {"Pause", "Cancel", false, VK_CANCEL},  // Ctrl+Pause is Break
      {"BracketLeft", "\xc2\xb4", false, 219},
      {"Unidentified", "Unidentified", false, 0},
  };
  for (const KeyCase &c : cases)
    EXPECT_EQ(webVirtualKey(c.code, c.key, c.numLock), c.virtualKey) << c.code << " " << c.key;
}

struct CharCase {
  int virtualKey;
  const char *key;
  bool ctrl, alt;
  int character;
};

TEST(WebKeys, Characters) {
  const CharCase cases[] = {
      {'A', "a", false, false, 'a'},
      {'A', "A", false, false, 'A'},
      {'A', "a", true, false, 1},             // Ctrl+A
      {'A', "a", false, true, -1},            // Alt alone types nothing
      {VK_RETURN, "Enter", false, false, 13},
      {VK_BACK, "Backspace", false, false, 8},
      {VK_ESCAPE, "Escape", false, false, 27},
      {VK_TAB, "Tab", false, false, 9},
      {VK_TAB, "Tab", true, false, -1},
      {VK_OEM_4, "[", true, false, 27},       // Ctrl with the keys of [ \ ]
      {VK_OEM_5, "\\", true, false, 28},
      {VK_OEM_6, "]", true, false, 29},
      {VK_OEM_1, ";", true, false, -1},
      {VK_OEM_4, "[", false, false, '['},
      {VK_SPACE, " ", false, false, ' '},
      {'C', "\xc3\xa7", false, false, 0xE7},  // cedilla, Windows-1252
      {'E', "\xe2\x82\xac", true, true, 0x80},  // AltGr+E: the euro sign
      {VK_SHIFT, "Shift", false, false, -1},
      {186, "Dead", false, false, -1},        // a dead key waits for the next
      {'1', "\xe2\x86\x90", false, false, -1},  // not in Windows-1252
  };
  for (const CharCase &c : cases)
    EXPECT_EQ(webKeyChar(static_cast<uint8_t>(c.virtualKey), c.key, c.ctrl, c.alt), c.character) << c.key;
}

}  // namespace
