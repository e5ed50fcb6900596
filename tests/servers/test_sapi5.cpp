// The speech-dispatcher servers without a service to talk to: addresses,
// rates, and every way a start fails, each at once. The real service is
// spoken to by sapi5_real (speechd_real.sh).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "klcrt.h"
#include "sapi5.h"
#include "support/tempdir.h"

namespace {

// The table expects an inet host to be everything before the last colon, so "inet_socket:::1:6560"
// keeps "::1" as its host, and a port to be plain digits from 1 to 65535; a zero, a letter or a
// twenty-digit number is refused.
TEST(SpeechDispatcherAddress, ParsesBothKindsAndRefusesTheRest) {
  struct Case {
    const char *text;
    bool ok, unixSocket;
    const char *where;
    int port;
  } cases[] = {
      {"unix_socket:/run/user/1000/speech-dispatcher/speechd.sock", true, true,
       "/run/user/1000/speech-dispatcher/speechd.sock", 0},
      {"unix_socket:rel/sock", true, true, "rel/sock", 0},
      {"inet_socket:127.0.0.1:6560", true, false, "127.0.0.1", 6560},
      {"inet_socket:localhost:1", true, false, "localhost", 1},
      {"inet_socket:::1:6560", true, false, "::1", 6560},
      {"unix_socket:", false, false, "", 0},
      {"inet_socket:host", false, false, "", 0},
      {"inet_socket::6560", false, false, "", 0},
      {"inet_socket:host:", false, false, "", 0},
      {"inet_socket:host:0", false, false, "", 0},
      {"inet_socket:host:65536", false, false, "", 0},
      {"inet_socket:host:65a", false, false, "", 0},
      {"inet_socket:host:99999999999999999999", false, false, "", 0},
      {"/run/speechd.sock", false, false, "", 0},
      {"", false, false, "", 0},
  };
  for (const Case &c : cases) {
    SpeechDispatcherAddress a;
    ASSERT_EQ(parseSpeechDispatcherAddress(c.text, a), c.ok) << c.text;
    // For a refused text only the result is checked, not what was left in a.
    if (!c.ok) continue;
    EXPECT_EQ(a.unixSocket, c.unixSocket) << c.text;
    // A unix address is compared by its path, an inet one by its host.
    EXPECT_EQ(c.unixSocket ? a.path : a.host, c.where) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
}

TEST(SpeechDispatcherServer, RatesGoFromTenStepsToAHundred) {
  // Each step of speed is ten points of rate, clamped to -100..100: 7 gives 70, 11 gives 100, -40
  // gives -100.
  const std::pair<int, int> table[] = {{-10, -100}, {-3, -30}, {0, 0}, {7, 70}, {10, 100}, {11, 100}, {-40, -100}};
  for (auto [speed, rate] : table) EXPECT_EQ(sapi5Rate(speed), rate) << speed;
}

// Seconds a start took.
double timedStart(SpeechDispatcherBinding binding, const std::string &file, bool &started) {
  auto t0 = std::chrono::steady_clock::now();
  // Voice 1 with speed and pitch zero, so only the binding and the file decide the result.
  started = sapi5Start(binding, 1, 0, 0, file);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A localhost port where nobody listens.
int closedPort() {
  // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads which one, and
  // closing the socket leaves it with no listener.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr *>(&a), size);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(SpeechDispatcherServer, EveryFailedStartIsQuickAndSaysWhy) {
  TempDir dir;
  ScopedEnv sysdir("KALEVO_SYSDIR", dir.path.string());
  // No service at the default address, and none that could be started.
  ScopedEnv address("SPEECHD_ADDRESS", "unix_socket:" + dir.file("speechd.sock"));
  // A command path in the empty temporary folder, so no service can be spawned either.
  ScopedEnv command("SPEECHD_CMD", dir.file("speech-dispatcher"));
  // Taken once, so the last case and its expected text name the same port.
  std::string port = std::to_string(closedPort());
  struct Case {
    SpeechDispatcherBinding binding;
    std::string ini, file, why;
  } cases[] = {
      {SpeechDispatcherBinding::User, "", "", "Autospawn"},
      {SpeechDispatcherBinding::User, "", "fala.wav", "arquivo"},
      {SpeechDispatcherBinding::Configured, "[SERVFALA]\n", "", "falta o ENDERECO"},
      {SpeechDispatcherBinding::Configured, "[SERVFALA]\nENDERECO=/tmp/x.sock\n", "", "unix_socket:CAMINHO"},
      {SpeechDispatcherBinding::Configured, "[SERVFALA]\nENDERECO=unix_socket:" + dir.file("outro.sock") + "\n", "",
       "outro.sock"},
      {SpeechDispatcherBinding::Configured, "[SERVFALA]\nENDERECO=inet_socket:127.0.0.1:" + port + "\n", "",
       "127.0.0.1:" + port},
  };
  // Each case rewrites KALEVO.INI before its start, so no case sees the previous one's settings;
  // the why text must appear in the error.
  for (const Case &c : cases) {
    dir.write("KALEVO.INI", c.ini);
    bool started = true;
    double seconds = timedStart(c.binding, c.file, started);
    EXPECT_FALSE(started) << c.ini << c.file;
    EXPECT_LT(seconds, 1.0) << c.ini << c.file;
    EXPECT_NE(sapi5ErrorText().find(c.why), std::string::npos) << sapi5ErrorText();
    // Nothing was started: every operation is harmless.
    sapi5Speak("nada");
    EXPECT_FALSE(sapi5Busy(0));
    EXPECT_TRUE(sapi5Stop());
    sapi5Close();
  }
}

}  // namespace
