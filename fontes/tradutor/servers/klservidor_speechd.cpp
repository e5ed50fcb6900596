#include "klservidor_speechd.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <speech-dispatcher/libspeechd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

#include "klcodepage.h"
#include "klconfig.h"
#include "klcrt.h"
#include "klservidor.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to be made, and each reply to come, before
// the service counts as gone: a wrong address or a listener that never
// answers must not hold the program.
constexpr int CONNECT_TIMEOUT_MS = 2000;
constexpr int REPLY_TIMEOUT_MS = 5000;
// The voice list is asked of the output module, which a busy machine or a
// module loading its voices can make slow.
constexpr int VOICE_LIST_TIMEOUT_MS = 20000;
// speech-dispatcher started on demand loads its modules before it answers.
constexpr int SPAWN_TIMEOUT_MS = 20000;
// After the spawn, how long its socket may take to take connections.
constexpr int SOCKET_AFTER_SPAWN_MS = 2000;
// Silence this long while text is being spoken makes busy ask whether the
// service still answers (it sends nothing between a message's notices).
constexpr int QUIET_BEFORE_PROBE_MS = 5000;
// How long speechdServerClose waits for speech to end before it hangs up anyway.
constexpr int LONGEST_CLOSE_WAIT_MS = 30000;
// Notices of messages not (yet) known kept at most.
constexpr size_t MOST_EARLY_ENDS = 256;

// SSIP codes relied on.
constexpr int RECEIVING_DATA = 230;
constexpr int NOTICE_END = 702;
constexpr int NOTICE_CANCEL = 703;

struct Message {
  size_t id;
  std::string text;  // Windows-1252, as handed to speechdServerSpeak
};

struct SpeechDispatcherServer {
  int fd = -1;
  SsipReader reader;
  Clock::time_point lastHeard;
  // Why the last exchange failed.
  std::string exchangeFailure;
  bool lost = false;
  // Handed over and not yet ended or cancelled, in order. A notice can
  // come before the message's id is known; such ids wait in endedEarly.
  std::vector<Message> speaking;
  std::set<size_t> endedEarly;
  std::vector<std::string> unspoken;

  std::vector<std::string> voices;
  std::string chosenVoice;
  int chosenRate = 0;
  std::string errorText;
} server;

void fail(const std::string &why) {
  server.errorText = why;
  std::fprintf(stderr, "speech-dispatcher: %s\n", cp1252ToUtf8(why).c_str());
}

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

void closeSocket() {
  if (server.fd >= 0) ::close(server.fd);
  server.fd = -1;
  server.reader = SsipReader{};
  server.speaking.clear();
  server.endedEarly.clear();
}

// A program that ends without closing the server hangs up first.
struct HangUpAtExit {
  ~HangUpAtExit() { closeSocket(); }
} hangUpAtExit;

// After a start: the service is gone; what it had not finished is kept for
// the caller.
void loseConnection(const std::string &why) {
  if (server.fd < 0) return;
  fail(why);
  for (Message &m : server.speaking) server.unspoken.push_back(std::move(m.text));
  closeSocket();
  server.lost = true;
}

void messageOver(const SsipReply &notice) {
  if (notice.lines.empty()) return;
  const std::string &number = notice.lines[0];
  if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos) return;
  size_t id = std::stoull(number);
  auto found = std::find_if(server.speaking.begin(), server.speaking.end(), [&](const Message &m) { return m.id == id; });
  if (found != server.speaking.end()) {
    server.speaking.erase(found);
    return;
  }
  server.endedEarly.insert(id);
  if (server.endedEarly.size() > MOST_EARLY_ENDS) server.endedEarly.erase(server.endedEarly.begin());
}

