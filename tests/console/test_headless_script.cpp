// Bad key scripts and seeds stop the game before it starts: status 2 and a
// message with the line as written (UTF-8, control bytes as \xNN).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "support/tempdir.h"

namespace {

std::filesystem::path buildTree() { return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path(); }

}  // namespace

TEST(HeadlessScript, BadLinesFoldersAndSeedsAreNamed) {
  struct Case {
    const char *name;
    std::string script;  // empty: KALEVO_INPUT names the folder itself
    const char *seed;
    std::string message;
  } cases[] = {
      {"untypable character", "key 1\ntype \xe2\x98\x83\n", "1", "line 2 is not understood: type \xe2\x98\x83\n"},
      {"NUL byte", std::string("type a\0b\n", 9), "1", "line 1 is not understood: type a\\x00b\n"},
      {"not UTF-8", "# ok\n\ntype \xe9\n", "1", "line 3 is not understood: type \\xe9\n"},
      {"a folder", "", "1", "is a folder"},
      {"seed not a number", "key Escape\n", "12abc", "KALEVO_SEED must be a whole number"},
      {"seed too large", "key Escape\n", "99999999999999999999", "KALEVO_SEED"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    std::string input = c.script.empty() ? dir.path.string() : dir.write("keys.txt", c.script);
    std::string cmd = "KALEVO_DISPLAY=headless KALEVO_AUDIO=null KALEVO_SYSDIR=" + (buildTree() / "etc").string() +
                      " KALEVO_INPUT=" + input + " KALEVO_SEED=" + c.seed + " " +
                      (buildTree() / "bin" / "retenza").string() + " >/dev/null 2>" + dir.file("err.txt");
    int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << c.name << ": " << raw;
    EXPECT_NE(dir.read("err.txt").find(c.message), std::string::npos) << c.name << ": " << dir.read("err.txt");
  }
}
