// The Orvia engine and its speech-server adapter on our real libmbrola and
// voice, playing through the wave player (no sound card: the null output,
// whose sound log shows every wave image handed over) or into a file.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "klcrt.h"
#include "klcrt_headless.h"
#include "klwave.h"
#include "mbligacao.h"
#include "klservidor_orvia.h"
#include "uttsOrvia.h"
#include "support/tempdir.h"

namespace {

TempDir &dir() {
  static TempDir d;
  return d;
}

std::string data(const char *extension) { return std::string(KALEVO_ORVIA_DADOS) + "/portug" + extension; }

bool startEngine(const std::string &outputFile = "") {
  SetOutputFile(outputFile);
  return OrviaStart(KALEVO_VOZ_MBROLA, data(".nrl"), data(".exc"), data(".abr"), data(".pro"), data(".dfn"));
}

std::vector<std::string> soundLog() {
  std::ifstream in(dir().file("sounds.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

struct Engine : ::testing::Test {
  static void SetUpTestSuite() {
    setenv("KALEVO_AUDIO", "null", 1);
    setenv("KALEVO_SOUND_LOG", dir().file("sounds.log").c_str(), 1);
    ASSERT_TRUE(selectConsoleBackend());
  }
  size_t logMark = 0;
  void SetUp() override {
    while (waveBusy()) waitMessage();
    logMark = soundLog().size();
  }
  void TearDown() override {
    OrviaClose();
    SetOrviaMbrolaLibrary(MBROLA_LIBRARY);
    SetOutputFile("");
  }
  // The sizes of the wave images handed to the player since the test began.
  std::vector<long> chunks() {
    std::vector<std::string> all = soundLog();
    std::vector<long> sizes;
    for (size_t i = logMark; i < all.size(); ++i)
      if (all[i].rfind("buffer ", 0) == 0) sizes.push_back(std::stol(all[i].substr(7)));
    return sizes;
  }
};

TEST_F(Engine, SpeaksAFileWhoseHeaderFollowsWhatWasWritten) {
  std::string file = dir().file("fala.wav");
  ASSERT_TRUE(startEngine(file)) << OrviaErrorText();
  std::string wav = dir().read("fala.wav");
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 40), 0u);
  EXPECT_EQ(le32(wav, 24), 16000u);

  // 62.5 ms at 16 000 Hz: 1 000 samples.
  EXPECT_TRUE(OrviaSpeakLines({"_ 62.5"}));
  EXPECT_FALSE(OrviaBusy());  // a file is never busy
  OrviaClose();
  OrviaClose();  // twice does no harm
  wav = dir().read("fala.wav");
  ASSERT_EQ(wav.size(), 44u + 2000u);
  EXPECT_EQ(le32(wav, 4), 2036u);
  EXPECT_EQ(le32(wav, 40), 2000u);
  EXPECT_TRUE(chunks().empty());  // nothing went to the wave player
}

TEST_F(Engine, SpeaksTextIntoTheFileAndNothingForBlanks) {
  std::string file = dir().file("texto.wav");
  ASSERT_TRUE(startEngine(file)) << OrviaErrorText();
  EXPECT_TRUE(OrviaSpeak(""));
  EXPECT_TRUE(OrviaSpeak("  \t \r\n "));
  EXPECT_EQ(std::filesystem::file_size(file), 44u);
  EXPECT_TRUE(OrviaSpeak("Ol\xe1, tudo bem?"));
  OrviaClose();
  std::string wav = dir().read("texto.wav");
  EXPECT_GT(wav.size(), 44u + 16000u);  // more than half a second
  EXPECT_EQ(le32(wav, 40), wav.size() - 44);
}

TEST_F(Engine, AnMbrolaErrorFailsTheUtteranceAndTheRestIsStillSpoken) {
  std::string file = dir().file("erro.wav");
  ASSERT_TRUE(startEngine(file)) << OrviaErrorText();
  EXPECT_FALSE(OrviaSpeakLines({"_ 50", "a 1x00", "_ 50"}));
  OrviaClose();
  std::string wav = dir().read("erro.wav");
  EXPECT_GT(wav.size(), 44u);  // the silences after the error were still heard
  EXPECT_EQ(le32(wav, 40), wav.size() - 44);
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
}

TEST_F(Engine, PlaysInChunksOfHalfASecondAndPadsAShortEnd) {
  ASSERT_TRUE(startEngine()) << OrviaErrorText();
  setWaveFastRate(true);
  setWavePeriodCut(true);
  // 5 ms: 80 samples, 160 bytes, played as one chunk of 256.
  EXPECT_TRUE(OrviaSpeakLines({"_ 5"}));
  EXPECT_EQ(chunks(), std::vector<long>{256});
  // Two seconds: every chunk but the last at least half a second.
  logMark = soundLog().size();
  EXPECT_TRUE(OrviaSpeakLines({"_ 1000", "_ 1000"}));
  std::vector<long> sizes = chunks();
  ASSERT_FALSE(sizes.empty());
  long total = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i + 1 < sizes.size()) {
      EXPECT_GE(sizes[i], 16000) << i;
    }
    total += sizes[i];
  }
  EXPECT_NEAR(total, 2 * 32000, 64);
  EXPECT_TRUE(OrviaBusy());
  OrviaStop();
  EXPECT_FALSE(OrviaBusy());
  // The player's own switches are back as they were.
  EXPECT_TRUE(waveFastRate());
  EXPECT_TRUE(wavePeriodCut());
  setWaveFastRate(false);
  setWavePeriodCut(false);
}

