// The speech-dispatcher servers against a real speech-dispatcher, heard in
// a PulseAudio null sink. Run by speechd_real.sh, which makes the private
// session: XDG_RUNTIME_DIR with PulseAudio, XDG_CONFIG_HOME with a
// speech-dispatcher configuration (espeak-ng by default), and
//   KALEVO_TEST_SPEECHD_CONF   that configuration folder,
//   KALEVO_TEST_SPEECHD_OUTRO  the address of a second service.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "klcrt.h"
#include "klservidor_speechd.h"
#include "support/escuta.h"
#include "support/tempdir.h"

namespace {

using Clock = Escuta::Clock;
using namespace std::chrono_literals;

const char *const SENTENCE = "O rato roeu a roupa do rei de Roma.";
const char *const LONG_TEXT =
    "Era uma vez um menino que morava numa casa muito antiga, perto do rio. "
    "Todas as manh\xe3s ele acordava cedo para ver os p\xe1ssaros e contar os barcos que passavam. "
    "Um dia, encontrou uma garrafa com um bilhete dentro, escrito numa l\xedngua que ningu\xe9m conhecia.";

std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

class SpeechDispatcherReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(env("KALEVO_TEST_SPEECHD_CONF").empty()) << "run through speechd_real.sh";
    ASSERT_TRUE(escuta.start()) << "parec cannot record null.monitor";
  }
  void TearDown() override { speechdServerClose(); }

  // Polls busy as the dispatcher does, until false; the time it turned false.
  std::optional<Clock::time_point> waitIdle(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end)
      if (!speechdServerBusy(0)) return Clock::now();
    return std::nullopt;
  }

  Escuta escuta;
  TempDir sys;
  ScopedEnv sysdir{"KALEVO_SYSDIR", sys.path.string()};
};

TEST_F(SpeechDispatcherReal, TheUsersServiceSpeaksASentenceThatIsHeard) {
  ASSERT_TRUE(speechdServerStart(SpeechDispatcherBinding::User, 1, 0, 0, "")) << speechdServerErrorText();
  ASSERT_FALSE(speechdServerVoices().empty());
  EXPECT_EQ(speechdServerChosenVoice(), speechdServerVoices()[0]);
  ASSERT_FALSE(waitIdle(5s) == std::nullopt);

  auto t0 = Clock::now();
  speechdServerSpeak(SENTENCE);
  EXPECT_TRUE(speechdServerBusy(0));  // speaking has only begun
  auto heard = escuta.waitForSound(t0, 5s);
  ASSERT_TRUE(heard) << "nothing heard";
  EXPECT_TRUE(speechdServerBusy(0));  // and goes on
  auto over = waitIdle(20s);
  ASSERT_TRUE(over) << "busy never ended";
  std::this_thread::sleep_for(1500ms);
  // Busy lasted as long as the sound, within the recorder's delay and what a
  // loaded machine adds to it; a busy that ended at the start would be
  // seconds off.
  auto last = escuta.lastSound();
  ASSERT_TRUE(last);
  EXPECT_LT(*last - *over, 1000ms);
  EXPECT_GT(*over - *last, -1000ms);
  EXPECT_GT(escuta.soundSeconds(t0, Clock::now()), 1.0);

  // An empty text is one space: nothing heard, and nothing left busy.
  auto t1 = Clock::now();
  speechdServerSpeak("");
  EXPECT_TRUE(waitIdle(5s));
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(escuta.soundSeconds(t1, Clock::now()), 0.05);
}

TEST_F(SpeechDispatcherReal, StopCutsTheSpeechAtOnce) {
  ASSERT_TRUE(speechdServerStart(SpeechDispatcherBinding::User, 1, 0, 0, "")) << speechdServerErrorText();
  auto t0 = Clock::now();
  speechdServerSpeak(LONG_TEXT);
  ASSERT_TRUE(escuta.waitForSound(t0, 5s));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(speechdServerBusy(0));
  auto stoppedAt = Clock::now();
  EXPECT_FALSE(speechdServerStop());
  EXPECT_TRUE(waitIdle(3s)) << "still busy after the stop";
  // Unstopped, the text would go on for ten seconds more: a loaded machine
  // may still be draining the sound server's queue for over a second.
  std::this_thread::sleep_for(4000ms);
  auto last = escuta.lastSound();
  ASSERT_TRUE(last);
  EXPECT_LT(*last - stoppedAt, 3000ms) << "sound went on after the stop";
}

