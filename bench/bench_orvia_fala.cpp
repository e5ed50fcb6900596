// How soon the Orvia engine is heard: OrviaSpeak of a 20-word sentence, from
// the call to the first wave image handed to the wave player (goal: under
// 20 ms), on our libmbrola and voice from the build tree, with the null
// audio device and the headless display.
//
// The moment of the hand-over is seen through the sound log, whose line
// "buffer N" playWaveBuffer writes (and flushes) before it queues the
// samples: the log is a pipe read by a thread that notes when the first line
// after our own "mark" line arrives. The thread's wake-up is counted in.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "klcrt.h"
#include "klwave.h"
#include "klservidor_orvia.h"
#include "uttsOrvia.h"

namespace {

using Clock = std::chrono::steady_clock;

// 20 words, in Windows-1252.
const char *const SENTENCE =
    "De manh\xe3 o professor explicou aos alunos como a chuva se forma nas nuvens antes de cair sobre a cidade.";

int logPipe[2] = {-1, -1};
std::atomic<unsigned> handOvers{0};  // sentences whose first hand-over was seen
std::atomic<int64_t> handOverAt{0};  // when, in steady_clock nanoseconds
std::atomic<unsigned> images{0};     // every wave image handed over

// Reads the sound log: the line after each "mark" is the first hand-over of
// a sentence.
void readSoundLog() {
  std::string line;
  bool marked = false;
  char bytes[4096];
  ssize_t got;
  while ((got = ::read(logPipe[0], bytes, sizeof bytes)) > 0) {
    int64_t now = Clock::now().time_since_epoch().count();
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] != '\n') {
        line += bytes[i];
        continue;
      }
      if (line == "mark") {
        marked = true;
        line.clear();
        continue;
      }
      images.fetch_add(1);
      if (marked) {
        marked = false;
        handOverAt.store(now);
        handOvers.fetch_add(1);
      }
      line.clear();
    }
  }
}

std::string data(const char *extension) { return std::string(KALEVO_ORVIA_DADOS) + "/portug" + extension; }

void BM_OrviaSpeakFirstSample(benchmark::State &state) {
  SetOutputFile("");
  if (!OrviaStart(KALEVO_VOZ_MBROLA, data(".nrl"), data(".exc"), data(".abr"), data(".pro"), data(".dfn"))) {
    state.SkipWithError(("OrviaStart: " + OrviaErrorText() + " " + OrviaDatabasePath()).c_str());
    return;
  }
  SetFactors(orviaDurationFactor(0), orviaPitchFactor(0));  // the server's defaults, speed 0 and tone 0
  double wholeSeconds = 0;
  unsigned imagesBefore = images.load();
  for (auto _ : state) {
    unsigned seen = handOvers.load();
    logSoundStarted("mark");
    Clock::time_point start = Clock::now();
    bool spoken = OrviaSpeak(SENTENCE);
    Clock::time_point end = Clock::now();
    if (!spoken) {
      state.SkipWithError("OrviaSpeak failed");
      break;
    }
    // Every line is written before OrviaSpeak returns: a second is plenty.
    while (handOvers.load() == seen && Clock::now() - end < std::chrono::seconds(1)) std::this_thread::yield();
    if (handOvers.load() == seen) {
      state.SkipWithError("no wave image in the sound log");
      break;
    }
    int64_t first = handOverAt.load() - start.time_since_epoch().count();
    state.SetIterationTime(static_cast<double>(first) * 1e-9);
    wholeSeconds += std::chrono::duration<double>(end - start).count();
    while (waveBusy()) waitMessage();  // the virtual clock plays it at once
  }
  state.counters["whole_ms"] =
      benchmark::Counter(wholeSeconds * 1e3 / static_cast<double>(state.iterations()));
  // The images of the last sentence may still be on their way: a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  state.counters["images"] =
      benchmark::Counter(static_cast<double>(images.load() - imagesBefore) / static_cast<double>(state.iterations()));
  OrviaClose();
}

BENCHMARK(BM_OrviaSpeakFirstSample)->Name("OrviaSpeak")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (::pipe(logPipe) != 0) {
    std::perror("pipe");
    return 1;
  }
  std::string logPath = "/dev/fd/" + std::to_string(logPipe[1]);
  setenv("KALEVO_DISPLAY", "headless", 1);
  setenv("KALEVO_AUDIO", "null", 1);
  setenv("KALEVO_SOUND_LOG", logPath.c_str(), 1);
  if (!selectConsoleBackend()) return 1;
  std::thread reader(readSoundLog);
  reader.detach();  // it ends with the process, blocked on the pipe
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
