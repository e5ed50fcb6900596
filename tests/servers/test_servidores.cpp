// The speech-server dispatcher: routing, the [SERVFALA] settings and the
// front end's hooks, through the real Orvia server.
#include <gtest/gtest.h>

#include <string>

#include "klcrt.h"
#include "klfala.h"
#include "klservidores.h"
#include "kltexto.h"
#include "klwave.h"
#include "support/tempdir.h"

namespace {

TEST(Dispatcher, RoutesEachTypeToItsServer) {
  // Types 3, 5 and 54 each have their own server. Every other type listed, including the
  // neighbours 4, 6 and 55 and a negative type, falls back to the espeak server. Comparing
  // addresses requires the shared server objects themselves to be returned.
  const std::pair<int, const SpeechServer *> table[] = {
      {3, &orviaSpeechServer},   {5, &speechdSpeechServer},  {54, &speechdConfiguredSpeechServer},
      {0, &espeakSpeechServer},  {1, &espeakSpeechServer},   {2, &espeakSpeechServer},
      {4, &espeakSpeechServer},  {6, &espeakSpeechServer},   {7, &espeakSpeechServer},
      {55, &espeakSpeechServer}, {-3, &espeakSpeechServer}};
  for (auto [type, server] : table) EXPECT_EQ(&speechServerOfType(type), server) << type;
}

// speech-dispatcher neither running nor installed: types 5 and 54 fail at
// once and leave speech without a server.
struct NoSpeechDispatcher {
  // A socket path in a fresh folder and a command that is never created: neither connecting nor
  // launching can succeed. Each ScopedEnv restores its variable when the object is destroyed.
  TempDir dir;
  ScopedEnv address{"SPEECHD_ADDRESS", "unix_socket:" + dir.file("speechd.sock")};
  ScopedEnv command{"SPEECHD_CMD", dir.file("speech-dispatcher")};
};


// "sim" and "1" mark the server as wanted, "nao" and "N" do not, and a missing [SERVFALA] section
// gives all zeros. When the server is wanted with type 5, the speed of 50 is read as 0, while type
// 4 keeps 50. The speed "7x" is read as its leading 7.
TEST(Dispatcher, ReadsServfalaWithTheSpeedRule) {
  TempDir sys;
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  struct Case {
    const char *ini;
    bool wanted;
    int speed, type;
  } cases[] = {
      {"[TRADUTOR]\nSAPI=sim\n[SERVFALA]\nVELOCIDADE=50\nTIPOSAPI=5\n", true, 0, 5},
      {"[TRADUTOR]\nSAPI=1\n[SERVFALA]\nVELOCIDADE=50\nTIPOSAPI=4\n", true, 50, 4},
      {"[TRADUTOR]\nSAPI=nao\n[SERVFALA]\nVELOCIDADE=7x\nTIPOSAPI=3\n", false, 7, 3},
      {"[TRADUTOR]\nSAPI=N\n", false, 0, 0},
      {"[TRADUTOR]\n", false, 0, 0},
  };
  for (const Case &c : cases) {
    sys.write("KALEVO.INI", c.ini);
    ServerSettings s = configuredServerSettings();
    EXPECT_EQ(s.wanted, c.wanted) << c.ini;
    EXPECT_EQ(s.speed, c.speed) << c.ini;
    EXPECT_EQ(s.type, c.type) << c.ini;
  }
  NoSpeechDispatcher none;
  sys.write("KALEVO.INI", "[TRADUTOR]\nSAPI=S\n[SERVFALA]\nTIPOSAPI=5\n");
  startConfiguredServer();  // fails: no server and no wait
  EXPECT_FALSE(serverActive());
  EXPECT_FALSE(serverBusy(0));
}

TEST(Dispatcher, TheOrviaServerSpeaksTextsAndIsAlwaysStopped) {
  TempDir sys;
  // Audio goes to the null output, and the sound log records what the engine produced, so speech
  // can be checked without a sound card.
  setenv("KALEVO_AUDIO", "null", 1);
  setenv("KALEVO_SOUND_LOG", sys.file("sons.log").c_str(), 1);
  ScopedEnv sysdir("KALEVO_SYSDIR", sys.path.string());
  std::string build = KALEVO_BUILD_DIR;
  sys.write("KALEVO.INI", "[TRADUTOR]\nSAPI=sim\ndirLetras=" + build + "/share/kalevo/zolkar/som/letras\nDIRDIFONES=" + build +
                              "/share/kalevo/zolkar/som/difones\n" +
                              "[SINTETIZADOR]\nDIFONES3=KLVOZ\n[SERVFALA]\nTIPOSAPI=3\nVELOCIDADE=3\n[ORVIATTS]\nMBROLA_DB=" +
                              build + "/share/mbrola/kalevo1/kalevo1\nDIR=" + build + "/share/kalevo/zolkar/orviatts\n");
  ASSERT_TRUE(selectConsoleBackend());
  // Zero means the type-3 server started.
  ASSERT_EQ(startSpeech(3, ""), 0);
  ASSERT_TRUE(serverActive());
  EXPECT_EQ(activeServerType(), 3);
  speakText("Bom dia a todos.");
  EXPECT_NE(sys.read("sons.log").find("buffer "), std::string::npos);  // the Orvia engine's chunks
  // Still busy right after speakText, so speaking returns without waiting for the end.
  EXPECT_TRUE(speechBusy());
  stopSpeech();  // busy: stopped
  EXPECT_FALSE(speechBusy());
  stopSpeech();  // not busy: told anyway, nothing breaks
  EXPECT_FALSE(speechBusy());
  speakText("Outra frase.");
  endSpeech();  // waits for the server, then closes it
  EXPECT_FALSE(serverActive());
  EXPECT_FALSE(waveBusy());
}

}  // namespace
