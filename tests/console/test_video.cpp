// Video settings from KALEVO.INI in the system directory: defaults, absent
// against empty keys, the colour map list and the derived font size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "klcrt_internal.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a system directory under the temp folder, named by process id and pointed to by
// KALEVO_SYSDIR; TearDown deletes it along with whatever the test wrote.
class Video : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("kalevo-video-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("KALEVO_SYSDIR", dir.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes KALEVO.INI with the given lines and reads the settings.
  VideoSettings read(const std::string &ini, int workWidth = 1024, int workHeight = 734) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read; each call replaces the previous file, and an empty string leaves an empty one.
    std::ofstream(dir / "KALEVO.INI", std::ios::binary) << ini;
    VideoSettings s{};
    readVideoSettings(s, workWidth, workHeight);
    return s;
  }
  // to_string takes each uint8_t as a number, not a character, so the map compares as text such as
  // IDENTITY.
  static std::string map(const VideoSettings &s) {
    std::string out;
    for (uint8_t v : s.colourMap) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
  }
};

const std::string IDENTITY = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";

// The 13 x 28 font is the size derived from the 1024 x 734 work area that both callers use, not a
// fixed value.
void expectDefaults(const VideoSettings &s) {
  EXPECT_EQ(s.attribute, 15);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.colourMap[i], i);
  EXPECT_TRUE(s.coloursChangeable);
  EXPECT_FALSE(s.blitScroll);
  EXPECT_EQ(s.brailleMode, 0);
  EXPECT_EQ(s.magnifier, 2);
  EXPECT_EQ(s.fontFace, "Lucida Console");
  EXPECT_EQ(s.fontWidth, 13);
  EXPECT_EQ(s.fontHeight, 28);
  EXPECT_EQ(s.fontWeight, 700);
  EXPECT_FALSE(s.maximised);
  EXPECT_TRUE(s.brailleLine);
}

// The first read runs before any KALEVO.INI exists in the fresh directory; the second file's keys
// are all under other sections and are ignored.
TEST_F(Video, NoFileOrNoSectionGivesDefaults) {
  VideoSettings s{};
  readVideoSettings(s, 1024, 734);
  expectDefaults(s);
  expectDefaults(read("[KALEVO]\nCORLETRA=3\n[OUTRA]\nAMPLIF=5\n"));
}

// An empty value differs from an absent key: text colour 7, an empty face and weight 0, while the
// font size still follows the 1280 x 994 work area.
TEST_F(Video, EmptyValuesKeepBuiltInValues) {
  VideoSettings s = read(
      "[VIDEO]\nTABCORES=\nCORESFIXAS=\nLENTO=\nCORFUNDO=\nCORLETRA=\nAMPLIF=\nFONTE=\n"
      "LARGURALETRA=\nALTURALETRA=\nPESOLETRA=\nCANTOTELA=\n[BRAILLE]\nMODO=\n",
      1280, 994);
  EXPECT_EQ(s.attribute, 7);  // CORLETRA empty: 7, not the default 15
  EXPECT_EQ(map(s), IDENTITY);
  EXPECT_TRUE(s.coloursChangeable);
  EXPECT_FALSE(s.blitScroll);
  EXPECT_EQ(s.brailleMode, 0);
  EXPECT_EQ(s.magnifier, 2);
  EXPECT_EQ(s.fontFace, "");
  EXPECT_EQ(s.fontWidth, 16);
  EXPECT_EQ(s.fontHeight, 37);
  EXPECT_EQ(s.fontWeight, 0);
  EXPECT_FALSE(s.maximised);
}

struct SettingCase {
  const char *ini;
  std::function<bool(const VideoSettings &)> holds;
  const char *what;
};

