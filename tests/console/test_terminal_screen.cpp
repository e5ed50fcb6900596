// What the terminal display sends to the terminal: only the cells that
// changed, the terminal's own scrolling for a scrolled screen, colours as
// SGR, characters as UTF-8. The display runs on a pseudo-terminal, whose
// other end is read here.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "klcrt.h"

namespace {

int master = -1;

// Standard input and output on an 80 x 25 pseudo-terminal, the terminal
// display chosen, the screen drawn.
void openTerminal() {
  if (master >= 0) return;  // one display a process: the tests share it
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  // The test's own report keeps going where it went.
  std::fflush(stdout);
  FILE *report = ::fdopen(::dup(STDOUT_FILENO), "w");
  ASSERT_NE(report, nullptr);
  stdout = report;
  ::dup2(slave, STDIN_FILENO);
  ::dup2(slave, STDOUT_FILENO);
  ::close(slave);
  setenv("KALEVO_DISPLAY", "terminal", 1);
  setenv("KALEVO_AUDIO", "null", 1);
  setenv("KALEVO_SYSDIR", "/nonexistent-kalevo-test-dir", 1);
  ASSERT_TRUE(selectConsoleBackend());
}

// What the terminal was sent since the last call.
std::string sent() {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return bytes;
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

TEST(TerminalScreen, SendsOnlyWhatChangedAndScrollsWithTheTerminal) {
  openTerminal();
  writeText("ab", 2);
  std::string first = sent();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "the terminal is cleared at the start";
  EXPECT_GE(first.size(), 80u * 25u) << "the first screen is drawn whole";

  // The cursor is already in place and the colours are set: one byte.
  writeChar('c');
  EXPECT_EQ(sent(), "c");
  // Windows-1252 at the edge becomes UTF-8.
  writeChar(0xE7);
  EXPECT_EQ(sent(), "\xc3\xa7");
  // Another background: its SGR, then the character (blue is 44 in the
  // terminal's order, 1 in the PC's).
  setTextBackground(1);
  writeChar('d');
  EXPECT_EQ(sent(), "\x1b[44md");
  setTextBackground(0);

  // Rows with text down to the bottom, then one more line: the terminal
  // scrolls by a line feed instead of being sent 25 rows again.
  for (int row = 1; row < 25; ++row) {
    std::string line = "\r\nrow " + std::to_string(row);
    writeText(line.data(), line.size());
  }
  sent();
  writeText("\r\nlast", 6);
  std::string scroll = sent();
  EXPECT_NE(scroll.find('\n'), std::string::npos);
  EXPECT_NE(scroll.find("last"), std::string::npos);
  EXPECT_EQ(scroll.find("row"), std::string::npos) << "rows were sent again";
  EXPECT_LT(scroll.size(), 40u);

  // Backspace blanks the cell to its left: the blank, no screen.
  writeChar(8);
  std::string erased = sent();
  EXPECT_NE(erased.find(' '), std::string::npos);
  EXPECT_LT(erased.size(), 16u);
}

TEST(TerminalScreen, CursorShowsOnlyWhileAKeyIsAwaitedAndTheBellRings) {
  openTerminal();
  writeText("x", 1);
  sent();
  // Typed before the wait: taken at once, the cursor stays hidden.
  ASSERT_EQ(::write(master, "k", 1), 1);
  EXPECT_EQ(readKey(), 'k');
  ASSERT_EQ(::write(master, "\x1b[A", 3), 3);
  EXPECT_EQ(readKey(), 0);
  EXPECT_EQ(readKey(), 72);
  EXPECT_EQ(sent(), "");
  // Typed during the wait: the cursor shows, then hides again. The key goes
  // once the cursor shows, however slow the machine (10 s: it never did).
  std::string beforeKey;
  std::thread typist([&beforeKey] {
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (beforeKey.find("\x1b[?25h") == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      beforeKey.append(buffer, static_cast<size_t>(got));
    }
    ASSERT_EQ(::write(master, "q", 1), 1);
  });
  EXPECT_EQ(readKey(), 'q');
  typist.join();
  std::string around = beforeKey + sent();
  size_t shown = around.find("\x1b[?25h"), hidden = around.find("\x1b[?25l");
  ASSERT_NE(shown, std::string::npos);
  ASSERT_NE(hidden, std::string::npos);
  EXPECT_LT(shown, hidden);
  writeChar(7);
  EXPECT_EQ(sent(), "\a");
}

}  // namespace
