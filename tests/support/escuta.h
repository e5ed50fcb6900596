// Listening to a PulseAudio source (a null sink's monitor) from a test or a
// benchmark: parec records it as 16 kHz mono, and every 10 ms frame is kept
// with the time it arrived and its loudness, so that one can tell when sound
// was heard and when it stopped.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

class Escuta {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int RATE = 16000;
  static constexpr int FRAME = RATE / 100;  // 10 ms
  // A frame above 1 % of full scale (RMS) is sound.
  static constexpr double LEVEL = 0.01;

  ~Escuta() { stop(); }

  // Starts parec on `source`; false when it cannot run.
  bool start(const std::string &source = "null.monitor") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string device = "--device=" + source;
    const char *argv[] = {"parec", device.c_str(), "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                          "--latency-msec=10", nullptr};
    int failed = posix_spawnp(&pid, "parec", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) {
      close(fds[0]);
      pid = -1;
      return false;
    }
    fd = fds[0];
    reader = std::thread([this] { readFrames(); });
    // parec delivers silence from the monitor as soon as it records.
    for (int i = 0; i < 300; i++) {
      if (frameCount() > 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (reader.joinable()) reader.join();
    if (fd >= 0) close(fd);
    fd = -1;
  }

  size_t frameCount() const {
    std::lock_guard<std::mutex> hold(lock);
    return frames.size();
  }

  // The arrival of the first frame of sound at or after `after`.
  std::optional<Clock::time_point> firstSoundAfter(Clock::time_point after, double level = LEVEL) const {
    std::lock_guard<std::mutex> hold(lock);
    for (const Frame &f : frames)
      if (f.at >= after && f.rms >= level) return f.at;
    return std::nullopt;
  }

  // The arrival of the last frame of sound so far.
  std::optional<Clock::time_point> lastSound(double level = LEVEL) const {
    std::lock_guard<std::mutex> hold(lock);
    for (auto f = frames.rbegin(); f != frames.rend(); ++f)
      if (f->rms >= level) return f->at;
    return std::nullopt;
  }

  // Seconds of sound among the frames that arrived in [from, to).
  double soundSeconds(Clock::time_point from, Clock::time_point to, double level = LEVEL) const {
    std::lock_guard<std::mutex> hold(lock);
    int n = 0;
    for (const Frame &f : frames)
      if (f.at >= from && f.at < to && f.rms >= level) n++;
    return n * 0.01;
  }

  // Waits until sound arrives after `after`, at most `limit`.
  std::optional<Clock::time_point> waitForSound(Clock::time_point after, std::chrono::milliseconds limit,
                                                double level = LEVEL) const {
    auto end = Clock::now() + limit;
    for (;;) {
      if (auto t = firstSoundAfter(after, level)) return t;
      if (Clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  struct Frame {
    Clock::time_point at;
    double rms;
  };

  void readFrames() {
    int16_t buffer[FRAME];
    size_t have = 0;
    for (;;) {
      ssize_t n = read(fd, reinterpret_cast<char *>(buffer) + have, sizeof buffer - have);
      if (n <= 0) return;
      have += static_cast<size_t>(n);
      if (have < sizeof buffer) continue;
      have = 0;
      double sum = 0;
      for (int16_t s : buffer) sum += double(s) * s;
      Frame f{Clock::now(), std::sqrt(sum / FRAME) / 32768.0};
      std::lock_guard<std::mutex> hold(lock);
      frames.push_back(f);
    }
  }

  pid_t pid = -1;
  int fd = -1;
  std::thread reader;
  mutable std::mutex lock;
  std::vector<Frame> frames;
};
