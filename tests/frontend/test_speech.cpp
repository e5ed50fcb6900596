// Speech start-up: speeds, per-speed settings, and the failure path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "klcrt.h"
#include "klcrt_headless.h"
#include "kldifone.h"
#include "klfala.h"
#include "kltopo.h"
#include "klwave.h"
#include "support/tempdir.h"

namespace {

std::filesystem::path buildTree() { return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path(); }

class SpeedSettings : public ::testing::Test {
 protected:
  TempDir sys;
  ScopedEnv sysdir{"KALEVO_SYSDIR", sys.path.string()};
  void ini(const std::string &text) { sys.write("KALEVO.INI", text); }
};

}  // namespace

TEST_F(SpeedSettings, SpeedComesFromTheCallerOrVelocidade) {
  struct Case {
    const char *velocidade;
    int requested, speed;
  };
  const Case cases[] = {
      {"2", 0, 2}, {"7", 0, 3}, {"abc", 0, 3}, {"2x", 0, 2}, {"", 0, 3}, {"-1", -5, 3}, {"4", 2, 2}, {"1", 6, 3},
  };
  for (const Case &c : cases) {
    ini(std::string("[TRADUTOR]\nVELOCIDADE=") + c.velocidade + "\n");
    EXPECT_EQ(speechSpeedFor(c.requested), c.speed) << c.velocidade << " " << c.requested;
  }
}

TEST_F(SpeedSettings, PerSpeedKeysAndTheirDefaults) {
  ini("[SINTETIZADOR]\nDIFONES2=ABCDEFGHIJ\nCORTEFON2=12x\nSOBRAFON2=30\nINTERPAL2=7y\n"
      "CORTAFALA2=Sim\nRAPIDINHO2=nao\nPAUSAPONTO2=\nPAUSAVIRG2=99\nPAUSADOISPONTOS2=12x\n"
      "DIFONES3=OTHER\nPAUSAVIRG3=1\n");
  loadSpeedSettings(2);
  EXPECT_EQ(DiphoneSettings().databaseName, "ABCDEFGH");
  EXPECT_EQ(DiphoneSettings().cutLength, 12);   // parse error unnoticed
  EXPECT_EQ(DiphoneSettings().keptMinimum, 30);
  EXPECT_EQ(DiphoneSettings().wordGap, 0);      // parse error noticed: default
  EXPECT_TRUE(wavePeriodCut());
  EXPECT_FALSE(waveFastRate());
  EXPECT_EQ(speechPauses().pointPause, 250);   // empty counts as not a number
  EXPECT_EQ(speechPauses().commaPause, 99);
  EXPECT_EQ(speechPauses().colonPause, 200);
  // Nothing for speed 4 in the file: the shipped values, else the defaults.
  loadSpeedSettings(4);
  EXPECT_EQ(DiphoneSettings().databaseName, "KLVOZ");
  EXPECT_EQ(DiphoneSettings().cutLength, 1000);
  EXPECT_FALSE(wavePeriodCut());
  EXPECT_EQ(speechPauses().commaPause, 150);
  setWavePeriodCut(false);
}

namespace {

struct Outcome {
  int status;
  std::string screen;
  std::string errors;
};

// Runs the game in dir (its sys/KALEVO.INI as the test left it) with a key
// script; a game that hangs is killed after 20 s.
Outcome runGame(const TempDir &dir, const std::string &script, const std::string &env = "") {
  dir.write("keys.txt", script);
  std::string cmd = "cd " + dir.path.string() +
                    " && KALEVO_DISPLAY=headless KALEVO_AUDIO=null KALEVO_INPUT=keys.txt KALEVO_SCREEN=screen.txt "
                    "KALEVO_SYSDIR=" + dir.file("sys") + " " + env + " timeout 20 " +
                    (buildTree() / "bin" / "retenza").string() + " 2>errors.txt";
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("screen.txt"), dir.read("errors.txt")};
}

