// Start-up, for each display: the window, the terminal (the game on a new
// 80 x 25 pseudo-terminal, its output read and thrown away) and headless.
// Over 20 starts of the game's own process (its real start-up), the time
// from the start to
//   - the title prompt begun: its line in the sound log (KALEVO_SOUND_LOG,
//     a FIFO read here), for every display;
//   - the title's first sample handed to the sound card: a watcher thread in
//     the child reports the moment the card got its first block; not for
//     headless, whose virtual clock plays nowhere (its own default, which is
//     kept here).
//   bench_startup [sdl|terminal|headless]...
// With no argument: every display, the window only where there is a desktop.
// Needs a sound server and a display for the window: run it through
// bench/audio_bench.sh.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "klcrt.h"
#include "klwave.h"
#include "retenza.h"

extern char **environ;

namespace {

constexpr int STARTS = 20;
constexpr int REPORT_FD = 3;           // the child's line with the first block's time
constexpr int FIRST_SOUND_MS = 20000;  // a start slower than this is a failure

bool isHeadless(const char *display) { return std::strcmp(display, "headless") == 0; }

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The watcher: writes when the sound card got its first block, and ends the child.
void reportFirstBlock() {
  for (;;) {
    int64_t first = waveLastBlockStart();
    if (first != 0) {
      std::string line = std::to_string(first) + "\n";
      ssize_t ignored = ::write(REPORT_FD, line.data(), line.size());
      (void)ignored;
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

[[noreturn]] void runChild(const char *display) {
  setenv("KALEVO_DISPLAY", display, 1);
  if (isHeadless(display)) {
    unsetenv("KALEVO_AUDIO");
  } else {
    std::thread(reportFirstBlock).detach();
  }
  if (!selectConsoleBackend()) _exit(1);
  bindConsoleStdio();
  runGame();
  _exit(0);
}

// Reads and drops what the game writes to its terminal until it is closed.
void drainTerminal(int master) {
  char buffer[4096];
  while (::read(master, buffer, sizeof buffer) > 0) {
  }
}

// Milliseconds from one start of the game to the title begun and to its first
// sample on the sound card (negative when not measured).
struct Start {
  double begun = -1, firstSample = -1;
};

// Waits up to timeoutMs for a line on fd; the moment it came, or 0.
int64_t lineArrival(int fd, int timeoutMs) {
  int64_t end = nowNanoseconds() + int64_t(timeoutMs) * 1000000;
  char c;
  for (int64_t now = nowNanoseconds(); now < end; now = nowNanoseconds()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t got = ::read(fd, &c, 1);
    if (got == 1 && c == '\n') return nowNanoseconds();
    if (got == 0) ::usleep(1000);  // the FIFO has no writer yet, or any more
  }
  return 0;
}

// One start of the game with DISPLAY; false when it did not get as far as
// its title's sound (said on stderr).
bool oneStart(const char *self, const char *display, const std::string &fifo, Start &start) {
  bool terminal = std::strcmp(display, "terminal") == 0;
  // Every descriptor here closes in the child but for the copies made below.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  int log = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int master = -1, slave = -1;
  if (terminal) {
    winsize size{25, 80, 0, 0};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      std::perror("openpty");
      return false;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], REPORT_FD);
  if (terminal) {
    posix_spawn_file_actions_adddup2(&actions, slave, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  char child[] = "child";
  char *args[] = {const_cast<char *>(self), child, const_cast<char *>(display), nullptr};
  pid_t pid;
  int64_t started = nowNanoseconds();
  int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  std::thread drain;
  if (terminal) {
    ::close(slave);
    if (spawned == 0) drain = std::thread(drainTerminal, master);
  }
  if (spawned != 0) {
    ::close(report[0]);
    ::close(log);
    if (terminal) ::close(master);
    return false;
  }

  int64_t begun = lineArrival(log, FIRST_SOUND_MS);
  char line[64] = {0};
  ssize_t n = 0;
  if (begun && !isHeadless(display)) {
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, FIRST_SOUND_MS) > 0) n = ::read(report[0], line, sizeof line - 1);
  }
  ::close(report[0]);
  ::close(log);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (terminal) {
    drain.join();
    ::close(master);
  }
  if (!begun) {
    std::fprintf(stderr, "%s: the title did not begin within %d s\n", display, FIRST_SOUND_MS / 1000);
    return false;
  }
  start.begun = static_cast<double>(begun - started) / 1e6;
  start.firstSample = n > 0 ? static_cast<double>(std::stoll(line) - started) / 1e6 : -1;
  if (!isHeadless(display) && n <= 0) {
    std::fprintf(stderr, "%s: the title reached no sound card within %d s\n", display, FIRST_SOUND_MS / 1000);
    return false;
  }
  return true;
}

// "median M ms, max X ms" of the times.
std::string summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  char text[80];
  std::snprintf(text, sizeof text, "median %.1f ms, max %.1f ms", times[times.size() / 2], times.back());
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::strcmp(argv[1], "child") == 0) runChild(argv[2]);
  std::vector<const char *> displays(argv + 1, argv + argc);
  if (displays.empty()) {
    const char *x = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wayland && *wayland)) {
      displays.push_back("sdl");
    } else {
      std::printf("sdl: no desktop session here, not measured\n");
    }
    displays.push_back("terminal");
    displays.push_back("headless");
  }
  char folder[] = "/tmp/bench_startup-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  std::string fifo = std::string(folder) + "/sons";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return 1;
  setenv("KALEVO_SOUND_LOG", fifo.c_str(), 1);
  int failed = 0;
  for (const char *display : displays) {
    std::vector<double> begun, firstSample;
    for (int i = 0; i < STARTS; ++i) {
      Start start;
      if (!oneStart(argv[0], display, fifo, start)) break;
      begun.push_back(start.begun);
      if (start.firstSample >= 0) firstSample.push_back(start.firstSample);
    }
    if (begun.size() < STARTS) {
      ++failed;
      continue;
    }
    std::printf("%-8s process start over %d starts: to the title begun %s", display, STARTS, summary(begun).c_str());
    if (!firstSample.empty()) std::printf("; to its first sample on the sound card %s", summary(firstSample).c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  ::unlink(fifo.c_str());
  ::rmdir(folder);
  return failed ? 1 : 0;
}
