#include "sapi5.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <speech-dispatcher/libspeechd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "klcodepage.h"
#include "klconfig.h"
#include "klcrt.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Allocations made while one lives are not reported by the leak checker of a
// sanitizer build (nothing elsewhere).
struct LeakCheckPause {
#if defined(__SANITIZE_ADDRESS__)
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
#endif
};

// How long a connection to an inet address may take before the start gives
// up: a wrong address must not hold the program.
constexpr int CONNECT_TIMEOUT_MS = 1000;
// How long sapi5Close waits for speech to end before it hangs up anyway
// (a service that stopped answering must not keep the program from ending).
constexpr int LONGEST_CLOSE_WAIT_MS = 30000;

SPDConnection *connection = nullptr;
std::vector<std::string> voices;
std::string chosenVoice;
int chosenRate = 0;
std::string errorText;

// Filled by the library's reader thread, under `lock`: the messages handed
// over and not yet ended or cancelled. A notice can come before spd_say has
// returned the message's id; such ids wait in `endedEarly`.
std::mutex lock;
std::condition_variable idle;
std::set<size_t> speaking;
std::set<size_t> endedEarly;

void onMessageOver(size_t messageId, size_t, SPDNotificationType) {
  std::lock_guard<std::mutex> hold(lock);
  if (speaking.erase(messageId) == 0) {
    endedEarly.insert(messageId);
    if (endedEarly.size() > 256) endedEarly.erase(endedEarly.begin());
  }
  if (speaking.empty()) idle.notify_all();
}

void fail(const std::string &why) {
  errorText = why;
  std::fprintf(stderr, "speech-dispatcher: %s\n", cp1252ToUtf8(why).c_str());
}

// The service hung up (it ended or was killed): nothing more will end.
bool connectionLost() {
  if (connection == nullptr) return true;
  pollfd p{connection->socket, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void forgetMessages() {
  std::lock_guard<std::mutex> hold(lock);
  speaking.clear();
  endedEarly.clear();
  idle.notify_all();
}

void hangUp() {
  if (connection != nullptr) spd_close(connection);
  connection = nullptr;
  forgetMessages();
}

// A program that ends without closing the server hangs up first.
struct HangUpAtExit {
  ~HangUpAtExit() { hangUp(); }
} hangUpAtExit;

bool isPortuguese(const char *language) {
  return language != nullptr && (language[0] == 'p' || language[0] == 'P') && (language[1] == 't' || language[1] == 'T') &&
         (language[2] == 0 || language[2] == '-' || language[2] == '_');
}

bool isBrazilian(const char *language) {
  return isPortuguese(language) && language[2] != 0 && std::strlen(language) == 5 &&
         (language[3] == 'b' || language[3] == 'B') && (language[4] == 'r' || language[4] == 'R');
}

// The Portuguese voices of the current module: names and languages.
void listVoices(std::vector<std::string> &names, std::vector<std::string> &languages) {
  names.clear();
  languages.clear();
  SPDVoice **all = spd_list_synthesis_voices(connection);
  std::vector<std::string> otherNames, otherLanguages;
  for (int i = 0; all != nullptr && all[i] != nullptr; i++) {
    const SPDVoice *v = all[i];
    if (v->name == nullptr || !isPortuguese(v->language)) continue;
    bool brazil = isBrazilian(v->language);
    (brazil ? names : otherNames).push_back(v->name);
    (brazil ? languages : otherLanguages).push_back(v->language);
  }
  if (all != nullptr) free_spd_voices(all);
  names.insert(names.end(), otherNames.begin(), otherNames.end());
  languages.insert(languages.end(), otherLanguages.begin(), otherLanguages.end());
}

// Tries the inet address within CONNECT_TIMEOUT_MS, so that the library's
// own blocking connect is only made to a host that answers.
bool inetAddressAnswers(const SpeechDispatcherAddress &address) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  std::string port = std::to_string(address.port);
  if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (addrinfo *a = found; a != nullptr && !answered; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      answered = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      answered = poll(&p, 1, CONNECT_TIMEOUT_MS) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                 error == 0;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return answered;
}

}  // namespace

bool parseSpeechDispatcherAddress(std::string_view text, SpeechDispatcherAddress &address) {
  constexpr std::string_view unixPrefix = "unix_socket:", inetPrefix = "inet_socket:";
  address = SpeechDispatcherAddress{};
  if (text.substr(0, unixPrefix.size()) == unixPrefix) {
    address.path = std::string(text.substr(unixPrefix.size()));
    return !address.path.empty() && address.path.find('\0') == std::string::npos;
  }
  if (text.substr(0, inetPrefix.size()) != inetPrefix) return false;
  std::string_view rest = text.substr(inetPrefix.size());
  size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) return false;
  int port = 0;
  for (char c : rest.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
    if (port > 65535) return false;
  }
  if (port == 0) return false;
  address.unixSocket = false;
  address.host = std::string(rest.substr(0, colon));
  if (address.host.find('\0') != std::string::npos) return false;
  address.port = port;
  return true;
}

int sapi5Rate(int speed) { return std::clamp(speed, -10, 10) * 10; }

std::vector<std::string> sapi5Voices() { return voices; }
std::string sapi5ChosenVoice() { return chosenVoice; }
int sapi5ChosenRate() { return chosenRate; }
std::string sapi5ErrorText() { return errorText; }

