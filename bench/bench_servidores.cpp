// From speakText to the first sound heard in a PulseAudio null sink (its
// monitor recorded by parec), for a one-sentence text, through every speech
// path side by side: the library's own diphone voice and the servers of
// types 3, 4, 5 and 54. Each call is spoken to its end before the next.
// Run it through bench/servidores_bench.sh, which makes the private session.
//
//   bench_servidores [CALLS]            (default 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "klcrt.h"
#include "klfala.h"
#include "kltopo.h"
#include "klservidores.h"
#include "kltexto.h"
#include "klwave.h"
#include "support/escuta.h"

namespace {

using Clock = Escuta::Clock;
using namespace std::chrono_literals;

const char *const SENTENCE = "Bom dia a todos.";

struct Path {
  const char *name;
  bool server;
  int type;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Polls the speech (which hands samples over) until it has ended and the
// sink has been quiet for a while.
void speakToTheEnd(const Escuta &escuta) {
  auto limit = Clock::now() + 20s;
  while (speechBusy() && Clock::now() < limit) std::this_thread::sleep_for(1ms);
  for (;;) {
    auto last = escuta.lastSound();
    if (!last || Clock::now() - *last > 250ms || Clock::now() > limit) return;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

int main(int argc, char **argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 50;
  if (calls < 1) calls = 50;
  if (!selectConsoleBackend()) return 1;
  Escuta escuta;
  if (!escuta.start()) {
    std::fprintf(stderr, "parec cannot record null.monitor: run bench/servidores_bench.sh\n");
    return 1;
  }
  const Path paths[] = {{"own diphone voice", false, 0},
                        {"type 3, Orvia", true, 3},
                        {"type 4, eSpeak NG in-process", true, 4},
                        {"type 5, speech-dispatcher", true, 5},
                        {"type 54, speech-dispatcher at ENDERECO", true, 54}};
  std::printf("speakText(\"%s\") to the first sound heard, %d calls each (ms):\n", SENTENCE, calls);
  std::printf("%-40s %8s %8s %8s %8s %6s\n", "path", "first", "p50", "p99", "max", "heard");
  std::printf("(\"to the card\": the first block taken by the sound card's callback, our player's paths)\n");
  int failures = 0;
  for (const Path &path : paths) {
    ServerOverrides overrides;
    overrides.wanted = path.server;
    overrides.type = path.type;
    setServerOverrides(overrides);
    startSpeechOrEnd(0, "");
    if (path.server && !serverActive()) {
      std::printf("%-40s did not start\n", path.name);
      failures++;
      endSpeech();
      continue;
    }
    speakToTheEnd(escuta);
    std::vector<double> latencies, toCard;  // heard; handed to the sound card (our player only)
    for (int i = 0; i < calls; i++) {
      auto t0 = Clock::now();
      speakText(SENTENCE);
      std::optional<Clock::time_point> heard;
      auto limit = t0 + 5s;
      int64_t called = std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
      int64_t card = 0;
      while (!(heard = escuta.firstSoundAfter(t0)) && Clock::now() < limit) {
        speechBusy();
        if (card == 0 && waveLastBlockStart() >= called) card = waveLastBlockStart();
        std::this_thread::sleep_for(200us);
      }
      if (card == 0 && waveLastBlockStart() >= called) card = waveLastBlockStart();
      // The own voice speaks before speakText returns: its first block is not seen.
      if (card != 0 && path.server) toCard.push_back(static_cast<double>(card - called) / 1e6);
      if (heard) latencies.push_back(std::chrono::duration<double, std::milli>(*heard - t0).count());
      speakToTheEnd(escuta);
    }
    endSpeech();
    if (latencies.empty()) {
      std::printf("%-40s nothing heard\n", path.name);
      failures++;
      continue;
    }
    std::printf("%-40s %8.1f %8.1f %8.1f %8.1f %3zu/%d", path.name, latencies.front(), percentile(latencies, 0.5),
                percentile(latencies, 0.99), *std::max_element(latencies.begin(), latencies.end()),
                latencies.size(), calls);
    if (!toCard.empty())
      std::printf("   to the card: p50 %.1f, p99 %.1f", percentile(toCard, 0.5), percentile(toCard, 0.99));
    std::printf("\n");
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
