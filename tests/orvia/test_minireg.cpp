// The registry file that stands in for the Windows registry.
#include <gtest/gtest.h>

#include <string>

#include "minireg.h"
#include "support/tempdir.h"

namespace {

// The text after the last backslash names the value; here it is empty, so the lookup asks for the
// key's default value, written @ in the file.
const char *const BR4 = "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\";

// One lookup: the file's text, the path asked for, and whether a string should come back and
// which.
struct Case {
  const char *what;
  std::string file;
  const char *path;
  bool found;
  const char *text;
};

TEST(RegistryFile, FindsStringValuesAsAnExportedRegistryHasThem) {
  const std::string header = "REGEDIT4\r\n\r\n";
  const std::string br4 = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\BR4]\r\n";
  // Each case either yields the decoded string or fails. The failures include a non-string type, a
  // key under another root or deleted with [-...], a missing header, or a malformed line.
  const Case cases[] = {
      {"default value", header + br4 + "@=\"c:\\\\voz\\\\br4\"\r\n", BR4, true, "c:\\voz\\br4"},
      {"names without regard to case", "REGEDIT4\n[hkey_local_machine\\software\\tcts\\MBROLA\\Databases\\br4]\n@=\"x\"\n",
       "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\", true, "x"},
      {"named value, any case", header + br4 + "\"Path\"=\"/v/br4\"\r\n", "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\pATH",
       true, "/v/br4"},
      {"escaped quote", header + br4 + "@=\"a\\\"b\"\n", BR4, true, "a\"b"},
      {"empty string", header + br4 + "@=\"\"\n", BR4, true, ""},
      {"the last of two wins", header + br4 + "@=\"one\"\n" + br4 + "@=\"two\"\n", BR4, true, "two"},
      {"version 5 header, BOM", "\xef\xbb\xbfWindows Registry Editor Version 5.00\n" + br4 + "@=\"v\"\n", BR4, true, "v"},
      {"not a string", header + br4 + "@=dword:00000001\n", BR4, false, ""},
      {"hex value over lines", header + br4 + "@=hex:01,02,\\\n  03\n\"B\"=\"b\"\n", "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\B",
       true, "b"},
      {"other key", header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\BR1]\n@=\"x\"\n", BR4, false, ""},
      {"other root", header + "[HKEY_CURRENT_USER\\SOFTWARE\\TCTS\\Mbrola\\databases\\BR4]\n@=\"x\"\n", BR4, false, ""},
      {"value of a deleted key", header + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\BR4]\n@=\"x\"\n", BR4,
       false, ""},
      {"no header", br4 + "@=\"x\"\n", BR4, false, ""},
      {"unclosed string", header + br4 + "@=\"x\n", BR4, false, ""},
      {"unknown escape", header + br4 + "@=\"c:\\voz\"\n", BR4, false, ""},
      {"bytes after the string", header + br4 + "@=\"x\" y\n", BR4, false, ""},
      {"unclosed key line", header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\n@=\"x\"\n", BR4, false, ""},
      {"path without a backslash", header + br4 + "@=\"x\"\n", "BR4", false, ""},
      {"empty file", "", BR4, false, ""},
  };
  // The output starts as a marker so that every miss can be checked to leave it untouched.
  for (const Case &c : cases) {
    std::string text = "as it was";
    bool found = FindRegistryString(c.file, RegistryRoot::LocalMachine, c.path, text);
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(text, c.found ? c.text : "as it was") << c.what;
  }
}

// ReadRegistryString looks for kalevo.reg in the directory named by KALEVO_SYSDIR and fails while
// it is absent.
TEST(RegistryFile, IsReadFromTheSystemDirectory) {
  TempDir dir;
  ScopedEnv sysdir("KALEVO_SYSDIR", dir.path.string());
  std::string text = "as it was";
  EXPECT_FALSE(ReadRegistryString(RegistryRoot::LocalMachine, BR4, text));  // no file
  dir.write("kalevo.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\BR4]\n@=\"c:\\\\voz\\\\br4\"\n");
  ASSERT_TRUE(ReadRegistryString(RegistryRoot::LocalMachine, BR4, text));
  EXPECT_EQ(text, "c:\\voz\\br4");
  // A folder in its place is no registry.
  std::filesystem::remove(dir.file("kalevo.reg"));
  // A directory with the registry's name must fail like a missing file and still leave the output
  // as it was.
  std::filesystem::create_directory(dir.file("kalevo.reg"));
  text = "as it was";
  EXPECT_FALSE(ReadRegistryString(RegistryRoot::LocalMachine, BR4, text));
  EXPECT_EQ(text, "as it was");
}

// Each write adds a place that outranks the ones before it. The order runs from
// share/mbrola/<name>/<name> to kalevo/mbrola/<name>, and then to kalevo/mbrola/<name>/<name>.
TEST(MbrolaDatabaseSearch, LooksWhereLinuxKeepsVoicesInOrder) {
  // dir stands for share/: the data root is its kalevo/.
  TempDir dir;
  ScopedEnv data("KALEVO_DATADIR", dir.file("kalevo"));
  EXPECT_EQ(FindMbrolaDatabase("zz9"), "");
  dir.write("mbrola/zz9/zz9", "beside the data root");
  EXPECT_EQ(FindMbrolaDatabase("zz9"), dir.file("mbrola/zz9/zz9"));
  dir.write("kalevo/mbrola/zz9", "flat");
  EXPECT_EQ(FindMbrolaDatabase("zz9"), dir.file("kalevo/mbrola/zz9"));
  // The flat file has to go before a folder of the same name can be created at that path.
  std::filesystem::remove(dir.file("kalevo/mbrola/zz9"));
  dir.write("kalevo/mbrola/zz9/zz9", "in its folder");
  EXPECT_EQ(FindMbrolaDatabase("zz9"), dir.file("kalevo/mbrola/zz9/zz9"));
  // Paths and empty names are not searched.
  EXPECT_EQ(FindMbrolaDatabase(""), "");
  // A name holding either kind of separator counts as a path and gives an empty result, even when
  // a voice of that base name exists.
  EXPECT_EQ(FindMbrolaDatabase("c:\\voz\\zz9"), "");
  EXPECT_EQ(FindMbrolaDatabase("mbrola/zz9"), "");
}

}  // namespace