// Waits at most waitMs for bytes and takes what came. False when the
// service hung up or said something that is not SSIP.
bool receive(int waitMs) {
  pollfd p{server.fd, POLLIN, 0};
  int n = ::poll(&p, 1, waitMs);
  if (n < 0) return errno == EINTR;
  if (n == 0) return true;
  char block[65536];
  ssize_t got = ::recv(server.fd, block, sizeof block, MSG_DONTWAIT);
  if (got == 0) return false;
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  server.lastHeard = Clock::now();
  ssipReceive(server.reader, std::string_view(block, static_cast<size_t>(got)));
  return !server.reader.broken;
}

// The next reply that is not a notice, if one is whole; notices are acted on.
bool takeReply(SsipReply &reply) {
  while (ssipNextReply(server.reader, reply)) {
    if (!reply.notice()) return true;
    if (reply.code == NOTICE_END || reply.code == NOTICE_CANCEL) messageOver(reply);
  }
  return false;
}

bool sendAll(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t sent = ::send(server.fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (Clock::now() >= deadline) return false;
    // The service may be waiting for us to read its notices first.
    pollfd p{server.fd, POLLOUT | POLLIN, 0};
    int n = ::poll(&p, 1, msLeft(deadline));
    if (n > 0 && (p.revents & POLLIN) && !receive(0)) return false;
  }
  return true;
}

// Sends one command (or a message's data) and reads its reply within the
// deadline. False, with exchangeFailure saying why, when the service hung
// up, kept silent or answered what is not SSIP.
bool ask(std::string_view command, SsipReply &reply, int timeoutMs = REPLY_TIMEOUT_MS) {
  if (server.fd < 0) {
    server.exchangeFailure = "o speech-dispatcher n\xe3o est\xe1 conectado";
    return false;
  }
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line(command);
  line += "\r\n";
  if (!sendAll(line, deadline)) {
    server.exchangeFailure = "o speech-dispatcher fechou a conex\xe3o";
    return false;
  }
  for (;;) {
    if (takeReply(reply)) return true;
    if (server.reader.broken) {
      server.exchangeFailure = "o speech-dispatcher respondeu fora do protocolo SSIP";
      return false;
    }
    if (Clock::now() >= deadline) {
      server.exchangeFailure = "o speech-dispatcher n\xe3o respondeu em " + std::to_string(timeoutMs / 1000) + " s";
      return false;
    }
    if (!receive(msLeft(deadline))) {
      server.exchangeFailure = server.reader.broken ? "o speech-dispatcher respondeu fora do protocolo SSIP"
                                                    : "o speech-dispatcher fechou a conex\xe3o";
      return false;
    }
  }
}

bool succeeded(const SsipReply &reply) { return reply.code >= 200 && reply.code < 300; }

bool isPortuguese(const std::string &language) {
  return language.size() >= 2 && (language[0] == 'p' || language[0] == 'P') && (language[1] == 't' || language[1] == 'T') &&
         (language.size() == 2 || language[2] == '-' || language[2] == '_');
}

bool isBrazilian(const std::string &language) {
  return isPortuguese(language) && language.size() == 5 && (language[3] == 'b' || language[3] == 'B') &&
         (language[4] == 'r' || language[4] == 'R');
}

// The Portuguese voices of a voice list ("name\tlanguage\tvariant" lines),
// Brazilian first.
void portugueseVoices(const std::vector<std::string> &list, std::vector<std::string> &names,
                      std::vector<std::string> &languages) {
  names.clear();
  languages.clear();
  std::vector<std::string> otherNames, otherLanguages;
  for (const std::string &line : list) {
    size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string::npos) continue;
    size_t end = line.find('\t', tab + 1);
    std::string name = line.substr(0, tab), language = line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1);
    if (!isPortuguese(language)) continue;
    bool brazil = isBrazilian(language);
    (brazil ? names : otherNames).push_back(name);
    (brazil ? languages : otherLanguages).push_back(language);
  }
  names.insert(names.end(), otherNames.begin(), otherNames.end());
  languages.insert(languages.end(), otherLanguages.begin(), otherLanguages.end());
}

// A value for a command line of its own: line ends and controls would start
// another command.
std::string oneLine(std::string_view utf8) {
  std::string out(utf8);
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return out;
}

