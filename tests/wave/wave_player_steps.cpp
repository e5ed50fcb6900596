// The wave player on the sound card, driven one step a line from standard
// input, so that a script can act on the sound server between the steps:
//   play   queues a second of tone and returns at once
//   wait   waits (at most 10 s of real time) until the player is quiet
//   tone   plays a console tone for a tenth of a second (mixed by the
//          player's own device)
//   rest   waits (at most 10 s) until the device has rested
//   quit   ends
// Each step answers one line: the step and the player's state.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "klcrt.h"
#include "klwave.h"

namespace {

void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One second of a 441 Hz square wave, 8-bit mono 22050 Hz.
std::vector<uint8_t> toneImage() {
  const uint32_t rate = 22050, length = rate;
  std::vector<uint8_t> image = {'R', 'I', 'F', 'F'};
  put32(image, 36 + length);
  for (char c : std::string("WAVEfmt ")) image.push_back(static_cast<uint8_t>(c));
  put32(image, 16);
  const uint8_t format[] = {1, 0, 1, 0};
  image.insert(image.end(), format, format + 4);
  put32(image, rate);
  put32(image, rate);
  const uint8_t align[] = {1, 0, 8, 0};
  image.insert(image.end(), align, align + 4);
  for (char c : std::string("data")) image.push_back(static_cast<uint8_t>(c));
  put32(image, length);
  for (uint32_t i = 0; i < length; ++i) image.push_back((i / 25) % 2 ? 96 : 160);
  return image;
}

void report(const char *step) {
  WaveStatus s = waveStatus();
  std::printf("%s queued=%u open=%d opens=%u failed=%u outputFailed=%d resting=%d\n", step, s.queuedCount,
              s.deviceOpen ? 1 : 0, s.deviceOpens, s.failedOpens, waveOutputFailed() ? 1 : 0, s.deviceResting ? 1 : 0);
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (!selectConsoleBackend()) return 1;
  setWaveStopOnKey(false);
  std::vector<uint8_t> image = toneImage();
  std::string step;
  while (std::getline(std::cin, step)) {
    if (step == "play") {
      playWaveBuffer(image.data(), image.size());
    } else if (step == "wait") {
      for (int i = 0; i < 1000 && waveBusy(); ++i) delay(10);
    } else if (step == "tone") {
      startTone(440);
      delay(100);
      stopTone();
    } else if (step == "rest") {
      for (int i = 0; i < 1000 && !waveStatus().deviceResting; ++i) delay(10);
    } else if (step == "quit") {
      break;
    } else {
      std::printf("unknown step %s\n", step.c_str());
      return 2;
    }
    report(step.c_str());
  }
  stopWave();
  return 0;
}
