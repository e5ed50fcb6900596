#include <gtest/gtest.h>

#include "klcodepage.h"

TEST(Codepage, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(Codepage, PortugueseTextAndSymbols) {
  EXPECT_EQ(utf8ToCp1252("ação é €"), "a\xE7\xE3o \xE9 \x80");
  EXPECT_EQ(cp1252ToUtf8("n\xEDvel \x93x\x94"), "nível “x”");
}

TEST(Codepage, CharactersWithoutAByteAndMalformedUtf8AreDropped) {
  EXPECT_EQ(utf8ToCp1252("a\xE2\x86\x92" "b"), "ab");                 // U+2192 has no byte
  EXPECT_EQ(utf8ToCp1252("a\xC3" "b\xE2\x82" "c\xF5\x80"), "abc");  // cut and invalid sequences
  EXPECT_EQ(utf8ToCp1252("\xC0\xAF\xED\xA0\x80"), "");              // overlong, surrogate
}

// A path inside a message never loses a character: on the Windows-1252
// screen what the code page has, "?" for what it has not; on a UTF-8
// terminal its own bytes, and \xHH for bytes that are not UTF-8.
TEST(Codepage, PathsInMessagesKeepEveryCharacter) {
  struct Case {
    const char *path, *screen, *terminal;
  } cases[] = {
      {"/a/reten\xC3\xA7\xC3\xA3o", "/a/reten\xE7\xE3o", "/a/reten\xC3\xA7\xC3\xA3o"},  // UTF-8
      {"/a/reten\xE7\xE3o", "/a/reten\xE7\xE3o", "/a/reten\\xE7\\xE3o"},                // Latin-1 bytes
      {"/a/\xD0\x96/\xE8\xAF\xAD", "/a/?/?", "/a/\xD0\x96/\xE8\xAF\xAD"},                // no byte in the code page
      {"/a/\xE2\x82\xAC", "/a/\x80", "/a/\xE2\x82\xAC"},
      {"a\nb\x1B\x81", "a?b??", "a\\x0Ab\\x1B\\x81"},                                 // controls and a hole
      {"\xEF\xBF\xBD", "?", "\xEF\xBF\xBD"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pathInMessage(c.path, PathShownOn::Screen), c.screen) << c.path;
    if (terminalTakesUtf8()) {
      EXPECT_EQ(pathInMessage(c.path, PathShownOn::Terminal), c.terminal) << c.path;
    }
  }
}
