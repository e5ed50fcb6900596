// Bad key scripts and seeds stop the game before it starts: status 2 and a
// message with the line as written (UTF-8, control bytes as \xNN).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "support/tempdir.h"

namespace {

std::filesystem::path buildTree() { return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path(); }

}  // namespace

TEST(HeadlessScript, BadLinesFoldersAndSeedsAreNamed) {
  // What KALEVO_INPUT names besides a file with the script's text.
  enum Input { SCRIPT, FOLDER, FIFO, ZERO, HUGE };
  struct Case {
    const char *name;
    Input input;
    std::string script;
    const char *seed;
    std::string message;
  } cases[] = {
      {"untypable character", SCRIPT, "key 1\ntype \xe2\x98\x83\n", "1", "line 2 is not understood: type \xe2\x98\x83\n"},
      {"NUL byte", SCRIPT, std::string("type a\0b\n", 9), "1", "line 1 is not understood: type a\\x00b\n"},
      {"not UTF-8", SCRIPT, "# ok\n\ntype \xe9\n", "1", "line 3 is not understood: type \\xe9\n"},
      {"last line without its end", SCRIPT, "key 1\r\nkey nada", "1", "line 2 is not understood: key nada\n"},
      {"a folder", FOLDER, "", "1", "is a folder"},
      // Endless or never-ending input is refused before it is read.
      {"a device", ZERO, "", "1", "/dev/zero: is not a regular file"},
      {"a FIFO", FIFO, "", "1", "keys.fifo: is not a regular file"},
      {"a file too large", HUGE, "key Escape\n", "1", "keys.txt: is larger than 1048576 bytes"},
      {"seed not a number", SCRIPT, "key Escape\n", "12abc", "KALEVO_SEED must be a whole number"},
      {"seed too large", SCRIPT, "key Escape\n", "99999999999999999999", "KALEVO_SEED"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::string input = dir.path.string();
    if (c.input == SCRIPT || c.input == HUGE) input = dir.write("keys.txt", c.script);
    if (c.input == HUGE) std::filesystem::resize_file(input, 1ull << 31);  // sparse: nothing to read
    if (c.input == ZERO) input = "/dev/zero";
    if (c.input == FIFO) {
      input = dir.file("keys.fifo");
      ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    }
    // timeout: a FIFO waited on would hang the test.
    std::string cmd = "KALEVO_DISPLAY=headless KALEVO_AUDIO=null KALEVO_SYSDIR=" + (buildTree() / "etc").string() +
                      " KALEVO_INPUT=" + input + " KALEVO_SEED=" + c.seed + " timeout 20 " +
                      (buildTree() / "bin" / "retenza").string() + " >/dev/null 2>" + dir.file("err.txt");
    int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << c.name << ": " << raw;
    EXPECT_NE(dir.read("err.txt").find(c.message), std::string::npos) << c.name << ": " << dir.read("err.txt");
  }
}
