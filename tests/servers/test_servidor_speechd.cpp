// The speech-dispatcher servers without a real service: addresses, rates,
// the protocol's lines, every way a start fails, and a test service that
// hangs up or goes silent at each step. The real service is spoken to by
// servidor_speechd_real (speechd_real.sh).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "klcrt.h"
#include "klservidor_speechd.h"
#include "support/ssip_falso.h"
#include "support/tempdir.h"

namespace {

// Each row gives an address text, whether it must parse, which kind it is, and the expected path
// or host and port. The "inet_socket:::1:6560" row expects host "::1" and port 6560, so the colons
// of an IPv6 host stay in the host. An empty host, a missing, zero, out-of-range, non-numeric or
// overflowing port, and a bare path with no kind prefix are all refused.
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
    // A refused text promises nothing about what was left in the output, so only the return value
    // is checked for it.
    if (!c.ok) continue;
    EXPECT_EQ(a.unixSocket, c.unixSocket) << c.text;
    // Only one of path and host is compared, chosen by the expected kind, so a unix row says
    // nothing about host and an inet row nothing about path.
    EXPECT_EQ(c.unixSocket ? a.path : a.host, c.where) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
}

TEST(SpeechDispatcherServer, RatesGoFromTenStepsToAHundred) {
  // Ten rate points per speed step, clamped to -100..100: speed 7 gives 70, speed 11 gives 100
  // rather than 110, and -40 gives -100 rather than -400.
  const std::pair<int, int> table[] = {{-10, -100}, {-3, -30}, {0, 0}, {7, 70}, {10, 100}, {11, 100}, {-40, -100}};
  for (auto [speed, rate] : table) EXPECT_EQ(speechdServerRate(speed), rate) << speed;
}