// A non-blocking connect, given up at the deadline. -1 with errno on failure.
int connectWithin(int family, const sockaddr *address, socklen_t size, int timeoutMs) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, address, size) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, timeoutMs);
    int error = 0;
    socklen_t length = sizeof error;
    if (n == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    errno = n == 0 ? ETIMEDOUT : error != 0 ? error : errno;
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

int connectTo(const SpeechDispatcherAddress &address) {
  if (address.unixSocket) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (address.path.size() >= sizeof a.sun_path) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(a.sun_path, address.path.data(), address.path.size());
    return connectWithin(AF_UNIX, reinterpret_cast<const sockaddr *>(&a), sizeof a, CONNECT_TIMEOUT_MS);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  std::string port = std::to_string(address.port);
  int resolved = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0) {
    errno = EHOSTUNREACH;
    return -1;
  }
  int fd = -1;
  for (addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next)
    fd = connectWithin(a->ai_family, a->ai_addr, a->ai_addrlen, CONNECT_TIMEOUT_MS);
  int saved = errno;
  ::freeaddrinfo(found);
  errno = saved;
  return fd;
}

std::string addressText(const SpeechDispatcherAddress &address) {
  return address.unixSocket ? "unix_socket:" + address.path
                            : "inet_socket:" + address.host + ":" + std::to_string(address.port);
}

// The user's own service's address, as every speech-dispatcher client finds
// it (SPEECHD_ADDRESS or the runtime folder's socket).
bool defaultAddress(SpeechDispatcherAddress &address, std::string &why) {
  char *error = nullptr;
  SPDConnectionAddress *found = spd_get_default_address(&error);
  if (error != nullptr) why = utf8ToCp1252(error);
  std::free(error);
  if (found == nullptr) return false;
  address = SpeechDispatcherAddress{};
  if (found->method == SPD_METHOD_UNIX_SOCKET && found->unix_socket_name != nullptr) {
    address.path = found->unix_socket_name;
  } else if (found->method == SPD_METHOD_INET_SOCKET && found->inet_socket_host != nullptr) {
    address.unixSocket = false;
    address.host = found->inet_socket_host;
    address.port = found->inet_socket_port;
  } else {
    why = "endere\xe7o sem caminho nem m\xe1quina";
    SPDConnectionAddress__free(found);
    return false;
  }
  SPDConnectionAddress__free(found);
  return true;
}

// Starts the user's speech-dispatcher for the socket, as its clients do
// (SPEECHD_CMD or speech-dispatcher, with --spawn), waiting until it is
// ready or has refused. Its words go to an unnamed file read back for the
// message, never to a pipe that a daemon left alive could write into.
bool spawnService(const SpeechDispatcherAddress &address, std::string &why) {
  const char *command = std::getenv("SPEECHD_CMD");
  std::string program = command && *command ? command : "speech-dispatcher";
  std::string port = std::to_string(address.port);
  std::vector<const char *> argv = {program.c_str(), "--spawn", "--communication-method"};
  if (address.unixSocket) {
    argv.insert(argv.end(), {"unix_socket", "--socket-path", address.path.c_str()});
  } else {
    argv.insert(argv.end(), {"inet_socket", "--port", port.c_str()});
  }
  argv.push_back(nullptr);

  const char *tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalevo-speechd-XXXXXX";
  int words = ::mkostemp(name.data(), O_CLOEXEC);
  if (words >= 0) ::unlink(name.c_str());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (words >= 0) {
    posix_spawn_file_actions_adddup2(&actions, words, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, words, STDERR_FILENO);
  }
  pid_t pid = -1;
  int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, const_cast<char *const *>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    if (words >= 0) ::close(words);
    why = "Autospawn de " + program + " falhou: " + utf8ToCp1252(std::strerror(error));
    return false;
  }
  int status = 0;
  bool ended = false, known = true;
  Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(SPAWN_TIMEOUT_MS);
  while (!ended) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) ended = true;
    else if (got < 0 && errno != EINTR) ended = true, known = false;  // reaped elsewhere
    else if (Clock::now() >= giveUp) break;
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::string said;
  if (words >= 0) {
    char block[1024];
    ssize_t got = ::pread(words, block, sizeof block, 0);
    if (got > 0) said.assign(block, static_cast<size_t>(got));
    ::close(words);
  }
  // Its last line says why it refused, after the time and pid in brackets;
  // a banner that it starts says nothing, and its status says more.
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  size_t lastLine = said.rfind('\n');
  if (lastLine != std::string::npos) said.erase(0, lastLine + 1);
  if (!said.empty() && said[0] == '[' && said.find("] ") != std::string::npos) said.erase(0, said.find("] ") + 2);
  if (said.find("starting") != std::string::npos) said.clear();
  said = oneLine(utf8ToCp1252(said));
  if (said.empty() && known && WIFEXITED(status)) said = "terminou com o c\xf3" "digo " + std::to_string(WEXITSTATUS(status));
  if (said.empty() && known && WIFSIGNALED(status)) said = "morto pelo sinal " + std::to_string(WTERMSIG(status));
  if (!ended) {
    why = "Autospawn de " + program + ": n\xe3o ficou pronto em " + std::to_string(SPAWN_TIMEOUT_MS / 1000) + " s";
    return false;
  }
  if (known && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    why = "Autospawn de " + program + " falhou" + (said.empty() ? std::string() : ": " + said);
    return false;
  }
  return true;
}