TEST_F(Engine, ALibraryLackingAnEntryPointIsReleased) {
  std::string library = std::string(KALEVO_TESTS_DIR) + "/libmbrola_sem_init_MBR.so";
  SetOrviaMbrolaLibrary(library);
  EXPECT_FALSE(startEngine());
  EXPECT_FALSE(MbrolaBound());
  void *h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(h, nullptr);
  if (h) dlclose(h);
  EXPECT_FALSE(OrviaSpeak("casa"));  // no engine: said false, no crash
}

TEST_F(Engine, FailedStartsSayWhyWhereThePartGivesAText) {
  EXPECT_FALSE(OrviaStart(KALEVO_VOZ_MBROLA, dir().file("nada.nrl"), data(".exc"), data(".abr"), data(".pro"),
                          data(".dfn")));
  EXPECT_EQ(OrviaErrorText(), "Erro na base de dados de portugu\xeas");
  EXPECT_FALSE(OrviaStart(KALEVO_VOZ_MBROLA, data(".nrl"), data(".exc"), dir().file("nada.abr"), data(".pro"),
                          data(".dfn")));
  EXPECT_EQ(OrviaErrorText(), "Erro no arquivo de abreviaturas");
  EXPECT_FALSE(OrviaStart(dir().file("sem-voz"), data(".nrl"), data(".exc"), data(".abr"), data(".pro"),
                          data(".dfn")));
  EXPECT_FALSE(MbrolaBound());  // a database that does not open unbinds
  // A file that cannot be created.
  EXPECT_FALSE(startEngine(dir().file("sem-pasta/fala.wav")));
}

// What the top shows names what is wrong: MBROLA's reason for refusing a
// database that is a FIFO (at once: nothing waits for a writer), the data
// file and why it was refused.
TEST_F(Engine, FailedStartsNameTheVoiceOrTheFile) {
  std::string fifo = dir().file("br4-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto started = std::async(std::launch::async, [&] {
    return OrviaStart(fifo, data(".nrl"), data(".exc"), data(".abr"), data(".pro"), data(".dfn"));
  });
  if (started.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
    ADD_FAILURE() << "the start waits on a FIFO";
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  EXPECT_FALSE(started.get());
  EXPECT_EQ(OrviaErrorText(), "");
  EXPECT_NE(OrviaFailureText().find(fifo + " is a FIFO"), std::string::npos) << OrviaFailureText();

  std::string empty = dir().write("vazia.abr", "; nada\n");
  EXPECT_FALSE(OrviaStart(KALEVO_VOZ_MBROLA, data(".nrl"), data(".exc"), empty, data(".pro"), data(".dfn")));
  EXPECT_EQ(OrviaErrorText(), "Erro no arquivo de abreviaturas");
  EXPECT_EQ(OrviaFailureText(), "Erro no arquivo de abreviaturas: " + empty + " (no abbreviation in it)");
  EXPECT_TRUE(startEngine());
  EXPECT_EQ(OrviaFailureText(), "");
}

TEST(OrviaFactors, FollowSpeedAndToneWithAFloor) {
  EXPECT_DOUBLE_EQ(orviaDurationFactor(3), 0.6);
  EXPECT_DOUBLE_EQ(orviaDurationFactor(0), 0.8);
  EXPECT_DOUBLE_EQ(orviaPitchFactor(0), 1.0);
  EXPECT_DOUBLE_EQ(orviaPitchFactor(11), 2.0);
  SetFactors(orviaDurationFactor(12), orviaPitchFactor(-11));
  EXPECT_DOUBLE_EQ(OrviaDurationFactor(), ORVIA_SHORTEST_DURATION_FACTOR);
  EXPECT_DOUBLE_EQ(OrviaPitchFactor(), ORVIA_LOWEST_PITCH_FACTOR);
  SetFactors(0.6, 1.0);
  EXPECT_DOUBLE_EQ(OrviaDurationFactor(), 0.6);
  SetFactors(1.0, 1.0);
}