// Runs the game with the build tree's configuration, one key's line replaced.
Outcome startGame(const std::string &key, const std::string &value, const std::string &script) {
  TempDir dir;
  std::ifstream buildIni(buildTree() / "etc" / "KALEVO.INI", std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(buildIni)), std::istreambuf_iterator<char>());
  size_t at = ini.find("\n" + key + "=");
  if (at == std::string::npos) ADD_FAILURE() << key << " is not in the build's KALEVO.INI";
  else ini.replace(at + 1, ini.find('\n', at + 1) - at - 1, key + "=" + value);
  dir.write("sys/KALEVO.INI", ini);
  return runGame(dir, script);
}

std::string top(const std::string &screen) { return screen.substr(0, screen.find("\n\n\n")); }

// The screen's rows with a line that filled the 80 columns joined to the
// next: a path under a long build folder wraps.
std::string unwrapped(const std::string &screen) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = screen.find('\n', start);
    std::string row = screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += row;
    if (end == std::string::npos) return out;
    size_t columns = 0;
    for (unsigned char c : row) columns += (c & 0xC0) != 0x80;
    if (columns != 80) out += '\n';
    start = end + 1;
  }
}

}  // namespace

TEST(SpeechStartUp, FailureIsReportedAndWaitsForEnter) {
  // An unknown database: 1, and the file looked for. Before any prompt;
  // Enter ends the program with the failed start's status.
  std::string difones = (buildTree() / "share/kalevo/zolkar/som/difones").string();
  Outcome missing = startGame("DIFONES3", "NOPE", "type x\nkey Return\nkey 1\n");
  EXPECT_EQ(missing.status, 1);
  std::string said = "Erro de inicializa\u00e7\u00e3o: 1\nBanco de dados de voz: NOPE\nN\u00e3o encontrado: " + difones +
                     "/NOPE.DIF";
  EXPECT_EQ(unwrapped(top(missing.screen)), said + "\nx");
  EXPECT_NE(missing.errors.find(said + "\n"), std::string::npos) << missing.errors;
  // No exception list where the rules are: 2.
  TempDir copy;
  for (const char *f : {"KLVOZ.IND", "KLVOZ.DIF", "regras.rgr"})
    std::filesystem::copy_file(buildTree() / "share/kalevo/zolkar/som/difones" / f, copy.path / f);
  Outcome noExceptions = startGame("DIRDIFONES", copy.path.string(), "key Return\n");
  EXPECT_EQ(noExceptions.status, 1);
  EXPECT_EQ(top(noExceptions.screen), "Erro de inicializa\u00e7\u00e3o: 2\nBanco de dados de voz: KLVOZ\nN\u00e3o encontrado: " +
                                          copy.file("portug.exc"));
  // A damaged rule file: 2, the file named on screen, its lines on stderr.
  std::filesystem::copy_file(buildTree() / "share/kalevo/zolkar/som/difones/portug.exc", copy.path / "portug.exc");
  copy.write("regras.rgr", "(A)=a\nA=b\n(B=c\n");
  Outcome damaged = startGame("DIRDIFONES", copy.path.string(), "key Return\n");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(top(damaged.screen), "Erro de inicializa\u00e7\u00e3o: 2\nBanco de dados de voz: KLVOZ\nArquivo com defeito: " +
                                     copy.file("regras.rgr"));
  EXPECT_NE(damaged.errors.find(copy.file("regras.rgr") + " line 2: no '(' before the focus: A=b"), std::string::npos)
      << damaged.errors;
}

// The failed start's screen ends the program with the failed start's status
// whichever way the player leaves it; Ctrl+Break stays 255.
TEST(SpeechStartUp, EveryWayOutOfTheFailedStartGivesOne) {
  struct Case {
    const char *script;
    int status;
  } cases[] = {
      {"key Return\n", 1}, {"type x\nkey Escape\n", 1}, {"key F4 alt\n", 1},
      {"close\n", 1},      {"", 1},                      {"key Cancel ctrl\n", 255},
  };
  for (const Case &c : cases) {
    Outcome run = startGame("DIFONES3", "NOPE", c.script);
    EXPECT_EQ(run.status, c.status) << c.script << run.errors;
    EXPECT_EQ(top(run.screen).rfind("Erro de inicializa\u00e7\u00e3o: 1\n", 0), 0u) << c.script;
  }
}