// Connects to the service (starting the user's own on demand); the socket
// is the server's from then on.
bool connectService(SpeechDispatcherBinding binding, SpeechDispatcherAddress &address) {
  std::string why;
  if (binding == SpeechDispatcherBinding::Configured) {
    std::string text = configValue("SERVFALA", "ENDERECO");
    if (text.empty()) {
      fail("falta o ENDERECO do servidor de fala em [SERVFALA]");
      return false;
    }
    if (!parseSpeechDispatcherAddress(text, address)) {
      fail("o ENDERECO \"" + text + "\" n\xe3o \xe9 unix_socket:CAMINHO nem inet_socket:M\xc1QUINA:PORTA");
      return false;
    }
    if (address.unixSocket) address.path = cp1252ToUtf8(address.path);
  } else if (!defaultAddress(address, why)) {
    fail("o endere\xe7o do speech-dispatcher n\xe3o foi encontrado" + (why.empty() ? std::string() : ": " + why));
    return false;
  }
  int fd = connectTo(address);
  if (fd < 0 && binding == SpeechDispatcherBinding::User && address.unixSocket) {
    if (!spawnService(address, why)) {
      fail(why);
      return false;
    }
    Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(SOCKET_AFTER_SPAWN_MS);
    while ((fd = connectTo(address)) < 0 && Clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (fd < 0) {
    fail("n\xe3o foi poss\xedvel falar com o speech-dispatcher em " + utf8ToCp1252(addressText(address)) + " (" +
         utf8ToCp1252(std::strerror(errno)) + ")");
    return false;
  }
  server.fd = fd;
  server.reader = SsipReader{};
  server.lastHeard = Clock::now();
  return true;
}

std::string userName() {
  const char *name = std::getenv("USER");
  std::string user = name && *name ? name : "";
  if (user.empty()) {
    if (passwd *entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) user = entry->pw_name;
  }
  for (char &c : user)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') c = '_';
  return user.empty() ? "kalevo" : user;
}

// The start's commands, each answered in time, or the start fails saying
// which step and why.
bool startSession(int voice, int speed, const SpeechDispatcherAddress &address) {
  SsipReply reply;
  auto step = [&](const std::string &command, const char *what, int timeoutMs = REPLY_TIMEOUT_MS) {
    if (!ask(command, reply, timeoutMs)) {
      fail(server.exchangeFailure + " (" + what + ", " + utf8ToCp1252(addressText(address)) + ")");
      return false;
    }
    return true;
  };
  auto refused = [&](const std::string &why) {
    fail(why + ": " + std::to_string(reply.code) + " " + oneLine(utf8ToCp1252(reply.text)));
    return false;
  };
  if (!step("SET SELF CLIENT_NAME " + userName() + ":kalevo:fala", "ao se apresentar")) return false;
  if (!succeeded(reply)) return refused("o speech-dispatcher recusou a conex\xe3o");
  for (const char *command : {"SET SELF NOTIFICATION END on", "SET SELF NOTIFICATION CANCEL on", "SET SELF SSML_MODE off",
                              "SET SELF PRIORITY message"}) {
    if (!step(command, "ao pedir os avisos de fim de fala")) return false;
    if (!succeeded(reply)) return refused("o speech-dispatcher recusou os avisos de fim de fala");
  }
  if (!step("LIST SYNTHESIS_VOICES", "ao listar as vozes", VOICE_LIST_TIMEOUT_MS)) return false;
  std::vector<std::string> languages;
  if (succeeded(reply)) portugueseVoices(reply.lines, server.voices, languages);
  if (server.voices.empty()) {
    if (!step("GET OUTPUT_MODULE", "ao perguntar o m\xf3" "dulo")) return false;
    std::string module;
    if (succeeded(reply) && !reply.lines.empty()) module = " no m\xf3" "dulo " + oneLine(utf8ToCp1252(reply.lines[0]));
    fail("o speech-dispatcher n\xe3o tem voz em portugu\xeas" + module);
    return false;
  }
  if (voice < 1 || static_cast<size_t>(voice) > server.voices.size()) {
    voice = 1;
    speed = 0;
  }
  size_t chosen = static_cast<size_t>(voice) - 1;
  const std::string &name = server.voices[chosen];
  if (!step("SET SELF LANGUAGE " + oneLine(languages[chosen]), "ao escolher a l\xedngua")) return false;
  bool languageSet = succeeded(reply);
  if (!step("SET SELF SYNTHESIS_VOICE " + oneLine(name), "ao escolher a voz")) return false;
  if (!languageSet || !succeeded(reply))
    return refused("o speech-dispatcher n\xe3o escolheu a voz " + oneLine(utf8ToCp1252(name)));
  server.chosenVoice = name;
  if (!step("SET SELF RATE " + std::to_string(speechdServerRate(speed)), "ao mudar a velocidade")) return false;
  if (succeeded(reply)) server.chosenRate = speechdServerRate(speed);
  return true;
}

// A message's data: its lines ended by CR LF, a line that begins with a
// dot doubled, and the end mark.
std::string messageData(std::string_view cp1252) {
  std::string utf8 = cp1252ToUtf8(cp1252), data;
  data.reserve(utf8.size() + 8);
  bool lineStart = true;
  for (char c : utf8) {
    if (c == '\r') continue;
    if (c == '\n') {
      data += "\r\n";
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') data += '.';
    lineStart = false;
    data += static_cast<unsigned char>(c) < 32 && c != '\t' ? ' ' : c;
  }
  data += "\r\n.";
  return data;
}

// Hands one sentence over; a service lost on the way keeps it unspoken.
void say(const std::string &sentence) {
  SsipReply reply;
  bool asked = ask("SPEAK", reply);
  if (asked && reply.code != RECEIVING_DATA) {
    messageBeep();
    return;
  }
  if (!asked || !ask(messageData(sentence), reply)) {
    loseConnection(server.exchangeFailure);
    server.unspoken.push_back(sentence);
    return;
  }
  if (!succeeded(reply) || reply.lines.empty() || reply.lines[0].empty() || reply.lines[0].size() > 18 ||
      reply.lines[0].find_first_not_of("0123456789") != std::string::npos) {
    messageBeep();
    return;
  }
  size_t id = std::stoull(reply.lines[0]);
  if (server.endedEarly.erase(id) == 0) server.speaking.push_back({id, sentence});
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

int speechdServerRate(int speed) { return std::clamp(speed, -10, 10) * 10; }

std::vector<std::string> sentencesOf(std::string_view text) {
  std::vector<std::string> pieces;
  size_t from = 0, i = 0;
  while (i < text.size()) {
    char c = text[i++];
    if (c != '.' && c != '!' && c != '?') continue;
    while (i < text.size() && (text[i] == '.' || text[i] == '!' || text[i] == '?')) i++;
    size_t blanks = i;
    while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t' || text[blanks] == '\n' ||
                                    text[blanks] == '\r'))
      blanks++;
    if (blanks == i || blanks == text.size()) continue;  // not an end, or the text's own
    pieces.emplace_back(text.substr(from, blanks - from));
    from = i = blanks;
  }
  if (from < text.size() || pieces.empty()) pieces.emplace_back(text.substr(from));
  return pieces;
}

bool parseSsipLine(std::string_view line, SsipLine &out) {
  if (line.size() < 4) return false;
  for (int i = 0; i < 3; i++)
    if (line[i] < '0' || line[i] > '9') return false;
  if (line[3] != '-' && line[3] != ' ') return false;
  out.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  out.last = line[3] == ' ';
  out.text = std::string(line.substr(4));
  return true;
}

void ssipReceive(SsipReader &reader, std::string_view bytes) {
  if (reader.broken) return;
  reader.bytes.append(bytes);
  size_t end = reader.bytes.find('\n');
  if (end == std::string::npos ? reader.bytes.size() > SsipReader::LONGEST_LINE : end > SsipReader::LONGEST_LINE)
    reader.broken = true;
}

bool ssipNextReply(SsipReader &reader, SsipReply &reply) {
  size_t start = 0;
  bool whole = false;
  while (!reader.broken) {
    size_t end = reader.bytes.find('\n', start);
    if (end == std::string::npos) break;
    std::string_view line(reader.bytes.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    SsipLine parsed;
    if (line.size() > SsipReader::LONGEST_LINE || !parseSsipLine(line, parsed) ||
        (!reader.lines.empty() && parsed.code != reader.code)) {
      reader.broken = true;
      break;
    }
    reader.code = parsed.code;
    reader.replySize += parsed.text.size() + 1;
    if (reader.replySize > SsipReader::LONGEST_REPLY) {
      reader.broken = true;
      break;
    }
    if (!parsed.last) {
      reader.lines.push_back(std::move(parsed.text));
      continue;
    }
    reply.code = parsed.code;
    reply.lines = std::move(reader.lines);
    reply.text = std::move(parsed.text);
    reader.lines.clear();
    reader.replySize = 0;
    whole = true;
    break;
  }
  reader.bytes.erase(0, start);
  if (!reader.broken && reader.bytes.size() > SsipReader::LONGEST_LINE && reader.bytes.find('\n') == std::string::npos)
    reader.broken = true;
  return whole;
}

std::vector<std::string> speechdServerVoices() { return server.voices; }
std::string speechdServerChosenVoice() { return server.chosenVoice; }
int speechdServerChosenRate() { return server.chosenRate; }
std::string speechdServerErrorText() { return server.errorText; }
bool speechdServerLost() { return server.lost; }

std::vector<std::string> speechdServerTakeUnspoken() {
  std::vector<std::string> taken = std::move(server.unspoken);
  server.unspoken.clear();
  return taken;
}

bool speechdServerStart(SpeechDispatcherBinding binding, int voice, int speed, int, const std::string &outputFile) {
  if (server.fd >= 0) speechdServerClose();
  server.errorText.clear();
  server.voices.clear();
  server.chosenVoice.clear();
  server.chosenRate = 0;
  server.lost = false;
  server.unspoken.clear();
  if (!outputFile.empty()) {
    fail("o speech-dispatcher n\xe3o grava a fala em arquivo");
    return false;
  }
  SpeechDispatcherAddress address;
  if (!connectService(binding, address)) return false;
  if (!startSession(voice, speed, address)) {
    closeSocket();
    return false;
  }
  return true;
}

void speechdServerSpeak(std::string_view text) {
  if (server.fd < 0 && !server.lost) return;
  for (std::string &sentence : sentencesOf(text.empty() ? std::string_view(" ") : text)) {
    if (server.fd < 0) server.unspoken.push_back(std::move(sentence));
    else say(sentence);
  }
}

bool speechdServerBusy(int) {
  if (server.fd < 0) return false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(20);
  SsipReply reply;
  for (;;) {
    while (takeReply(reply)) {
      // Nothing was asked: a reply here is out of step.
      loseConnection("o speech-dispatcher respondeu o que n\xe3o foi perguntado");
      return false;
    }
    if (server.reader.broken) {
      loseConnection("o speech-dispatcher respondeu fora do protocolo SSIP");
      return false;
    }
    if (server.speaking.empty()) return false;
    if (Clock::now() >= deadline) break;
    if (!receive(msLeft(deadline))) {
      loseConnection(server.reader.broken ? "o speech-dispatcher respondeu fora do protocolo SSIP"
                                          : "o speech-dispatcher fechou a conex\xe3o");
      return false;
    }
  }
  // A long silence: does it still answer?
  if (Clock::now() - server.lastHeard > std::chrono::milliseconds(QUIET_BEFORE_PROBE_MS)) {
    if (!ask("GET OUTPUT_MODULE", reply)) {
      loseConnection(server.exchangeFailure);
      return false;
    }
    if (server.speaking.empty()) return false;
  }
  postConsoleMessage(MSG_SERVER_WAKE, 0, 0);
  return true;
}

bool speechdServerStop() {
  if (server.fd < 0) return true;
  // What was queued is not to be heard: it is not kept for anyone.
  server.speaking.clear();
  SsipReply reply;
  if (!ask("CANCEL SELF", reply)) {
    loseConnection(server.exchangeFailure);
    return true;
  }
  if (!succeeded(reply)) return true;
  delay(50);
  return false;
}

void speechdServerClose() {
  if (server.fd >= 0) {
    // Real time: the console's delay may run on a virtual clock.
    auto giveUp = Clock::now() + std::chrono::milliseconds(LONGEST_CLOSE_WAIT_MS);
    while (speechdServerBusy(0)) {
      if (Clock::now() >= giveUp) {
        fail("a fala n\xe3o terminou em 30 s; a conex\xe3o foi fechada");
        break;
      }
      delay(300);
    }
    // Said in passing: the service ends the session on its own anyway.
    if (server.fd >= 0) {
      static constexpr char quit[] = "QUIT\r\n";
      [[maybe_unused]] ssize_t sent = ::send(server.fd, quit, sizeof quit - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  closeSocket();
  server.lost = false;
  server.unspoken.clear();
}

namespace {

template <SpeechDispatcherBinding binding>
bool startBound(int voice, int speed, int pitch, const std::string &outputFile) {
  return speechdServerStart(binding, voice, speed, pitch, outputFile);
}

// Its answer is for the tests: the dispatcher has nothing to do with it.
void cancelSpeech() { speechdServerStop(); }

}  // namespace

const SpeechServer speechdSpeechServer = {
    .name = "speech-dispatcher",
    .type = 5,
    .start = startBound<SpeechDispatcherBinding::User>,
    .close = speechdServerClose,
    .speak = speechdServerSpeak,
    .busy = speechdServerBusy,
    .stop = cancelSpeech,
    .errorText = speechdServerErrorText,
    .lost = speechdServerLost,
    .takeUnspoken = speechdServerTakeUnspoken,
};

const SpeechServer speechdConfiguredSpeechServer = {
    .name = "speech-dispatcher (ENDERECO)",
    .type = 54,
    .start = startBound<SpeechDispatcherBinding::Configured>,
    .close = speechdServerClose,
    .speak = speechdServerSpeak,
    .busy = speechdServerBusy,
    .stop = cancelSpeech,
    .errorText = speechdServerErrorText,
    .lost = speechdServerLost,
    .takeUnspoken = speechdServerTakeUnspoken,
};
