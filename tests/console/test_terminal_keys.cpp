// The terminal's key bytes, as xterm, the Linux console, rxvt and tmux send
// them, through the decoder and the console's key handlers to the codes the
// game reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klcrt_internal.h"
#include "klcrt_terminal_keys.h"

namespace {

// Matches the decoder's event sink; context is the vector decode passes, so events are kept in the
// order they are emitted.
void collect(const ConsoleEvent &event, void *context) {
  static_cast<std::vector<ConsoleEvent> *>(context)->push_back(event);
}

// Each chunk is one read; the escape timeout passes after the last when asked.
std::vector<ConsoleEvent> decode(const std::vector<std::string> &chunks, bool timeout, bool utf8 = true) {
  // A fresh decoder per call means no half-read sequence carries over from an earlier case; with
  // utf8 false each byte is taken as one code-page character, so 0xE9 stays 0xE9.
  TerminalKeyDecoder decoder;
  decoder.utf8 = utf8;
  std::vector<ConsoleEvent> events;
  for (const std::string &chunk : chunks)
    terminalKeysFeed(decoder, reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), collect, &events);
  // Without the timeout a trailing lone ESC or unfinished sequence stays buffered and yields
  // nothing, which "escape waits for the timeout" expects.
  if (timeout) terminalKeysTimeout(decoder, collect, &events);
  return events;
}

// The codes the key queue holds after the events, break check on.
std::vector<int> queued(const std::vector<ConsoleEvent> &events) {
  // The global console state is reset first (empty queue, braille mode off, break check on), so
  // each case starts alike; other event kinds such as Close reach no handler.
  console.queueCount = 0;
  console.brailleMode = 0;
  console.breakCheck = true;
  for (const ConsoleEvent &e : events) {
    switch (e.kind) {
      case ConsoleEventKind::KeyDown:
      case ConsoleEventKind::SysKeyDown: handleKeyDownEvent(e); break;
      case ConsoleEventKind::KeyUp: handleKeyUpEvent(e); break;
      case ConsoleEventKind::Char: handleCharEvent(e); break;
      default: break;
    }
  }
  // A special key sits in the queue as 0 followed by a scan code, so cursor up reads 0, 72.
  return std::vector<int>(console.queue, console.queue + console.queueCount);
}

// One decoding scenario: the reads, whether the escape timeout passes after them, and the codes
// the queue must then hold.
struct Case {
  const char *name;
  std::vector<std::string> chunks;
  bool timeout;
  std::vector<int> codes;
};

// Both table tests walk these cases; characters queue their code-page value (the euro sign gives
// 0x80) and special keys queue 0 and a scan code, F1 giving 0, 59 and F12 giving 0, 70; system
// keys such as F10 and Alt+letter queue nothing.
const Case CASES[] = {
    {"letter", {"a"}, false, {97}},
    {"capital", {"A"}, false, {65}},
    {"enter", {"\r"}, false, {13}},
    {"backspace sends DEL", {"\x7f"}, false, {8}},
    {"ctrl+backspace sends BS", {"\x08"}, false, {127}},
    {"ctrl+letter", {"\x01"}, false, {1}},
    {"ctrl+J", {"\n"}, false, {10}},
    {"tab", {"\t"}, false, {9}},
    {"UTF-8 letter", {"\xc3\xa9"}, false, {0xE9}},
    {"UTF-8 split across reads", {"\xc3", "\xa7"}, false, {0xE7}},
    {"euro sign", {"\xe2\x82\xac"}, false, {0x80}},
    {"no code page byte", {"\xe2\x88\x9e" "a"}, false, {97}},
    {"lone escape after the timeout", {"\x1b"}, true, {27}},
    {"escape waits for the timeout", {"\x1b"}, false, {}},
    {"two escapes", {"\x1b\x1b"}, true, {27, 27}},
    {"xterm up", {"\x1b[A"}, false, {0, 72}},
    {"application cursor up", {"\x1bOA"}, false, {0, 72}},
    {"xterm ctrl+right", {"\x1b[1;5C"}, false, {0, 116}},
    {"xterm alt+left", {"\x1b[1;3D"}, false, {0, 75}},
    {"xterm home", {"\x1b[H"}, false, {0, 71}},
    {"application end", {"\x1bOF"}, false, {0, 79}},
    {"tmux and Linux home", {"\x1b[1~"}, false, {0, 71}},
    {"tmux and Linux end", {"\x1b[4~"}, false, {0, 79}},
    {"rxvt home", {"\x1b[7~"}, false, {0, 71}},
    {"insert", {"\x1b[2~"}, false, {0, 82}},
    {"shift+insert", {"\x1b[2;2~"}, false, {0, 254}},
    {"rxvt shift+insert", {"\x1b[2$"}, false, {0, 254}},
    {"ctrl+insert", {"\x1b[2;5~"}, false, {0, 255}},
    {"delete", {"\x1b[3~"}, false, {0, 83}},
    {"page up", {"\x1b[5~"}, false, {0, 73}},
    {"ctrl+page down", {"\x1b[6;5~"}, false, {0, 118}},
    {"xterm F1", {"\x1bOP"}, false, {0, 59}},
    {"xterm F4", {"\x1bOS"}, false, {0, 62}},
    {"xterm ctrl+F1", {"\x1b[1;5P"}, false, {0, 94}},
    {"xterm shift+F1", {"\x1b[1;2P"}, false, {0, 59}},
    {"old xterm ctrl+F1", {"\x1bO5P"}, false, {0, 94}},
    {"Linux F1", {"\x1b[[A"}, false, {0, 59}},
    {"Linux F5", {"\x1b[[E"}, false, {0, 63}},
    {"rxvt F1", {"\x1b[11~"}, false, {0, 59}},
    {"F5", {"\x1b[15~"}, false, {0, 63}},
    {"F6", {"\x1b[17~"}, false, {0, 64}},
    {"F9", {"\x1b[20~"}, false, {0, 67}},
    {"F10 is a system key", {"\x1b[21~"}, false, {}},
    {"F11", {"\x1b[23~"}, false, {0, 69}},
    {"F12", {"\x1b[24~"}, false, {0, 70}},
    {"ctrl+F12", {"\x1b[24;5~"}, false, {0, 105}},
    {"rxvt ctrl+F5", {"\x1b[15^"}, false, {0, 98}},
    {"alt+letter is a system key", {"\x1bx"}, false, {}},
    {"ctrl+alt+letter", {"\x1b\x01"}, false, {0, 30}},
    {"rxvt alt+left", {"\x1b\x1b[D"}, false, {0, 75}},
    {"sequence split after ESC [", {"\x1b[", "A"}, false, {0, 72}},
    {"sequence split three ways", {"\x1b", "[1;5", "C"}, false, {0, 116}},
    {"ESC [ alone is alt+[", {"\x1b["}, true, {}},
    {"unknown sequence is dropped", {"\x1b[99zb"}, false, {98}},
    {"terminal reply is dropped", {"\x1b[?1;2ca"}, false, {97}},
    {"focus report", {"\x1b[I"}, false, {}},
    {"control byte cuts a sequence", {"\x1b[1\x01"}, false, {1}},
    {"CSI u ctrl+a", {"\x1b[97;5u"}, false, {1}},
    {"modifyOtherKeys ctrl+a", {"\x1b[27;5;97~"}, false, {1}},
    {"keypad enter", {"\x1bOM"}, false, {13}},
    {"shift+tab", {"\x1b[Z"}, false, {9}},
    {"keys after one another", {"ab\x1b[Bc"}, false, {97, 98, 0, 80, 99}},
};