// In the yes-no cases a value beginning with S, in either case, counts as yes, while Yes does not.
// AMPLIF and MODO read one digit: 35 gives 3 and 12 gives 1.
TEST_F(Video, ValuesParse) {
  using S = const VideoSettings &;
  // The attribute is background times 16 plus text, kept to 8 bits. 1 and 14 give 30; 17 and 1
  // give 273, kept as 17; 2x and abc read as 2 and 0, giving 32. An absent background counts as 0,
  // so text 20 alone reaches the background bits.
  const SettingCase cases[] = {
      {"[VIDEO]\nCORFUNDO=1\nCORLETRA=14", [](S s) { return s.attribute == 30; }, "yellow on blue"},
      {"[VIDEO]\nCORLETRA=20", [](S s) { return s.attribute == 20; }, "text colour spills into background"},
      {"[VIDEO]\nCORFUNDO=17\nCORLETRA=1", [](S s) { return s.attribute == 17; }, "kept to 8 bits"},
      {"[VIDEO]\nCORFUNDO=2x\nCORLETRA=abc", [](S s) { return s.attribute == 32; }, "leading numbers"},
      {"[VIDEO]\nCORFUNDO=$A\nCORLETRA=0x0C", [](S s) { return s.attribute == 0xAC; }, "hexadecimal"},
      {"[video]\ncorletra=9", [](S s) { return s.attribute == 9; }, "names in any case"},
      {"[VIDEO]\nCORESFIXAS=S", [](S s) { return !s.coloursChangeable; }, "colours fixed"},
      {"[VIDEO]\nCORESFIXAS=sim", [](S s) { return !s.coloursChangeable; }, "colours fixed, lower case"},
      {"[VIDEO]\nCORESFIXAS=NAO", [](S s) { return s.coloursChangeable; }, "colours changeable"},
      {"[VIDEO]\nCORESFIXAS=Yes", [](S s) { return s.coloursChangeable; }, "only S means yes"},
      {"[VIDEO]\nLENTO=s", [](S s) { return s.blitScroll; }, "blit scrolling"},
      {"[VIDEO]\nCANTOTELA=NAO", [](S s) { return s.maximised; }, "maximised"},
      {"[VIDEO]\nCANTOTELA=SIM", [](S s) { return !s.maximised; }, "normal size"},
      {"[VIDEO]\nCANTOTELA=s", [](S s) { return !s.maximised; }, "normal size, lower case"},
      {"[BRAILLE]\nMODO=2", [](S s) { return s.brailleMode == 2; }, "mode 2"},
      {"[BRAILLE]\nMODO=12", [](S s) { return s.brailleMode == 1; }, "first character only"},
      {"[VIDEO]\nMODO=2", [](S s) { return s.brailleMode == 0; }, "MODO belongs to BRAILLE"},
      {"[BRAILLE]\nLINHA=N", [](S s) { return !s.brailleLine; }, "Braille display left alone"},
      {"[BRAILLE]\nLINHA=", [](S s) { return !s.brailleLine; }, "Braille display, empty value"},
      {"[BRAILLE]\nLINHA=sim", [](S s) { return s.brailleLine; }, "Braille display, lower case"},
      {"[VIDEO]\nLINHA=N", [](S s) { return s.brailleLine; }, "LINHA belongs to BRAILLE"},
      {"[VIDEO]\nAMPLIF=4", [](S s) { return s.magnifier == 4; }, "factor 4"},
      {"[VIDEO]\nAMPLIF=8", [](S s) { return s.magnifier == 0; }, "8 gives 0"},
      {"[VIDEO]\nAMPLIF=9", [](S s) { return s.magnifier == 1; }, "9 gives 1"},
      {"[VIDEO]\nAMPLIF=35", [](S s) { return s.magnifier == 3; }, "one character read"},
      {"[VIDEO]\nFONTE=Courier New", [](S s) { return s.fontFace == "Courier New"; }, "face"},
      {"[VIDEO]\nFONTE=" "0123456789012345678901234567890123456789012345678901234567890123456789012345678999",
       [](S s) { return s.fontFace.size() == 79; }, "value cut to 79 characters"},
      {"[VIDEO]\nLARGURALETRA=10", [](S s) { return s.fontWidth == 10 && s.fontHeight == 28; },
       "width given, height derived"},
      {"[VIDEO]\nALTURALETRA=20px", [](S s) { return s.fontWidth == 13 && s.fontHeight == 20; },
       "height given, width derived"},
      {"[VIDEO]\nLARGURALETRA=abc", [](S s) { return s.fontWidth == 0; }, "no digits: 0"},
      {"[VIDEO]\nALTURALETRA=99999999999999999999999", [](S s) { return s.fontHeight == 32767; },
       "huge size kept in range"},
      {"[VIDEO]\nPESOLETRA=400", [](S s) { return s.fontWeight == 400; }, "weight"},
  };
  // Each failure prints its description and file text, since the loop alone would not show which
  // case failed.
  for (const SettingCase &c : cases) EXPECT_TRUE(c.holds(read(c.ini))) << c.what << ": " << c.ini;
}

