// A speech service of our own for tests: it listens on a unix socket or on
// 127.0.0.1, takes speech-dispatcher's commands and answers them as the
// real one does (two Portuguese voices), and can be told to fail: keep
// silent from the start or after so many commands, hang up after so many
// commands, or hang up while it speaks a given message. It runs on a thread of its own until destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SsipFalso {
 public:
  struct Behaviour {
    bool silent = false;       // reads everything, answers nothing
    int answers = -1;          // hangs up instead of answering command number answers+1 (-1: never)
    int muteAfter = -1;        // answers this many commands, then nothing more (-1: never)
    int hangUpAtMessage = 0;   // hangs up once message n (1-based) has begun (0: never)
    int speakMs = 0;           // how long each message takes to end
  };

  // A unix socket at path, or (path empty) 127.0.0.1 on a free port.
  SsipFalso(const std::string &path, Behaviour b) : behaviour(b) {
    if (!path.empty()) {
      listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
      unlink(path.c_str());
      ok = bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
      address = "unix_socket:" + path;
    } else {
      listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof a;
      ok = bind(listener, reinterpret_cast<sockaddr *>(&a), size) == 0 &&
           getsockname(listener, reinterpret_cast<sockaddr *>(&a), &size) == 0;
      address = "inet_socket:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ok = ok && listen(listener, 8) == 0 && pipe(stopPipe) == 0;
    if (ok) worker = std::thread([this] { serve(); });
  }

  ~SsipFalso() {
    if (worker.joinable()) {
      [[maybe_unused]] ssize_t n = write(stopPipe[1], "x", 1);
      worker.join();
    }
    for (int fd : {listener, stopPipe[0], stopPipe[1]})
      if (fd >= 0) close(fd);
  }

  bool ok = false;
  std::string address;  // as ENDERECO and SPEECHD_ADDRESS take it

  // The commands received (message data as one entry "DATA:text").
  std::vector<std::string> received() const {
    std::lock_guard<std::mutex> hold(lock);
    return log;
  }
  int connections() const { return accepted; }

 private:
  void note(const std::string &line) {
    std::lock_guard<std::mutex> hold(lock);
    log.push_back(line);
  }

  // Waits for the connection or the stop; false on stop.
  bool waitFor(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0) {}
    return !(p[1].revents & POLLIN);
  }

  static void say(int fd, const std::string &text) {
    [[maybe_unused]] ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

  void serve() {
    while (waitFor(listener)) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted;
      talk(fd);
      close(fd);
    }
  }

  std::string reply(const std::string &command) {
    auto starts = [&](const char *p) { return command.rfind(p, 0) == 0; };
    if (starts("SET SELF CLIENT_NAME")) return "208 OK CLIENT NAME SET\r\n";
    if (starts("SET SELF NOTIFICATION")) return "220 OK NOTIFICATION SET\r\n";
    if (starts("SET SELF SSML_MODE")) return "219 OK SSML MODE SET\r\n";
    if (starts("SET SELF PRIORITY")) return "202 OK PRIORITY SET\r\n";
    if (starts("SET SELF LANGUAGE")) return "201 OK LANGUAGE SET\r\n";
    if (starts("SET SELF SYNTHESIS_VOICE")) return "209 OK VOICE SET\r\n";
    if (starts("SET SELF RATE")) return "203 OK RATE SET\r\n";
    if (starts("LIST SYNTHESIS_VOICES"))
      return "249-English\ten\tnone\r\n249-Brazil\tpt-BR\tnone\r\n249-Portugal\tpt-PT\tnone\r\n"
             "249 OK VOICE LIST SENT\r\n";
    if (starts("GET OUTPUT_MODULE")) return "251-falso\r\n251 OK GET RETURNED\r\n";
    if (starts("CANCEL")) return "210 OK CANCELED\r\n";
    if (starts("QUIT")) return "231 HAPPY HACKING\r\n";
    if (starts("SPEAK")) return "230 OK RECEIVING DATA\r\n";
    return "300 ERR UNKNOWN COMMAND\r\n";
  }

  static std::string notice(int code, int id, const char *what) {
    return std::to_string(code) + "-" + std::to_string(id) + "\r\n" + std::to_string(code) + "-1\r\n" +
           std::to_string(code) + " " + what + "\r\n";
  }

  void talk(int fd) {
    std::string bytes, data;
    bool inData = false;
    int commands = 0, messages = 0;
    struct Pending {
      int id;
      std::chrono::steady_clock::time_point endAt;
    };
    std::vector<Pending> pending;
    for (;;) {
      // Ends of speech due.
      auto now = std::chrono::steady_clock::now();
      for (auto p = pending.begin(); p != pending.end();) {
        if (p->endAt <= now) {
          say(fd, notice(702, p->id, "END"));
          p = pending.erase(p);
        } else {
          ++p;
        }
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      if (poll(p, 2, pending.empty() ? -1 : 5) < 0) continue;
      if (p[1].revents & POLLIN) return;
      if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
      char block[4096];
      ssize_t got = recv(fd, block, sizeof block, 0);
      if (got <= 0) return;
      bytes.append(block, static_cast<size_t>(got));
      size_t end;
      while ((end = bytes.find("\r\n")) != std::string::npos) {
        std::string line = bytes.substr(0, end);
        bytes.erase(0, end + 2);
        if (behaviour.silent) {
          note(line);
          continue;
        }
        if (inData) {
          if (line != ".") {
            data += (data.empty() ? "" : "\n") + (line.rfind("..", 0) == 0 ? line.substr(1) : line);
            continue;
          }
          inData = false;
          note("DATA:" + data);
          data.clear();
          int id = ++messages;
          say(fd, "225-" + std::to_string(id) + "\r\n225 OK MESSAGE QUEUED\r\n");
          say(fd, notice(701, id, "BEGIN"));
          if (id == behaviour.hangUpAtMessage) return;
          if (behaviour.speakMs == 0) say(fd, notice(702, id, "END"));
          else pending.push_back({id, std::chrono::steady_clock::now() + std::chrono::milliseconds(behaviour.speakMs)});
          continue;
        }
        note(line);
        if (behaviour.answers >= 0 && commands >= behaviour.answers) return;
        if (behaviour.muteAfter >= 0 && commands >= behaviour.muteAfter) {
          behaviour.silent = true;
          continue;
        }
        ++commands;
        if (line.rfind("CANCEL", 0) == 0) {
          for (const Pending &p : pending) say(fd, notice(703, p.id, "CANCELED"));
          pending.clear();
        }
        say(fd, reply(line));
        if (line == "SPEAK") inData = true;
      }
    }
  }

  Behaviour behaviour;
  int listener = -1;
  int stopPipe[2] = {-1, -1};
  std::thread worker;
  std::atomic<int> accepted{0};
  mutable std::mutex lock;
  std::vector<std::string> log;
};