TEST_F(SpeechDispatcherReal, AVoicePastTheListIsTheFirstAtRateZero) {
  ASSERT_TRUE(speechdServerStart(SpeechDispatcherBinding::User, 1, 0, 0, "")) << speechdServerErrorText();
  std::vector<std::string> voices = speechdServerVoices();
  ASSERT_FALSE(voices.empty());
  int past = static_cast<int>(voices.size()) + 1;
  ASSERT_TRUE(speechdServerStart(SpeechDispatcherBinding::User, past, 5, 0, ""));
  EXPECT_EQ(speechdServerChosenVoice(), voices[0]);
  EXPECT_EQ(speechdServerChosenRate(), 0);
  ASSERT_TRUE(speechdServerStart(SpeechDispatcherBinding::User, 0, 5, 0, ""));
  EXPECT_EQ(speechdServerChosenRate(), 0);
  if (voices.size() >= 2) {
    ASSERT_TRUE(speechdServerStart(SpeechDispatcherBinding::User, 2, 5, 0, ""));
    EXPECT_EQ(speechdServerChosenVoice(), voices[1]);
    EXPECT_EQ(speechdServerChosenRate(), 50);
  }
}

TEST_F(SpeechDispatcherReal, TheConfiguredAddressIsUsedAndCloseWaitsForTheEnd) {
  sys.write("KALEVO.INI", "[SERVFALA]\nENDERECO=" + env("KALEVO_TEST_SPEECHD_OUTRO") + "\n");
  ASSERT_TRUE(speechdServerStart(SpeechDispatcherBinding::Configured, 1, 0, 0, "")) << speechdServerErrorText();
  auto t0 = Clock::now();
  speechdServerSpeak(SENTENCE);
  ASSERT_TRUE(escuta.waitForSound(t0, 5s));
  speechdServerClose();  // returns once the sentence has been said
  auto closedAt = Clock::now();
  // A close that did not wait would leave about two seconds of the sentence.
  std::this_thread::sleep_for(1500ms);
  auto last = escuta.lastSound();
  ASSERT_TRUE(last);
  EXPECT_LT(*last - closedAt, 1000ms) << "close returned while the sentence was still heard";
  EXPECT_GT(escuta.soundSeconds(t0, closedAt + 1000ms), 1.0);

  sys.write("KALEVO.INI", "[SERVFALA]\nENDERECO=unix_socket:" + sys.file("ninguem.sock") + "\n");
  auto t1 = Clock::now();
  EXPECT_FALSE(speechdServerStart(SpeechDispatcherBinding::Configured, 1, 0, 0, ""));
  EXPECT_LT(Clock::now() - t1, 1s);
}

// A service that dies while it speaks: busy ends and close returns, so the
// program can still end.
TEST_F(SpeechDispatcherReal, AServiceThatDiesLeavesNothingBusy) {
  std::string socket = sys.file("morre.sock"), pidFile = sys.file("morre.pid");
  std::string conf = env("KALEVO_TEST_SPEECHD_CONF");
  const char *argv[] = {"speech-dispatcher", "-s", "-t", "0", "-c", "unix_socket", "-S", socket.c_str(),
                        "-C", conf.c_str(), "-P", pidFile.c_str(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawnp(&pid, "speech-dispatcher", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
  // Its start takes seconds on a busy machine.
  for (int i = 0; i < 600 && access(socket.c_str(), F_OK) != 0; i++) std::this_thread::sleep_for(50ms);
  sys.write("KALEVO.INI", "[SERVFALA]\nENDERECO=unix_socket:" + socket + "\n");
  bool started = speechdServerStart(SpeechDispatcherBinding::Configured, 1, 0, 0, "");
  if (!started) kill(pid, SIGKILL);
  ASSERT_TRUE(started) << speechdServerErrorText();
  auto t0 = Clock::now();
  speechdServerSpeak(LONG_TEXT);
  ASSERT_TRUE(escuta.waitForSound(t0, 5s));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(waitIdle(2s)) << "busy after the service died";
  auto t1 = Clock::now();
  speechdServerClose();
  EXPECT_LT(Clock::now() - t1, 1s);
  speechdServerSpeak(SENTENCE);  // not connected: nothing happens
  EXPECT_FALSE(speechdServerBusy(0));
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("KALEVO_DISPLAY", "headless", 0);
  if (!selectConsoleBackend()) return 1;
  return RUN_ALL_TESTS();
}