TEST(OrviaServerSettings, DataFilesFromDirTheRegistryOrTheDefault) {
  TempDir sys;
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  // An empty MBROLA_DB is the server's own default; a missing one is the
  // shipped file's.
  sys.write("KALEVO.INI", "[ORVIATTS]\nDIR=c:\\dados\nMBROLA_DB=\n");
  OrviaServerSettings s = readOrviaServerSettings();
  EXPECT_EQ(s.prosody, "c:\\dados\\portug.pro");
  EXPECT_EQ(s.rules, "c:\\dados\\portug.nrl");
  EXPECT_EQ(s.database, "br4");
  sys.write("KALEVO.INI", "[ORVIATTS]\nDIR=c:\\dados\n");
  EXPECT_EQ(readOrviaServerSettings().database, "kalevo1");

  sys.write("KALEVO.INI", "[ORVIATTS]\nBASE=outra\nMBROLA_DB=kalevo1\n");
  sys.write("kalevo.reg",
            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\BR4]\n@=\"c:\\\\voz\\\\br4\"\n");
  s = readOrviaServerSettings();
  EXPECT_EQ(s.diphones, "c:\\voz\\outra.dfn");
  EXPECT_EQ(s.database, "kalevo1");

  std::filesystem::remove(sys.file("kalevo.reg"));
  s = readOrviaServerSettings();
  EXPECT_EQ(s.abbreviations, "c:\\zolkar\\orviatts\\outra.abr");
}

// Starts the server on the shipped data with this prosody file, then says
// whether it started. Once a process: the server reads its settings once.
void startWithProsody(const std::string &content) {
  TempDir folder;
  for (const char *extension : {".nrl", ".exc", ".abr", ".dfn"})
    std::filesystem::copy_file(data(extension), folder.file(std::string("portug") + extension));
  folder.write("portug.pro", content);
  TempDir sys;
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  sys.write("KALEVO.INI",
            std::string("[ORVIATTS]\nMBROLA_DB=") + KALEVO_VOZ_MBROLA + "\nDIR=" + folder.path.string() + "\n");
  bool started = orviaServerStart(1, 0, 0, "");
  OrviaClose();
  std::fprintf(stderr, "started %d\n", started);
}

// The prosody file's messages are the server's start to show, in message
// boxes (here on stderr), in order and before the start returns: warnings
// before a start that goes on, the failure before one that does not. The
// engine shows nothing of its own (each is shown once).
TEST_F(Engine, TheServersStartShowsTheProsodyFilesMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::ifstream in(data(".pro"), std::ios::binary);
  const std::string prosody{std::istreambuf_iterator<char>(in), {}};
  struct Case {
    std::string content;
    const char *shown;
  } cases[] = {
      {prosody + "HERTZ=alto\nHERTZ=0\n",
       "^Orvia: [^\n]*: HERTZ errado: HERTZ=alto \\([^\n]*/portug.pro\\)\n"
       "Orvia: [^\n]*: HERTZ errado: HERTZ=0 \\([^\n]*/portug.pro\\)\nstarted 1\n$"},
      {"[CHAVES]\n", "^Orvia: Dura[^\n]* dos difones errada ou ausente \\([^\n]*/portug.pro\\)\nstarted 0\n$"},
  };
  for (const Case &c : cases)
    EXPECT_EXIT((startWithProsody(c.content), std::_Exit(0)), ::testing::ExitedWithCode(0), c.shown);
}

TEST_F(Engine, AKeyWaitingStopsTheServerAtItsNextBusyTest) {
  TempDir sys;
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  sys.write("KALEVO.INI", std::string("[ORVIATTS]\nMBROLA_DB=") + KALEVO_VOZ_MBROLA + "\nDIR=" + KALEVO_ORVIA_DADOS + "\n");
  ASSERT_TRUE(orviaServerStart(1, 3, 0, "")) << OrviaErrorText();
  EXPECT_DOUBLE_EQ(OrviaDurationFactor(), 0.6);
  orviaServerSpeak("Bom dia, como vai voc\xea?");
  EXPECT_FALSE(chunks().empty());
  EXPECT_TRUE(orviaServerBusy());
  ConsoleEvent key;
  key.kind = ConsoleEventKind::Char;
  key.code = 'k';
  headlessInject(key);
  EXPECT_FALSE(orviaServerBusy());
  EXPECT_FALSE(waveBusy());
  EXPECT_EQ(readKey(), 'k');  // the key stays for the caller
  orviaServerClose();
}

}  // namespace