bool sapi5Start(SpeechDispatcherBinding binding, int voice, int speed, int, const std::string &outputFile) {
  if (connection != nullptr) sapi5Close();
  errorText.clear();
  voices.clear();
  chosenVoice.clear();
  chosenRate = 0;
  if (!outputFile.empty()) {
    fail("o speech-dispatcher n\xe3o grava a fala em arquivo");
    return false;
  }

  SpeechDispatcherAddress parsed;
  std::string path, host;
  SPDConnectionAddress address{};
  const SPDConnectionAddress *chosen = nullptr;  // the default one
  if (binding == SpeechDispatcherBinding::Configured) {
    std::string text = configValue("SERVFALA", "ENDERECO");
    if (text.empty()) {
      fail("falta o ENDERECO do servidor de fala em [SERVFALA]");
      return false;
    }
    if (!parseSpeechDispatcherAddress(text, parsed)) {
      fail("o ENDERECO \"" + text + "\" n\xe3o \xe9 unix_socket:CAMINHO nem inet_socket:M\xc1QUINA:PORTA");
      return false;
    }
    if (parsed.unixSocket) {
      path = cp1252ToUtf8(parsed.path);
      address.method = SPD_METHOD_UNIX_SOCKET;
      address.unix_socket_name = path.data();
    } else {
      host = parsed.host;
      address.method = SPD_METHOD_INET_SOCKET;
      address.inet_socket_host = host.data();
      address.inet_socket_port = parsed.port;
      if (!inetAddressAnswers(parsed)) {
        fail("ningu\xe9m responde em " + text);
        return false;
      }
    }
    chosen = &address;
  }

  // A service that ends while we write to it must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  char *error = nullptr;
  {
    // libspeechd keeps a few strings of a connection that fails; they are
    // its own, made once a start, and not reported as ours.
    [[maybe_unused]] LeakCheckPause pause;
    connection = spd_open2("kalevo", "fala", nullptr, SPD_MODE_THREADED, chosen,
                           binding == SpeechDispatcherBinding::User, &error);
  }
  if (connection == nullptr) {
    fail(std::string("n\xe3o foi poss\xedvel falar com o speech-dispatcher") +
         (error != nullptr ? ": " + utf8ToCp1252(error) : std::string()));
    std::free(error);
    return false;
  }
  std::free(error);
  forgetMessages();
  connection->callback_end = onMessageOver;
  connection->callback_cancel = onMessageOver;
  if (spd_set_notification_on(connection, SPD_END) != 0 || spd_set_notification_on(connection, SPD_CANCEL) != 0 ||
      spd_set_data_mode(connection, SPD_DATA_TEXT) != 0) {
    fail("o speech-dispatcher recusou os avisos de fim de fala");
    hangUp();
    return false;
  }

  std::vector<std::string> languages;
  listVoices(voices, languages);
  if (voices.empty()) {
    char *module = spd_get_output_module(connection);
    fail(std::string("o speech-dispatcher n\xe3o tem voz em portugu\xeas") +
         (module != nullptr ? " no m\xf3" "dulo " + std::string(module) : std::string()));
    std::free(module);
    hangUp();
    return false;
  }
  if (voice < 1 || static_cast<size_t>(voice) > voices.size()) {
    voice = 1;
    speed = 0;
  }
  size_t chosenIndex = static_cast<size_t>(voice) - 1;
  if (spd_set_language(connection, languages[chosenIndex].c_str()) != 0 ||
      spd_set_synthesis_voice(connection, voices[chosenIndex].c_str()) != 0) {
    fail("o speech-dispatcher n\xe3o escolheu a voz " + utf8ToCp1252(voices[chosenIndex]));
    hangUp();
    return false;
  }
  chosenVoice = voices[chosenIndex];
  if (spd_set_voice_rate(connection, sapi5Rate(speed)) == 0) chosenRate = sapi5Rate(speed);
  return true;
}

void sapi5Speak(std::string_view text) {
  if (connection == nullptr) return;
  std::string said = text.empty() ? std::string(" ") : cp1252ToUtf8(text);
  int id = spd_say(connection, SPD_MESSAGE, said.c_str());
  if (id < 0) {
    messageBeep();
    return;
  }
  std::lock_guard<std::mutex> hold(lock);
  if (endedEarly.erase(static_cast<size_t>(id)) == 0) speaking.insert(static_cast<size_t>(id));
}

bool sapi5Busy(int) {
  if (connection == nullptr) return false;
  {
    std::unique_lock<std::mutex> hold(lock);
    if (idle.wait_for(hold, std::chrono::milliseconds(20), [] { return speaking.empty(); })) return false;
  }
  if (connectionLost()) {
    fail("o speech-dispatcher fechou a conex\xe3o");
    forgetMessages();
    return false;
  }
  postConsoleMessage(MSG_SERVER_WAKE, 0, 0);
  return true;
}

bool sapi5Stop() {
  if (connection == nullptr) return true;
  if (spd_cancel(connection) != 0) return true;
  delay(50);
  return false;
}

void sapi5Close() {
  if (connection == nullptr) return;
  // Real time: the console's delay may run on a virtual clock.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONGEST_CLOSE_WAIT_MS);
  while (sapi5Busy(0)) {
    if (std::chrono::steady_clock::now() >= giveUp) {
      fail("a fala n\xe3o terminou em 30 s; a conex\xe3o foi fechada");
      break;
    }
    delay(300);
  }
  hangUp();
}
