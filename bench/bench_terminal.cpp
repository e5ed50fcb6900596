// The terminal display on a pseudo-terminal:
//   echo     bytes written to the terminal for each character typed and
//            echoed, as the game does it (the key awaited with the cursor
//            shown, then written), over 500 keys;
//   game     bytes written for a whole game at level 9 won by a player who
//            types the sequence back (retenza in a pseudo-terminal, its
//            recordings missing so that only the game's own pauses count;
//            the player types each key when the cursor shows);
//   latency  a key's byte written to the terminal to the first block of the
//            key's letter recording handed to the sound card, over 200 keys.
// Run them through bench/terminal_bench.sh.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "klcrt.h"
#include "klfala.h"
#include "kltopo.h"
#include "klwave.h"
#include "retenza.h"

namespace {

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int report = -1;  // the bench's own standard output

void say(const std::string &text) {
  ssize_t ignored = ::write(report, text.data(), text.size());
  (void)ignored;
}

// Standard input and output on a new 80 x 25 pseudo-terminal; returns its master.
int onPseudoTerminal() {
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  report = ::dup(STDOUT_FILENO);
  ::dup2(slave, STDIN_FILENO);
  ::dup2(slave, STDOUT_FILENO);
  ::close(slave);
  return master;
}

// Reads what the terminal has been sent until it is quiet for 20 ms.
size_t drain(int master) {
  size_t total = 0;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) return total;
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return total;
    total += static_cast<size_t>(got);
  }
}

// Types c into the terminal a little after the program starts waiting.
struct Typist {
  int master;
  std::atomic<int> next{-1};
  std::atomic<int64_t> typedAt{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  explicit Typist(int m) : master(m) {
    thread = std::thread([this] {
      while (!stop) {
        int c = next.exchange(-1);
        if (c < 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        char byte = static_cast<char>(c);
        typedAt = nowNanoseconds();
        ssize_t ignored = ::write(master, &byte, 1);
        (void)ignored;
      }
    });
  }
  ~Typist() {
    stop = true;
    thread.join();
  }
};

int benchEcho() {
  int master = onPseudoTerminal();
  setenv("KALEVO_DISPLAY", "terminal", 1);
  setenv("KALEVO_AUDIO", "null", 1);
  if (!selectConsoleBackend()) return 1;
  keyPressed();  // the screen is drawn
  size_t first = drain(master);
  Typist typist(master);
  const int keys = 500;
  size_t total = 0;
  for (int i = 0; i < keys; ++i) {
    if (i % 70 == 0 && i > 0) {
      writeText("\r\n", 2);
      drain(master);
    }
    typist.next = 'a' + i % 26;
    writeChar(readKey());
    total += drain(master);
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "terminal echo: %d keys, %zu bytes, %.1f bytes per character typed and echoed "
                "(first screen %zu bytes)\n",
                keys, total, static_cast<double>(total) / keys, first);
  say(line);
  closeConsole();
}

int benchLatency() {
  int master = onPseudoTerminal();
  setenv("KALEVO_DISPLAY", "terminal", 1);
  if (!selectConsoleBackend()) return 1;
  startSpeechOrEnd(0, "");
  setStopOnKey(false);
  std::thread([master] { drain(master); for (;;) drain(master); }).detach();
  Typist typist(master);
  const char *keys = "aeioubcdfg0123456789";
  std::vector<double> latencies;
  int silent = 0;
  for (int i = 0; i < 200; ++i) {
    int64_t before = waveLastBlockStart();
    typist.next = keys[i % std::strlen(keys)];
    readKeySpoken();  // returns once the letter has been heard
    int64_t sound = waveLastBlockStart();
    if (sound == before) {
      ++silent;
      continue;
    }
    latencies.push_back(static_cast<double>(sound - typist.typedAt) / 1e6);
  }
  if (latencies.empty()) {
    say("no key was heard: is there a sound device?\n");
    return 1;
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double p) { return latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1) + 0.5)]; };
  char line[200];
  std::snprintf(line, sizeof line,
                "terminal key byte to first sample handed to the card over %zu keys (%d silent): "
                "median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                latencies.size(), silent, at(0.5), at(0.99), at(1.0));
  say(line);
  endSpeech();
  closeConsole();
}

int benchGame(const char *game) {
  const uint64_t seed = 9;
  // The keys of a player who always answers right: the level, then each
  // turn the whole sequence so far, then "n" to leave.
  seedRandom(seed);
  std::string sequence, plan = "9";
  for (int turn = 0; turn < LEVEL_LENGTH[8]; ++turn) {
    sequence += nextSymbol('9');
    plan += sequence;
  }
  plan += 'n';
  setenv("KALEVO_DISPLAY", "terminal", 1);
  setenv("KALEVO_AUDIO", "null", 1);
  setenv("KALEVO_SEED", std::to_string(seed).c_str(), 1);
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return std::perror("forkpty"), 1;
  if (child == 0) {
    ::execl(game, game, static_cast<char *>(nullptr));
    std::perror(game);
    ::_exit(127);
  }
  report = STDOUT_FILENO;
  const std::string shown = "\x1b[?25h";  // the cursor shows: a key is awaited
  std::string tail;
  size_t total = 0, typed = 0;
  const int64_t start = nowNanoseconds();
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the game has ended
    total += static_cast<size_t>(got);
    tail.append(buffer, static_cast<size_t>(got));
    size_t at;
    while ((at = tail.find(shown)) != std::string::npos) {
      tail.erase(0, at + shown.size());
      if (typed < plan.size()) {
        ssize_t ignored = ::write(master, &plan[typed++], 1);
        (void)ignored;
      }
    }
    if (tail.size() > shown.size()) tail.erase(0, tail.size() - shown.size());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  char line[300];
  std::snprintf(line, sizeof line,
                "terminal game at level 9 (%zu symbols, %zu keys typed of %zu, exit status %d, %.1f s): "
                "%zu bytes, %.1f bytes per key\n",
                sequence.size(), typed, plan.size(), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                static_cast<double>(nowNanoseconds() - start) / 1e9, total,
                static_cast<double>(total) / static_cast<double>(typed ? typed : 1));
  say(line);
  return typed == plan.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") return benchEcho();
  if (mode == "latency") return benchLatency();
  if (mode == "game" && argc > 2) return benchGame(argv[2]);
  std::fprintf(stderr, "usage: bench_terminal echo | latency | game RETENZA\n");
  return 2;
}
