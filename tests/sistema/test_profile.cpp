/*
 * Checks the INI reader: section and key names match without case, values are trimmed and cut to
 * the caller's buffer, and a bare file name is looked up in the system directory under a per-user
 * file, key by key. Unreadable, broken, missing and non-regular files all give the caller's
 * default. The tests point the system and user directories at TempDir folders through ScopedEnv
 * variables, so each case sees only the files it wrote. The unreadable-file test runs in a forked
 * child that drops root's file-reading capabilities, since root could otherwise read a mode-0
 * file.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "klprofile.h"
#include "support/tempdir.h"

namespace {

// Takes from this process the capabilities that let root read any file.
bool dropFileReadingPrivilege() {
  // A process that is not root cannot bypass file permissions, so there is nothing to drop.
  if (geteuid() != 0) return true;
  // Version 3 of the interface uses two 32-bit data words, hence the array of two; pid 0 means
  // this process.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2];
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // cap / 32 picks the word and cap % 32 the bit; only the effective set is cleared.
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

TEST(Profile, NamesMatchWithoutCaseAndValuesAreTrimmed) {
  TempDir dir;
  std::string ini = dir.write("a.ini",
                              "; comment\r\n[Video]\r\n  CorLetra =  14  \r\nFONTE=\"Lucida Console\"\r\n"
                              "[other]\r\nCORLETRA=3\r\n");
  // "[Video]" matches "VIDEO", and "  CorLetra =  14  " gives "14". The same key in another
  // section is kept apart, and the quotes around FONTE's value are removed.
  EXPECT_EQ(profileString("VIDEO", "corletra", "x", ini.c_str()), "14");
  EXPECT_EQ(profileString("video", "FONTE", "x", ini.c_str()), "Lucida Console");
  EXPECT_EQ(profileString("OTHER", "CORLETRA", "x", ini.c_str()), "3");
  EXPECT_EQ(profileString("VIDEO", "MISSING", "dflt", ini.c_str()), "dflt");
  EXPECT_EQ(profileString("NOSECTION", "CORLETRA", "dflt", ini.c_str()), "dflt");
}

TEST(Profile, PresentButEmptyIsNotTheDefault) {
  TempDir dir;
  std::string ini = dir.write("a.ini", "[VIDEO]\nCORLETRA=\n");
  // A default of "\x01" cannot be confused with the empty value that the present key must return.
  EXPECT_EQ(profileString("VIDEO", "CORLETRA", "\x01", ini.c_str()), "");
  EXPECT_EQ(profileString("VIDEO", "CORFUNDO", "\x01", ini.c_str()), "\x01");
}

TEST(Profile, ValuesAreCutToTheBuffer) {
  TempDir dir;
  std::string ini = dir.write("a.ini", "[S]\nK=" + std::string(100000, 'v') + "\n");
  // Only 254 characters of the 100000-character value come back.
  EXPECT_EQ(profileString("S", "K", "", ini.c_str()), std::string(254, 'v'));
  char small[4];
  // A four-byte buffer takes three characters plus the terminating NUL, and the call returns the
  // count copied.
  EXPECT_EQ(getProfileString("S", "K", "", small, sizeof small, ini.c_str()), 3u);
  EXPECT_STREQ(small, "vvv");
}

TEST(Profile, BareNameIsLookedUpInTheSystemDirectory) {
  TempDir dir;
  dir.write("KALEVO.INI", "[TRADUTOR]\nDIRLETRAS=/x/letras\n");
  ScopedEnv sysdir("KALEVO_SYSDIR", dir.path.string() + "/");
  // The trailing slash given in the variable is dropped.
  EXPECT_EQ(systemDirectory(), dir.path.string());
  EXPECT_EQ(profileString("TRADUTOR", "DIRLETRAS", "", "KALEVO.INI"), "/x/letras");
}

TEST(Profile, UserFolderFromXdgConfigHomeElseHome) {
  // An absolute XDG_CONFIG_HOME wins, with its trailing slash dropped. A relative or empty one
  // falls back to HOME/.config, and a missing or relative HOME gives an empty folder.
  struct Case {
    const char *xdg, *home;  // nullptr: unset
    const char *expected;
  } cases[] = {
      {"/x/cfg", "/home/ana", "/x/cfg/kalevo"},
      {"/x/cfg/", nullptr, "/x/cfg/kalevo"},
      {"relative", "/home/ana", "/home/ana/.config/kalevo"},  // not absolute: ignored
      {"", "/home/ana/", "/home/ana/.config/kalevo"},
      {nullptr, "/", "/.config/kalevo"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case &c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg ? c.xdg : "");
    ScopedEnv home("HOME", c.home ? c.home : "");
    // The variable is set first so that ScopedEnv restores it at the end of the scope; unsetenv
    // then models an unset variable.
    if (!c.xdg) unsetenv("XDG_CONFIG_HOME");
    if (!c.home) unsetenv("HOME");
    EXPECT_EQ(userDirectory(), c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

// A bare name: each key from the user's file, else the system's, else (for
// KALEVO.INI) the shipped defaults, else the caller's.
TEST(Profile, UserFileOverridesTheSystemFileKeyByKey) {
  TempDir sys, config;
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
  const std::string systemIni = "[SERVFALA]\nTOM=2\nVOZ=3\n";
  const std::string userIni = "[servfala]\ntom=-4\n";
  struct Case {
    bool system, user;
    const char *tom, *voz, *difones;
  } cases[] = {
      {false, false, "dflt", "dflt", "KLVOZ"},
      {true, false, "2", "3", "KLVOZ"},
      {false, true, "-4", "dflt", "KLVOZ"},
      {true, true, "-4", "3", "KLVOZ"},
  };
  for (const Case &c : cases) {
    // Both files are removed before each case so earlier rows do not leak into it. Removing a file
    // that does not exist just returns false.
    std::filesystem::remove(sys.file("KALEVO.INI"));
    std::filesystem::remove(config.file("kalevo/KALEVO.INI"));
    if (c.system) sys.write("KALEVO.INI", systemIni);
    if (c.user) config.write("kalevo/KALEVO.INI", userIni);
    std::string what = std::string(c.system ? "system " : "") + (c.user ? "user" : "");
    EXPECT_EQ(profileString("SERVFALA", "TOM", "dflt", "KALEVO.INI"), c.tom) << what;
    EXPECT_EQ(profileString("SERVFALA", "VOZ", "dflt", "KALEVO.INI"), c.voz) << what;
    // DIFONES3 is in neither file, so every case gets the shipped default.
    EXPECT_EQ(profileString("SINTETIZADOR", "DIFONES3", "dflt", "KALEVO.INI"), c.difones) << what;
    // Other bare names layer the same way, with no defaults of their own.
    if (c.system) sys.write("OUTRO.INI", systemIni);
    // With no file of its own in the user folder, OUTRO.INI gives the system value or the caller's
    // default.
    EXPECT_EQ(profileString("SERVFALA", "TOM", "dflt", "OUTRO.INI"), c.system ? "2" : "dflt") << what;
    std::filesystem::remove(sys.file("OUTRO.INI"));
  }
  // A path is read as it is, without the user's file over it.
  config.write("kalevo/KALEVO.INI", userIni);
  sys.write("KALEVO.INI", systemIni);
  // A full path reads that file alone, so TOM is 2 even though the user's file says -4.
  EXPECT_EQ(profileString("SERVFALA", "TOM", "dflt", sys.file("KALEVO.INI").c_str()), "2");
}

// A key present with an empty value is present: it hides the system's and
// the shipped value.
TEST(Profile, EmptyValueHidesTheLowerFiles) {
  TempDir sys, config;
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
  sys.write("KALEVO.INI", "[SINTETIZADOR]\nDIFONES2=\nDIFONES3=SYS\n");
  config.write("kalevo/KALEVO.INI", "[SINTETIZADOR]\nDIFONES3=\n");
  std::string value = "x";
  // The user's empty DIFONES3 hides the system's SYS, so the key is found with an empty value.
  EXPECT_TRUE(findProfileString("SINTETIZADOR", "DIFONES3", "KALEVO.INI", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(profileString("SINTETIZADOR", "DIFONES2", "dflt", "KALEVO.INI"), "");
  // DIFONES1 is in no file, so the shipped default applies; DIFONES2 is empty in the system file,
  // so it does not.
  EXPECT_EQ(profileString("SINTETIZADOR", "DIFONES1", "dflt", "KALEVO.INI"), "KLVOZ");
  EXPECT_FALSE(findProfileString("SINTETIZADOR", "NADA", "KALEVO.INI", value));
}

// A file that exists but may not be read is named once on stderr, and its
// keys come from the next file down. Root reads any file, so the child drops
// the capabilities that let it.
TEST(Profile, UnreadableFileIsNamedOnce) {
  TempDir sys, config;
  sys.write("KALEVO.INI", "[SERVFALA]\nTOM=2\n");
  std::string user = config.write("kalevo/KALEVO.INI", "[SERVFALA]\nTOM=-4\n");
  std::string locked = sys.write("locked.ini", "[S]\nK=1\n");
  ASSERT_EQ(chmod(user.c_str(), 0), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  std::string err = sys.file("err.txt");
  // EXPECT_EXIT runs the block in a child process. Exit codes 10 to 12 tell which step failed.
  // Each lookup is done twice, so a message printed on every read would show up twice in the file
  // the parent reads afterwards.
  EXPECT_EXIT(
      {
        if (!dropFileReadingPrivilege() || !std::freopen(err.c_str(), "w", stderr)) std::_Exit(10);
        setenv("KALEVO_SYSDIR", sys.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
        for (int i = 0; i < 2; ++i) {
          if (profileString("SERVFALA", "TOM", "d", "KALEVO.INI") != "2") std::_Exit(11);
          if (profileString("S", "K", "d", locked.c_str()) != "d") std::_Exit(12);
        }
        std::fflush(stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::string said = sys.read("err.txt");
  // Searching again from one past the first match must find nothing, so each path is named exactly
  // once.
  for (const std::string &path : {user, locked}) {
    std::string line = path + " cannot be read (Permission denied): its settings are not used.\n";
    size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
  }
}

TEST(Profile, BrokenFilesGiveTheDefault) {
  TempDir dir;
  std::string noSections = dir.write("nosec.ini", "K=1\nL=2\n");
  // An explicit length of 14 keeps the embedded NUL and the bytes after it.
  std::string garbage = dir.write("garbage.ini", std::string("\0\xff[\n=\n]]]=\r\r\x80", 14));
  std::filesystem::create_directory(dir.file("folder.ini"));
  for (const std::string &file : {noSections, garbage, dir.file("folder.ini"), dir.file("absent.ini")})
    EXPECT_EQ(profileString("S", "K", "d", file.c_str()), "d") << file;
}

// A FIFO (or folder) named as the INI file is never waited on: the default,
// and its path on stderr.
TEST(Profile, FifoIsTakenAsMissing) {
  TempDir dir;
  // Opening a FIFO for reading blocks until a writer appears, so the reader must return the
  // default without waiting for one.
  ASSERT_EQ(mkfifo(dir.file("k.ini").c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(profileString("S", "K", "d", dir.file("k.ini").c_str()), "d");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(dir.file("k.ini") + " is a FIFO"), std::string::npos);
  OpenFailure why;
  // A folder gives nullptr with NotRegular.
  EXPECT_EQ(openRegularFile(dir.path.string(), &why), nullptr);
  EXPECT_EQ(why, OpenFailure::NotRegular);
}

TEST(Profile, WholeFilesAreReadOnlyWhenRegularAndWithinTheLimit) {
  TempDir dir;
  std::string small = dir.write("small", "abc");
  std::string big = dir.write("big", std::string(100, 'x'));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    size_t limit;
    OpenFailure why;
    std::string text;
  } cases[] = {
      {small, 3, OpenFailure::None, "abc"},
      {big, 99, OpenFailure::TooLarge, ""},
      {dir.file("fifo"), 1000, OpenFailure::NotRegular, ""},  // must not block
      {"/dev/zero", 1000, OpenFailure::NotRegular, ""},
      {dir.path.string(), 1000, OpenFailure::NotRegular, ""},
      {dir.file("none"), 1000, OpenFailure::Missing, ""},
  };
  for (const Case &c : cases) {
    // Starting as "stale" proves that a failed read clears the output.
    std::string text = "stale";
    OpenFailure why = OpenFailure::None;
    EXPECT_EQ(readRegularFile(c.path, c.limit, text, &why), c.why == OpenFailure::None) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
}