// Seconds a start took.
double timedStart(SpeechDispatcherBinding binding, const std::string &file, bool &started) {
  // The steady clock keeps a change of the wall clock during the start from skewing the measured
  // time.
  auto t0 = std::chrono::steady_clock::now();
  // The three numeric arguments are fixed for every caller; only the binding and the output file
  // vary.
  started = speechdServerStart(binding, 1, 0, 0, file);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A localhost port where nobody listens.
int closedPort() {
  // Binding to port 0 makes the kernel pick a free loopback port. The socket never listens and is
  // closed at once, so the port it leaves behind refuses connections immediately unless something
  // else takes it in the meantime.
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

// Each case sets up one cause of failure and checks that the start returns false, returns in under
// four seconds, and leaves an error text containing a fragment that names the cause. The server is
// then used as if it had started, to show that this does no harm.
TEST(SpeechDispatcherServer, EveryFailedStartIsQuickAndSaysWhy) {
  TempDir dir;
  // The settings file is read from the temporary folder, so each case's INI text is the only
  // configuration the start sees.
  ScopedEnv sysdir("KALEVO_SYSDIR", dir.path.string());
  // No service at the default address, and none that could be started.
  ScopedEnv address("SPEECHD_ADDRESS", "unix_socket:" + dir.file("speechd.sock"));
  // The command points at a file that is never created, so the user binding can neither connect
  // nor launch a service.
  ScopedEnv command("SPEECHD_CMD", dir.file("speech-dispatcher"));
  // A real but closed port makes the inet case fail by refusal rather than by timeout, which is
  // what keeps it within the four-second bound.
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
  for (const Case &c : cases) {
    // Rewritten for every case. The User rows write an empty file, so only the environment's
    // address and command apply to them.
    dir.write("KALEVO.INI", c.ini);
    // Starts true so that the check proves the call itself set it to false.
    bool started = true;
    double seconds = timedStart(c.binding, c.file, started);
    EXPECT_FALSE(started) << c.ini << c.file;
    EXPECT_LT(seconds, 4.0) << c.ini << c.file;  // none waits on a deadline
    EXPECT_NE(speechdServerErrorText().find(c.why), std::string::npos) << speechdServerErrorText();
    // Nothing was started: every operation is harmless.
    speechdServerSpeak("nada");
    EXPECT_FALSE(speechdServerBusy(0));
    // Stop reports true here, where nothing was running; the stop test below gets false after
    // cancelling a message being spoken.
    EXPECT_TRUE(speechdServerStop());
    speechdServerClose();
  }
}

TEST(SpeechDispatcherProtocol, RepliesAndNoticesAreReadWholeFromAnyCutOfTheBytes) {
  // A 225 reply with one data line, a 702 notice with two data lines and the text END, and a 249
  // reply ending in a bare LF instead of CRLF.
  const std::string stream =
      "225-7\r\n225 OK MESSAGE QUEUED\r\n702-7\r\n702-1\r\n702 END\r\n249-a\tpt-BR\tnone\r\n249 OK VOICE LIST SENT\n";
  // Feeding the stream in chunks of every size, from one byte up to the whole, proves that a reply
  // split anywhere, even between "\r" and "\n", is assembled the same way.
  for (size_t cut = 1; cut <= stream.size(); cut++) {
    SsipReader reader;
    std::vector<SsipReply> got;
    for (size_t at = 0; at < stream.size(); at += cut) {
      // The last chunk is shorter whenever cut does not divide the stream's length.
      ssipReceive(reader, std::string_view(stream).substr(at, cut));
      SsipReply r;
      while (ssipNextReply(reader, r)) got.push_back(r);
    }
    ASSERT_FALSE(reader.broken) << cut;
    ASSERT_EQ(got.size(), 3u) << cut;
    EXPECT_EQ(got[0].code, 225);
    EXPECT_EQ(got[0].lines, std::vector<std::string>{"7"});
    EXPECT_TRUE(got[1].notice());
    EXPECT_EQ(got[1].lines, (std::vector<std::string>{"7", "1"}));
    EXPECT_EQ(got[1].text, "END");
    EXPECT_EQ(got[2].lines, std::vector<std::string>{"a\tpt-BR\tnone"});
  }
  // What is not SSIP breaks the reader for good.
  for (const char *bad : {"HELLO\r\n", "22 OK\r\n", "225-7\r\n226 OK\r\n", "2x5 OK\r\n"}) {
    SsipReader reader;
    ssipReceive(reader, bad);
    SsipReply r;
    EXPECT_FALSE(ssipNextReply(reader, r)) << bad;
    EXPECT_TRUE(reader.broken) << bad;
  }
  SsipReader endless;
  // A line one byte longer than the longest allowed, with no line end, breaks the reader rather
  // than being buffered without bound.
  ssipReceive(endless, std::string(SsipReader::LONGEST_LINE + 1, 'x'));
  EXPECT_TRUE(endless.broken);
}

TEST(SpeechDispatcherProtocol, TextIsCutAfterEachEndOfSentence) {
  // A cut falls after ".", "!" or "?" only when whitespace follows, and that whitespace stays with
  // the sentence before it. So "3.50" and "1.000" stay whole, "..." and "?!" each count as one
  // end, the double space and the newline go with their sentences, and text with no end, even a
  // lone space, comes back as one piece.
  const std::pair<const char *, std::vector<std::string>> table[] = {
      {"Um. Dois! Tr\xeas? Quatro", {"Um. ", "Dois! ", "Tr\xeas? ", "Quatro"}},
      {"Fim.", {"Fim."}},
      {"R$ 3.50 e 1.000", {"R$ 3.50 e 1.000"}},
      {"Sim... e n\xe3o?!  Talvez.\nOutra", {"Sim... ", "e n\xe3o?!  ", "Talvez.\n", "Outra"}},
      {" ", {" "}},
  };
  for (const auto &[text, pieces] : table) EXPECT_EQ(sentencesOf(text), pieces) << text;
}

// A started server on the test service; the service's address as ENDERECO.
struct OnTestService {
  // Members are built in declaration order, so the folder and the system-directory variable exist
  // before the test service creates its socket inside that folder.
  TempDir dir;
  ScopedEnv sysdir{"KALEVO_SYSDIR", dir.path.string()};
  SsipFalso peer;
  explicit OnTestService(SsipFalso::Behaviour b, bool unixSocket = true)
      : peer(unixSocket ? dir.file("falso.sock") : "", b) {
    dir.write("KALEVO.INI", "[SERVFALA]\nENDERECO=" + peer.address + "\n");
  }
  ~OnTestService() { speechdServerClose(); }
  bool start() { return speechdServerStart(SpeechDispatcherBinding::Configured, 1, 0, 0, ""); }
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(SpeechDispatcherServer, AServiceThatHangsUpAtAnyStepOfTheStartFailsIt) {
  // The start's commands: name, two notices, SSML off, priority, voices,
  // language, voice, rate.
  constexpr int START_COMMANDS = 9;
  // For each count from 0 to 9, the test service answers that many start commands and then hangs
  // up. Every shorter count must fail with the hang-up text, and the full count must start.
  for (int answers = 0; answers <= START_COMMANDS; answers++) {
    OnTestService s({.answers = answers});
    ASSERT_TRUE(s.peer.ok);
    auto t0 = std::chrono::steady_clock::now();
    bool started = s.start();
    EXPECT_LT(secondsSince(t0), 10.0) << answers;
    if (answers == START_COMMANDS) {
      EXPECT_TRUE(started) << speechdServerErrorText();
      EXPECT_EQ(speechdServerChosenVoice(), "Brazil");
      // Index 5 is the sixth command: name, two notices, SSML off and priority come before the
      // voice list.
      EXPECT_EQ(s.peer.received().at(5), "LIST SYNTHESIS_VOICES");
      continue;
    }
    EXPECT_FALSE(started) << answers;
    EXPECT_NE(speechdServerErrorText().find("fechou a conex\xe3o"), std::string::npos) << answers << ": " << speechdServerErrorText();
    speechdServerSpeak("nada");
    EXPECT_FALSE(speechdServerBusy(0));
    // A failure during the start does not count as a loss. The flag is set only when a started
    // service goes away, as the next tests show.
    EXPECT_FALSE(speechdServerLost());
    // Nothing was given to speak, so nothing comes back.
    EXPECT_TRUE(speechdServerTakeUnspoken().empty());
  }
}

// A listener that takes the connection and never answers: on a unix socket,
// on 127.0.0.1, and as the user's own address.
TEST(SpeechDispatcherServer, AServiceThatNeverAnswersFailsTheStartInTime) {
  // Over both transports, the silent listener must make the start fail within twenty seconds. The
  // error must carry the no-answer text and the address, and exactly one connection may be made,
  // so no retry is attempted.
  for (bool unixSocket : {true, false}) {
    OnTestService s({.silent = true}, unixSocket);
    ASSERT_TRUE(s.peer.ok);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.start()) << s.peer.address;
    EXPECT_LT(secondsSince(t0), 20.0);
    EXPECT_NE(speechdServerErrorText().find("n\xe3o respondeu"), std::string::npos) << speechdServerErrorText();
    EXPECT_NE(speechdServerErrorText().find(s.peer.address), std::string::npos) << speechdServerErrorText();
    EXPECT_EQ(s.peer.connections(), 1);
  }
  OnTestService s({.silent = true});
  // The User binding takes its address from the environment instead of the INI, so the same silent
  // service is reached that way.
  ScopedEnv address("SPEECHD_ADDRESS", s.peer.address);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(speechdServerStart(SpeechDispatcherBinding::User, 1, 0, 0, ""));
  EXPECT_LT(secondsSince(t0), 20.0);
  EXPECT_NE(speechdServerErrorText().find("n\xe3o respondeu"), std::string::npos) << speechdServerErrorText();
}

TEST(SpeechDispatcherServer, TheSentencesALostServiceHadNotFinishedComeBack) {
  // The service hangs up at the second message, so only the first sentence is finished. The
  // sentence it hung up on comes back with the rest, even though its DATA line did arrive.
  OnTestService s({.hangUpAtMessage = 2});
  ASSERT_TRUE(s.start()) << speechdServerErrorText();
  speechdServerSpeak("Primeira\n.linha. Segunda frase. Terceira.");
  // Polling is bounded at 100 calls, so a server that stays busy fails the next check instead of
  // hanging the test.
  for (int i = 0; i < 100 && speechdServerBusy(0); i++) {}
  EXPECT_FALSE(speechdServerBusy(0));
  EXPECT_TRUE(speechdServerLost());
  EXPECT_NE(speechdServerErrorText().find("fechou a conex\xe3o"), std::string::npos) << speechdServerErrorText();
  // Given after the loss: kept too, in order.
  speechdServerSpeak("Mais.");
  EXPECT_EQ(speechdServerTakeUnspoken(), (std::vector<std::string>{"Segunda frase. ", "Terceira.", "Mais."}));
  // Taking the sentences empties the list.
  EXPECT_TRUE(speechdServerTakeUnspoken().empty());
  std::vector<std::string> got = s.peer.received();
  // A line that begins with a dot is not the end of the message.
  EXPECT_EQ(std::count(got.begin(), got.end(), "DATA:Primeira\n.linha. "), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "DATA:Segunda frase. "), 1);
  speechdServerClose();
  // Closing clears the lost state.
  EXPECT_FALSE(speechdServerLost());
}

// A service that stops answering once it has taken a message: speaking
// and busy each end in time, and the message comes back.
TEST(SpeechDispatcherServer, AServiceThatFallsSilentAfterTheStartIsLostInTime) {
  constexpr int START_COMMANDS = 9;
  {
    // Silent at the message's SPEAK.
    OnTestService s({.muteAfter = START_COMMANDS});
    ASSERT_TRUE(s.start()) << speechdServerErrorText();
    auto t0 = std::chrono::steady_clock::now();
    speechdServerSpeak("Uma frase.");
    EXPECT_LT(secondsSince(t0), 20.0);
    EXPECT_FALSE(speechdServerBusy(0));
    EXPECT_TRUE(speechdServerLost());
    EXPECT_EQ(speechdServerTakeUnspoken(), std::vector<std::string>{"Uma frase."});
  }
  {
    // Takes the message, never ends it, and answers nothing more.
    OnTestService s({.muteAfter = START_COMMANDS + 1, .speakMs = 600000});
    ASSERT_TRUE(s.start()) << speechdServerErrorText();
    speechdServerSpeak("Uma frase longa.");
    auto t0 = std::chrono::steady_clock::now();
    while (speechdServerBusy(0) && secondsSince(t0) < 40) {}
    EXPECT_LT(secondsSince(t0), 30.0);
    EXPECT_TRUE(speechdServerLost());
    EXPECT_NE(speechdServerErrorText().find("n\xe3o respondeu"), std::string::npos) << speechdServerErrorText();
    EXPECT_EQ(speechdServerTakeUnspoken(), std::vector<std::string>{"Uma frase longa."});
  }
}

TEST(SpeechDispatcherServer, StopCancelsAndWhatWasQueuedIsNotKept) {
  // The message lasts far longer than the test, so it is still being spoken when stop is called.
  OnTestService s({.speakMs = 600000});
  ASSERT_TRUE(s.start()) << speechdServerErrorText();
  speechdServerSpeak("Uma. Duas.");
  EXPECT_TRUE(speechdServerBusy(0));
  // Stop returns false after cancelling a message being spoken, unlike the idle case above.
  EXPECT_FALSE(speechdServerStop());
  EXPECT_FALSE(speechdServerBusy(0));
  // A stop is not treated as a loss of the service.
  EXPECT_FALSE(speechdServerLost());
  EXPECT_EQ(s.peer.received().back(), "CANCEL SELF");
}

}  // namespace