TEST(TerminalKeys, SequencesBecomeTheGamesCodes) {
  // Each case goes through a fresh decoder and then the key handlers; the case name marks any
  // failing comparison.
  for (const Case &c : CASES) EXPECT_EQ(queued(decode(c.chunks, c.timeout)), c.codes) << c.name;
}

// A terminal never tells a release: each key-down has its key-up at once.
TEST(TerminalKeys, EveryKeyDownIsFollowedByItsKeyUp) {
  for (const Case &c : CASES) {
    std::vector<ConsoleEvent> events = decode(c.chunks, c.timeout);
    for (size_t i = 0; i < events.size(); ++i) {
      // At most one Char may stand between a key-down and its key-up, and the key-up must carry
      // the same code.
      if (events[i].kind != ConsoleEventKind::KeyDown && events[i].kind != ConsoleEventKind::SysKeyDown) continue;
      size_t j = i + 1;
      if (j < events.size() && events[j].kind == ConsoleEventKind::Char) ++j;
      ASSERT_LT(j, events.size()) << c.name;
      EXPECT_EQ(events[j].kind, ConsoleEventKind::KeyUp) << c.name;
      EXPECT_EQ(events[j].code, events[i].code) << c.name;
    }
  }
}

TEST(TerminalKeys, CtrlCIsTheBreakKeyAndAltF4Closes) {
  // The single byte 3 (Ctrl+C) must come out first as a Cancel key-down.
  std::vector<ConsoleEvent> events = decode({"\x03"}, false);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, ConsoleEventKind::KeyDown);
  EXPECT_EQ(events[0].code, VK_CANCEL);

  // Both Alt+F4 forms, the modifier 3 parameter of CSI S and ESC before the application F4, give
  // exactly three events: an Alt system key-down of F4, one event not checked here, and Close.
  for (const char *altF4 : {"\x1b[1;3S", "\x1b\x1bOS"}) {
    events = decode({altF4}, false);
    ASSERT_EQ(events.size(), 3u) << altF4;
    EXPECT_EQ(events[0].kind, ConsoleEventKind::SysKeyDown);
    EXPECT_EQ(events[0].code, VK_F1 + 3);
    EXPECT_TRUE(events[0].alt);
    EXPECT_EQ(events[2].kind, ConsoleEventKind::Close);
  }
}

TEST(TerminalKeys, AltLetterIsASystemKeyWithoutCharacter) {
  // ESC q must give just two events: an Alt system key-down of Q and its key-up, with no character
  // between them.
  std::vector<ConsoleEvent> events = decode({"\x1bq"}, false);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, ConsoleEventKind::SysKeyDown);
  EXPECT_EQ(events[0].code, 'Q');
  EXPECT_TRUE(events[0].alt);
  EXPECT_EQ(events[1].kind, ConsoleEventKind::KeyUp);
}

TEST(TerminalKeys, EightBitLocaleAndBrokenBytes) {
  EXPECT_EQ(queued(decode({"\xe9"}, false, false)), std::vector<int>{0xE9});
  // In UTF-8 a lone lead byte is dropped, and does not eat the next key.
  EXPECT_EQ(queued(decode({"\xc3", "a"}, false)), std::vector<int>{97});
  // A lone lead byte gives nothing even after the timeout.
  EXPECT_EQ(queued(decode({"\xc3"}, true)), std::vector<int>{});
  // An over-long sequence is dropped to its final byte; what follows counts.
  std::string endless = "\x1b[" + std::string(60, '1') + "~b";
  EXPECT_EQ(queued(decode({endless}, false)), std::vector<int>{98});
}

}  // namespace