// An index with nothing usable in it (not one whole record) fails the start
// as a missing one does,
// naming the file on the screen and what is wrong on stderr.
TEST(SpeechStartUp, AnEmptyOrCutIndexFailsTheStart) {
  const std::filesystem::path difones = buildTree() / "share/kalevo/zolkar/som/difones";
  std::ifstream in(difones / "KLVOZ.IND", std::ios::binary);
  std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    std::string index, detail;
  } cases[] = {
      {"", "KLVOZ.IND: is empty"},
      {index.substr(0, 10), "KLVOZ.IND: is cut short: record 1 has only 10"},
  };
  for (const Case &c : cases) {
    TempDir copy;
    for (const char *f : {"KLVOZ.DIF", "regras.rgr", "portug.exc"})
      std::filesystem::copy_file(difones / f, copy.path / f);
    copy.write("KLVOZ.IND", c.index);
    Outcome run = startGame("DIRDIFONES", copy.path.string(), "key Return\n");
    EXPECT_EQ(run.status, 1) << c.detail;
    EXPECT_EQ(top(run.screen), "Erro de inicializa\u00e7\u00e3o: 1\nBanco de dados de voz: KLVOZ\nArquivo com defeito: " +
                                   copy.file("KLVOZ.IND"))
        << c.detail;
    EXPECT_NE(run.errors.find(c.detail), std::string::npos) << run.errors;
  }
}

// Without any KALEVO.INI (or with a FIFO in its place, which must not block)
// the shipped defaults are used: their database, and the folders under the
// data root, named when missing.
TEST(SpeechStartUp, NoConfigurationNamesTheDefaultsLookedFor) {
  for (bool fifo : {false, true}) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("sys"));
    if (fifo) {
      ASSERT_EQ(mkfifo(dir.file("sys/KALEVO.INI").c_str(), 0600), 0);
    }
    Outcome run = runGame(dir, "key Return\n", "KALEVO_DATADIR=" + dir.file("dados"));
    EXPECT_EQ(run.status, 1) << fifo;
    EXPECT_EQ(top(run.screen), "Erro de inicializa\u00e7\u00e3o: 1\nBanco de dados de voz: KLVOZ\nN\u00e3o encontrado: " +
                                   dir.file("dados") + "/zolkar/som/letras")
        << fifo;
    if (fifo) {
      EXPECT_NE(run.errors.find(dir.file("sys/KALEVO.INI") + " is a FIFO"), std::string::npos) << run.errors;
    }
  }
}

// The library returns the failed start and shows nothing; the program's
// side beeps before its message, once.
TEST(SpeechStartUp, FailureBeeps) {
  TempDir dir;
  dir.write("sys/KALEVO.INI", "[TRADUTOR]\ndirLetras=" + dir.file("absent") + "\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("KALEVO_SYSDIR", dir.file("sys").c_str(), 1);
    setenv("KALEVO_AUDIO", "null", 1);
    static std::string beeps = dir.file("beeps.txt");
    std::atexit([] { std::ofstream(beeps) << headlessStats().beeps; });
    if (!std::freopen("/dev/null", "w", stderr) || !selectConsoleBackend()) _exit(99);
    bindConsoleStdio();
    ConsoleEvent enter;
    enter.kind = ConsoleEventKind::Char;
    enter.code = 13;
    headlessInject(enter);
    if (startSpeech(3, "") != 1) _exit(97);
    CloseDiphoneEngine();
    startSpeechOrEnd(3, "");
    _exit(98);  // not reached: the failed start ends the program
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(dir.read("beeps.txt"), "1");
}
