/*
 * Tests how the diphone engine starts and closes against a small database built in a temp folder.
 * The Database fixture points KALEVO_SYSDIR at a system directory whose KALEVO.INI names the
 * letters and diphone directories. It then writes an index of 15-byte records, a 600-byte sample
 * file and the rule and exception files. Each test calls StartDiphoneEngine and checks the result
 * through FindDiphone, ReadDiphoneSamples, FindRule and LookUpException, or checks the failure
 * through the return code, LastDiphoneStartFailure and DiphoneStartFailureText. The settings are
 * global and survive across tests, and TearDown closes the engine after every fixture test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kldifone.h"
#include "klregras.h"
#include "support/tempdir.h"

namespace {

// One 15-byte index record.
std::string record(const std::string &name, uint16_t length, uint32_t offset, int nameLength = -1) {
  // Layout as written below: byte 0 holds the name length, bytes 1 to 8 the name, bytes 9 and 10
  // the unit length low byte first, and bytes 11 to 14 the offset low byte first. A 9-byte name
  // spills into byte 9, which the length then overwrites.
  std::string r(15, '?');  // name bytes past the length are ignored
  // A nameLength given apart from the name lets a case write a length that disagrees with it, such
  // as 200 for a 9-byte name.
  r[0] = static_cast<char>(nameLength < 0 ? name.size() : nameLength);
  r.replace(1, name.size(), name);
  // Example: length 0x102 is stored as 0x02 then 0x01, and offset 300 (0x12C) as 0x2C, 0x01, 0, 0.
  r[9] = static_cast<char>(length & 0xff);
  r[10] = static_cast<char>(length >> 8);
  for (int i = 0; i < 4; ++i) r[11 + i] = static_cast<char>(offset >> (8 * i));
  return r;
}

std::string currentDirectory() { return std::filesystem::current_path().string(); }

// A system directory whose KALEVO.INI names a letters and a diphone directory
// under a temp folder, with a small database and rule files in them.
class Database : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir so that dir exists when dir.file is called here.
  ScopedEnv sysdir{"KALEVO_SYSDIR", dir.file("sys")};
  std::string samples;

  void SetUp() override {
    // dirLetras is written without a trailing separator and DIRDIFONES with one. The start test
    // shows that the first comes back with a backslash added and the second comes back as written.
    dir.write("sys/KALEVO.INI", "[TRADUTOR]\ndirLetras=" + dir.file("letras") + "\nDIRDIFONES=" +
                                    dir.file("difones") + "/\n");
    std::filesystem::create_directories(dir.file("letras"));
    // Byte i is i*7 cut to 8 bits, so each offset has a known value. For example, byte 300 is 2100
    // mod 256 = 52.
    for (int i = 0; i < 600; ++i) samples += static_cast<char>(i * 7);
    // The names are in ascending order. $AB spans bytes 300 to 557, and $B spans 598 to 599,
    // ending exactly at the file's 600 bytes.
    writeDatabase("TESTE", record("$A", 3, 0) + record("$AB", 0x102, 300) + record("$B", 2, 598));
    dir.write("difones/regras.rgr", "(A)=a\n");
    dir.write("difones/portug.exc", "casa=KAza\n");
    SetDiphoneDatabaseName("TESTE");
    // These are the start-up values, restored here because the settings test changes them.
    SetCutSettings(400, 0, 100);
  }
  void TearDown() override { CloseDiphoneEngine(); }

  void writeDatabase(const std::string &name, const std::string &index) {
    dir.write("difones/" + name + ".IND", index);
    dir.write("difones/" + name + ".DIF", samples);
  }
  // Returns "missing" when no record has the name; otherwise reads up to count bytes and shrinks
  // the string to the count ReadDiphoneSamples reports.
  std::string unit(const char *name, size_t count) {
    const DiphoneIndexRecord *r = FindDiphone(name);
    if (!r) return "missing";
    std::string bytes(count, '\0');
    bytes.resize(ReadDiphoneSamples(*r, count, reinterpret_cast<unsigned char *>(bytes.data())));
    return bytes;
  }
};

}  // namespace

// First in the file: the settings are still as the program starts.
TEST(DiphoneSettings, InitialValuesAndLimits) {
  EXPECT_EQ(DiphoneSettings().databaseName, "DIFONES2");
  EXPECT_EQ(DiphoneSettings().cutLength, 400);
  EXPECT_EQ(DiphoneSettings().keptMinimum, 0);
  EXPECT_EQ(DiphoneSettings().wordGap, 100);
  SetDiphoneDatabaseName("ABCDEFGHIJ");
  // The name is capped at 8 bytes.
  EXPECT_EQ(DiphoneSettings().databaseName, "ABCDEFGH");
  SetCutSettings(-5, -1, -100);  // a negative cut would read past a unit
  // Each negative value is clamped to 0.
  EXPECT_EQ(DiphoneSettings().cutLength, 0);
  EXPECT_EQ(DiphoneSettings().keptMinimum, 0);
  EXPECT_EQ(DiphoneSettings().wordGap, 0);
  SetCutSettings(300, 50, 150);
  EXPECT_EQ(DiphoneSettings().cutLength, 300);
  EXPECT_EQ(DiphoneSettings().keptMinimum, 50);
  EXPECT_EQ(DiphoneSettings().wordGap, 150);
}

TEST_F(Database, StartReadsTheIndexAndCloseReleases) {
  std::string before = currentDirectory();
  ASSERT_EQ(StartDiphoneEngine(), 0);
  EXPECT_EQ(currentDirectory(), before);
  EXPECT_EQ(DiphoneLettersDirectory(), dir.file("letras") + "\\");
  EXPECT_EQ(DiphoneDirectory(), dir.file("difones") + "/");
  EXPECT_NE(DiphoneOutputBuffer(), nullptr);
  EXPECT_EQ(DiphoneIndexCount(), 3u);
  EXPECT_EQ(unit("$A", 3), samples.substr(0, 3));
  // The stored length 0x102 is 258, so the read yields bytes 300 to 557.
  EXPECT_EQ(unit("$AB", 0x102), samples.substr(300, 258));
  EXPECT_EQ(FindDiphone("$AB")->length, 0x102);
  // Only 2 of the 10 requested bytes exist after offset 598.
  EXPECT_EQ(unit("$B", 10), samples.substr(598));  // the file ends early
  // Only exact names are found: a prefix, a name between two records, one past the last, the empty
  // name and a lower-case name all miss.
  for (const char *absent : {"$", "$AC", "$BA", "", "$a"}) EXPECT_EQ(unit(absent, 1), "missing") << absent;
  ASSERT_NE(FindRule("a", 1), nullptr);
  std::string word = "casas";
  // The entry casa=KAza replaces the matching prefix and keeps the trailing s.
  LookUpException(word);
  EXPECT_EQ(word, "KAzas");

  CloseDiphoneEngine();
  EXPECT_EQ(DiphoneOutputBuffer(), nullptr);
  EXPECT_EQ(DiphoneIndexCount(), 0u);
  EXPECT_EQ(FindRule("a", 1), nullptr);
  EXPECT_EQ(ExceptionCount(), 1u);  // the exceptions live to the end of the run
}

// Damaged data fails the start naming the file, instead of playing noise or
// dropping units.
TEST_F(Database, DamagedDatabaseFailsTheStartNamingTheFile) {
  struct Case {
    const char *what;
    std::string index;
    const char *detail;  // what the failure says is wrong
  } cases[] = {
      {"empty", "", "is empty"},
      {"shorter than a record", "short", "record 1 has only 5 of its 15"},
      {"name length over 8", record("$A", 3, 0) + record("$ABCDEFGH", 1, 1, 200), "record 2: name length 200"},
      {"lower-case name", record("$a", 3, 0), "record 1: the name"},
      {"control byte in the name", record(std::string("$\x01", 2), 3, 0), "record 1: the name"},
      {"names out of order", record("$B", 3, 0) + record("$A", 3, 3), "record 2: the names are not in ascending"},
      {"the same name twice", record("$A", 3, 0) + record("$A", 3, 3), "record 2: the names"},
      {"a unit past the end of the samples", record("$A", 3, 0) + record("$B", 3, 598),
       "record 2: the unit ends at byte 601, past the end of the sample file (600 bytes)"},
      {"an offset far past the end", record("$A", 3, 0xFFFFFFF0u), "record 1: the unit ends at byte 4294967283"},
  };
  // Only the index changes between cases, and the sample file stays at 600 bytes. The end of a
  // unit is offset plus length, taken without 32-bit wrap: 598 + 3 = 601, and 0xFFFFFFF0 + 3 =
  // 4294967283.
  for (const Case &c : cases) {
    writeDatabase("TESTE", c.index);
    EXPECT_EQ(StartDiphoneEngine(), 1) << c.what;
    EXPECT_EQ(LastDiphoneStartFailure().problem, DiphoneStartProblem::Damaged) << c.what;
    EXPECT_EQ(LastDiphoneStartFailure().path, dir.file("difones/TESTE.IND")) << c.what;
    EXPECT_NE(LastDiphoneStartFailure().detail.find(c.detail), std::string::npos)
        << c.what << ": " << LastDiphoneStartFailure().detail;
    EXPECT_EQ(DiphoneStartFailureText(), "Arquivo com defeito: " + dir.file("difones/TESTE.IND")) << c.what;
    // A failed start leaves no index behind.
    EXPECT_EQ(DiphoneIndexCount(), 0u) << c.what;
    CloseDiphoneEngine();
  }
  // 31 bytes: two whole records and a byte of a third. The two are used;
  // the cut is named once, however often the engine starts.
  writeDatabase("TESTE", record("$A", 3, 0) + record("$ABCDEFG", 1, 1) + "x");
  // Stderr is captured across both starts, so a warning printed on each start would show up twice.
  // The index here is 15 + 15 + 1 = 31 bytes.
  testing::internal::CaptureStderr();
  EXPECT_EQ(StartDiphoneEngine(), 0);
  EXPECT_EQ(DiphoneIndexCount(), 2u);
  CloseDiphoneEngine();
  EXPECT_EQ(StartDiphoneEngine(), 0);
  CloseDiphoneEngine();
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, dir.file("difones/TESTE.IND") +
                      " is cut short: record 3 has only 1 of its 15 bytes: the 2 records before it are used.\n");
  // An index far too large to be one is refused without being read.
  writeDatabase("TESTE", record("$A", 3, 0));
  // Resized to 4 GiB with no data written; the size alone must cause the refusal.
  std::filesystem::resize_file(dir.file("difones/TESTE.IND"), 1ull << 32);
  EXPECT_EQ(StartDiphoneEngine(), 1);
  EXPECT_NE(LastDiphoneStartFailure().detail.find("is larger than"), std::string::npos);
  CloseDiphoneEngine();
  // Samples that are noise, not speech.
  writeDatabase("TESTE", record("$A", 3, 0));
  std::string noise;
  uint32_t x = 12345;
  // Takes bits 16 to 23 of a linear congruential sequence seeded with 12345, so the bytes are the
  // same on every run.
  for (int i = 0; i < 4000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  dir.write("difones/TESTE.DIF", noise);
  // The index is valid ($A is 3 bytes at 0 in a 4000-byte file), so the failure names the sample
  // file instead.
  EXPECT_EQ(StartDiphoneEngine(), 1);
  EXPECT_EQ(LastDiphoneStartFailure().path, dir.file("difones/TESTE.DIF"));
  EXPECT_EQ(DiphoneStartFailureText(), "Arquivo com defeito: " + dir.file("difones/TESTE.DIF"));
  CloseDiphoneEngine();
  // An empty rule file fails as a missing one does, named as damaged.
  dir.write("difones/TESTE.DIF", samples);
  dir.write("difones/regras.rgr", "");
  // Rule-file failures return 2, where index and sample failures return 1.
  EXPECT_EQ(StartDiphoneEngine(), 2);
  EXPECT_EQ(DiphoneStartFailureText(), "Arquivo com defeito: " + dir.file("difones/regras.rgr"));
  EXPECT_EQ(LastDiphoneStartFailure().detail, "holds no rule");
}

TEST_F(Database, EmptyNameMeansJustTheExtensions) {
  // With an empty name the files are just ".IND" and ".DIF" in the diphone directory.
  writeDatabase("", record("$E", 1, 5));
  SetDiphoneDatabaseName("");
  ASSERT_EQ(StartDiphoneEngine(), 0);
  EXPECT_EQ(unit("$E", 1), samples.substr(5, 1));
}

TEST_F(Database, FailuresGiveOneOrTwoAndRestoreTheDirectory) {
  struct Case {
    const char *removed;
    int result;
    const char *named;  // the path the failure names
  } cases[] = {
      {"letras", 1, "letras"},
      {"difones/TESTE.IND", 1, "difones/TESTE.IND"},
      {"difones/TESTE.DIF", 1, "difones/TESTE.DIF"},
      {"difones/regras.rgr", 2, "difones/regras.rgr"},
      {"difones/portug.exc", 2, "difones/portug.exc"},
      {"difones", 1, "difones/"},
  };
  std::string before = currentDirectory();
  for (const Case &c : cases) {
    // Each case renames one path away and back at the end of the loop, so the next case starts
    // from a full setup.
    std::filesystem::rename(dir.file(c.removed), dir.file(c.removed) + ".away");
    EXPECT_EQ(StartDiphoneEngine(), c.result) << c.removed;
    EXPECT_EQ(currentDirectory(), before) << c.removed;
    EXPECT_EQ(LastDiphoneStartFailure().problem, DiphoneStartProblem::Missing) << c.removed;
    // For the removed diphone directory the named path keeps the trailing slash written in
    // KALEVO.INI.
    EXPECT_EQ(DiphoneStartFailureText(), "N\xe3o encontrado: " + dir.file(c.named)) << c.removed;
    if (c.result == 2) {  // a missing portug.exc comes after the rules were loaded
      // The rules stay loaded when only portug.exc is absent, and are absent when regras.rgr
      // itself is missing.
      EXPECT_EQ(FindRule("a", 1) != nullptr, c.removed == std::string("difones/portug.exc"));
    }
    CloseDiphoneEngine();
    // Closing releases the rules in every case.
    EXPECT_EQ(FindRule("a", 1), nullptr);
    std::filesystem::rename(dir.file(c.removed) + ".away", dir.file(c.removed));
  }
  // A sample "file" that is a folder is no sample file.
  std::filesystem::remove(dir.file("difones/TESTE.DIF"));
  std::filesystem::create_directory(dir.file("difones/TESTE.DIF"));
  EXPECT_EQ(StartDiphoneEngine(), 1);
  std::filesystem::remove(dir.file("difones/TESTE.DIF"));
  dir.write("difones/TESTE.DIF", samples);
  // A FIFO in a file's place is not waited on: it counts as missing.
  for (const char *file : {"difones/TESTE.IND", "difones/regras.rgr", "difones/portug.exc"}) {
    std::filesystem::rename(dir.file(file), dir.file(file) + ".away");
    // No writer ever opens the FIFO, so the test would hang if the engine opened it for reading.
    ASSERT_EQ(mkfifo(dir.file(file).c_str(), 0600), 0);
    // Only nonzero is required, since the index gives 1 and the rule files give 2.
    EXPECT_NE(StartDiphoneEngine(), 0) << file;
    EXPECT_EQ(DiphoneStartFailureText(), "N\xe3o encontrado: " + dir.file(file)) << file;
    CloseDiphoneEngine();
    std::filesystem::remove(dir.file(file));
    std::filesystem::rename(dir.file(file) + ".away", dir.file(file));
  }
}

TEST_F(Database, DefaultsLiveUnderTheDataRoot) {
  // Without KALEVO.INI the directories come from KALEVO_DATADIR. The files are found under
  // root/zolkar/som, yet the letters directory is reported in the DOS-style form checked below.
  std::filesystem::remove(dir.file("sys/KALEVO.INI"));
  ScopedEnv root("KALEVO_DATADIR", dir.file("root"));
  std::filesystem::create_directories(dir.file("root/zolkar/som/letras"));
  dir.write("root/zolkar/som/difones/DIFONES2.IND", record("$O", 1, 0));
  dir.write("root/zolkar/som/difones/DIFONES2.DIF", "s");
  dir.write("root/zolkar/som/difones/regras.rgr", "(O)=o\n");
  // An empty exception file is accepted, unlike an empty rule file.
  dir.write("root/zolkar/som/difones/portug.exc", "");
  SetDiphoneDatabaseName("DIFONES2");
  ASSERT_EQ(StartDiphoneEngine(), 0);
  EXPECT_EQ(DiphoneLettersDirectory(), "c:\\zolkar\\som\\letras\\");
  EXPECT_EQ(unit("$O", 1), "s");
}