// Only 0, 1 and 2 are modes: anything else leaves the chords off (normal
// keys keep working) and is named on stderr.
TEST_F(Video, BrailleModeOutsideItsRangeIsOff) {
  struct ModeCase {
    const char *value;
    int mode;
  } cases[] = {{"0", 0}, {"1", 1}, {"2x", 2}, {"", 0},  {"77", 0}, {"abc", 0},
               {"-1", 0}, {"3", 0}, {"S", 0},  {"N", 0}, {"5", 0}};
  for (const ModeCase &c : cases) {
    VideoSettings s = read(std::string("[BRAILLE]\nMODO=") + c.value);
    EXPECT_EQ(s.brailleMode, c.mode) << c.value;
    // A message is expected only for a non-empty value starting outside 0 to 2. 2x becomes mode 2
    // without one, -1 and 77 are refused, and an empty value gives 0 with no message.
    bool wrong = c.value[0] != 0 && (c.value[0] < '0' || c.value[0] > '2');
    EXPECT_EQ(s.refused, wrong ? "[BRAILLE] MODO=" + std::string(c.value) +
                                     " is not 0, 1 or 2: Braille input stays off.\n"
                               : "") << c.value;
  }
}

// Items fill the map from entry 0, and entries not reached keep their own index. Numbers are kept
// to 8 bits: -1 gives 255 and 300 gives 44. An item with anything after its number, or an empty
// one, is stored as far as it reads and then ends the list. So 3a stores 3, the last 9 is never
// read, and entry 7 stays 7. Items after the 16th are dropped.
TEST_F(Video, ColourMapList) {
  struct MapCase {
    const char *value;
    std::string map;
  };
  const MapCase cases[] = {
      {"15,14", "15,14,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"1,0", "1,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      // A blank makes an item unclean: it is stored, then the list ends.
      {"5, 6, 7", "5,6,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"5 ,6", "5,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"$F,0x0E,-1,300,+9,X10,3a,9", "15,14,255,44,9,16,3,7,8,9,10,11,12,13,14,15"},
      {"3,,7", "3,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"15,14,", "15,14,0,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"7,abc,5", "7,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"7,x,5", "7,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"9,8,7,6,5,4,3,2,1,0,9,8,7,6,5,4,3,2,1", "9,8,7,6,5,4,3,2,1,0,9,8,7,6,5,4"},
      {"16,200", "16,200,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
  };
  for (const MapCase &c : cases) EXPECT_EQ(map(read(std::string("[VIDEO]\nTABCORES=") + c.value)), c.map) << c.value;
}

// One pixel less than 1024 x 734 lowers both sizes by one, so that area is exactly where 13 x 28
// begins.
TEST_F(Video, FontSizeFromWorkArea) {
  struct AreaCase {
    int w, h, fontWidth, fontHeight;
  };
  const AreaCase cases[] = {
      {1024, 734, 13, 28}, {1280, 994, 16, 37}, {800, 570, 10, 21}, {1023, 733, 12, 27}, {0, 0, 0, 0},
  };
  for (const AreaCase &c : cases) {
    // The file is empty, so only the work area decides the font size.
    VideoSettings s = read("", c.w, c.h);
    EXPECT_EQ(s.fontWidth, c.fontWidth) << c.w;
    EXPECT_EQ(s.fontHeight, c.fontHeight) << c.h;
  }
}

TEST_F(Video, AppliedToConsole) {
  VideoSettings s = read("[VIDEO]\nTABCORES=15,14\nCORESFIXAS=S\nLENTO=S\nCORFUNDO=1\nAMPLIF=4\nCANTOTELA=N\n");
  applyVideoSettings(s);
  // Background 1 with the default text colour 15 gives 0x1F, and CANTOTELA=N gives the maximised
  // window.
  EXPECT_EQ(console.attribute, 0x1F);
  EXPECT_EQ(console.colourMap[0], 15);
  EXPECT_EQ(console.colourMap[2], 2);
  EXPECT_FALSE(console.coloursChangeable);
  EXPECT_TRUE(console.blitScroll);
  EXPECT_EQ(console.magnifierFactor, 4);
  EXPECT_TRUE(console.maximised);
  // Colour 0 now draws white, colour 1 yellow.
  EXPECT_EQ(screenColour(0).b, 255);
  EXPECT_EQ(screenColour(1).b, 0);
  EXPECT_EQ(screenColour(1).r, 255);
}

}  // namespace
