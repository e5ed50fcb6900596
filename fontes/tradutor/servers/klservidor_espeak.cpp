#include "klservidor_espeak.h"

#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "klcodepage.h"
#include "klcrt.h"
#include "klservidor.h"
#include "klwave.h"
#include "klwavfile.h"

namespace {

constexpr size_t LONGEST_TEXT = 64000;

struct EspeakServer {
  // eSpeak is set up once a process; its sample rate is kept.
  int espeakRate = 0;
  int defaultRate = 175, defaultPitch = 50;

  bool started = false;
  std::string chosenVoice;
  std::string lastText;

  // File output: the open WAV file and the data bytes written so far.
  int outputFd = -1;
  uint64_t outputBytes = 0;
  uint64_t outputDataOffset = WAV_HEADER_BYTES;

  // Shared with the synthesis thread, under `lock`.
  std::mutex lock;
  std::condition_variable textWaiting;
  std::condition_variable engineMoved;  // new samples, or the end of a text
  std::deque<std::string> texts;        // UTF-8, waiting for the engine
  std::vector<int16_t> samples;         // synthesized, not yet handed over
  unsigned generation = 0;              // a stop drops everything of older ones
  bool quitting = false;
  bool synthFailed = false;
  unsigned synthGeneration = 0;         // the generation of the text being synthesized
  std::thread synthesizer;

  // Text blocks handed over and not finished; changed by the thread.
  std::atomic<int> pending{0};
  // Between the first sample handed to the player and the end of its sound.
  bool playing = false;
  // Samples handed to the player and not yet heard, for `playing`.
  std::vector<int16_t> handing;

  // A program that ends without closing the server must not end in
  // std::terminate: the synthesis thread is stopped first.
  ~EspeakServer();
};

EspeakServer server;

// The program's thread may sleep until a window message comes: new samples
// and the end of a text wake it, so that it hands them over and polls again.
void wakeProgram() {
  server.engineMoved.notify_all();
  postConsoleMessage(MSG_SERVER_WAKE, 0, 0);
}

int onSynth(short *wav, int count, espeak_EVENT *) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(server.lock);
    if (server.synthGeneration != server.generation || server.quitting) return 1;  // stopped: abort at once
    if (wav && count > 0) {
      wake = server.samples.empty();
      server.samples.insert(server.samples.end(), wav, wav + count);
    }
  }
  if (wake) wakeProgram();
  return 0;
}

void synthesize() {
  std::unique_lock<std::mutex> hold(server.lock);
  for (;;) {
    server.textWaiting.wait(hold, [] { return server.quitting || !server.texts.empty(); });
    if (server.quitting) return;
    std::string text = std::move(server.texts.front());
    server.texts.pop_front();
    server.synthGeneration = server.generation;
    unsigned mine = server.generation;
    hold.unlock();
    espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8, nullptr, nullptr);
    hold.lock();
    if (mine != server.generation) continue;  // stopped: the stop cleared pending
    if (result != EE_OK) server.synthFailed = true;
    int was = server.pending.load();
    server.pending.store(was > 0 ? was - 1 : 0);
    hold.unlock();
    wakeProgram();
    hold.lock();
  }
}

bool initialiseEspeak() {
  if (server.espeakRate > 0) return true;
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0);
  if (rate <= 0) {
    std::fprintf(stderr, "eSpeak NG n\xc3\xa3o iniciou (faltam os dados do espeak-ng?)\n");
    return false;
  }
  server.espeakRate = rate;
  espeak_SetSynthCallback(onSynth);
  server.defaultRate = espeak_GetParameter(espeakRATE, 0);
  server.defaultPitch = espeak_GetParameter(espeakPITCH, 0);
  return true;
}

bool needsMbrola(const espeak_VOICE *v) { return v->identifier && std::strncmp(v->identifier, "mb/", 3) == 0; }

// The languages field: a priority byte, then a zero-terminated name, over
// and over, ending with a zero priority.
bool speaksPortuguese(const espeak_VOICE *v, bool brazilFirstOnly) {
  const char *p = v->languages;
  if (!p) return false;
  while (*p) {
    const char *name = p + 1;
    if (brazilFirstOnly) return std::strcmp(name, "pt-br") == 0;
    if (std::strncmp(name, "pt", 2) == 0 && (name[2] == 0 || name[2] == '-')) return true;
    p = name + std::strlen(name) + 1;
  }
  return false;
}

std::vector<std::string> listVoices() {
  std::vector<std::string> brazil, others;
  const espeak_VOICE **all = espeak_ListVoices(nullptr);
  for (int i = 0; all && all[i]; i++) {
    const espeak_VOICE *v = all[i];
    if (!v->name || needsMbrola(v) || !speaksPortuguese(v, false)) continue;
    (speaksPortuguese(v, true) ? brazil : others).push_back(v->name);
  }
  brazil.insert(brazil.end(), others.begin(), others.end());
  return brazil;
}

void stopThread() {
  if (!server.synthesizer.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(server.lock);
    server.quitting = true;
    server.generation++;
  }
  server.textWaiting.notify_all();
  server.synthesizer.join();
  server.quitting = false;
}

EspeakServer::~EspeakServer() { stopThread(); }

void writeOutput(const int16_t *data, size_t count) {
  const char *bytes = reinterpret_cast<const char *>(data);
  size_t left = count * sizeof(int16_t);
  while (left > 0) {
    ssize_t n = write(server.outputFd, bytes, left);
    if (n <= 0) {
      std::perror("eSpeak NG: arquivo de sa\xc3\xad" "da");
      return;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
    server.outputBytes += static_cast<uint64_t>(n);
  }
}

// Hands what the engine made to the file or the player, on this thread,
// never more than the player queues without waiting.
void handOver() {
  {
    std::lock_guard<std::mutex> hold(server.lock);
    if (!server.samples.empty()) {
      server.handing.insert(server.handing.end(), server.samples.begin(), server.samples.end());
      server.samples.clear();
    }
  }
  if (server.outputFd >= 0) {
    if (!server.handing.empty()) writeOutput(server.handing.data(), server.handing.size());
    server.handing.clear();
    return;
  }
  constexpr size_t blockSamples = WAVE_BLOCK_SIZE / 2;
  size_t done = 0;
  {
    WaveAsMade asMade;  // eSpeak's samples are not the diphone voice's to speed up
    while (done < server.handing.size() && waveStatus().queuedCount < WAVE_BLOCK_COUNT) {
      size_t n = std::min(blockSamples, server.handing.size() - done);
      playPcm(reinterpret_cast<const uint8_t *>(server.handing.data() + done), static_cast<uint32_t>(n * 2),
              static_cast<uint32_t>(server.espeakRate), 16, 1);
      server.playing = true;
      done += n;
    }
  }
  server.handing.erase(server.handing.begin(), server.handing.begin() + static_cast<std::ptrdiff_t>(done));
  if (server.playing && server.handing.empty() && !waveBusy()) {
    std::lock_guard<std::mutex> hold(server.lock);
    if (server.samples.empty()) server.playing = false;
  }
}

void releaseAll() {
  stopThread();
  if (server.outputFd >= 0) {
    close(server.outputFd);
    server.outputFd = -1;
  }
  server.texts.clear();
  server.samples.clear();
  server.handing.clear();
  server.pending = 0;
  server.playing = false;
  server.started = false;
}

}  // namespace

int espeakServerRate(int speed) {
  int rate = speed > 10 ? speed : 175 + 25 * speed;
  return std::clamp(rate, 80, 450);
}

int espeakServerPitch(int pitch) {
  int steps = static_cast<int16_t>(static_cast<uint16_t>(pitch & 0xFFFF));
  return std::clamp(50 + 5 * steps, 0, 100);
}

std::vector<std::string> espeakServerVoices() {
  if (!initialiseEspeak()) return {};
  return listVoices();
}

std::string espeakServerChosenVoice() { return server.chosenVoice; }
std::string espeakServerLastText() { return server.lastText; }

bool espeakServerStart(int voice, int speed, int pitch, const std::string &outputFile) {
  if (server.started) espeakServerClose();
  if (voice < 1) voice = 1;
  if (!initialiseEspeak()) return false;
  std::vector<std::string> voices = listVoices();
  if (voices.empty()) {
    std::fprintf(stderr, "eSpeak NG n\xc3\xa3o tem voz em portugu\xc3\xaas\n");
    return false;
  }
  const std::string &name = voices[std::min<size_t>(static_cast<size_t>(voice), voices.size()) - 1];
  if (espeak_SetVoiceByName(name.c_str()) != EE_OK) {
    std::fprintf(stderr, "eSpeak NG n\xc3\xa3o escolheu a voz %s\n", name.c_str());
    return false;
  }
  // A start with 0 leaves the engine's own values, not the last start's.
  if (espeak_SetParameter(espeakRATE, speed != 0 ? espeakServerRate(speed) : server.defaultRate, 0) != EE_OK ||
      espeak_SetParameter(espeakPITCH, pitch != 0 ? espeakServerPitch(pitch) : server.defaultPitch, 0) != EE_OK) {
    std::fprintf(stderr, "eSpeak NG recusou a velocidade ou o tom\n");
    return false;
  }
  if (!outputFile.empty()) {
    server.outputFd = open(outputFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    uint8_t header[WAV_HEADER_BYTES];
    buildWavHeader(header, WavFormat{static_cast<uint32_t>(server.espeakRate), 16, 1}, 0);
    if (server.outputFd < 0 || write(server.outputFd, header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
      std::fprintf(stderr, "eSpeak NG n\xc3\xa3o abriu o arquivo de sa\xc3\xad" "da %s: %s\n",
                   cp1252ToUtf8(outputFile).c_str(), std::strerror(errno));
      releaseAll();
      return false;
    }
    server.outputBytes = 0;
    server.outputDataOffset = WAV_HEADER_BYTES;
  }
  try {
    server.synthesizer = std::thread(synthesize);
    // Stopped at exit before any static state goes, the console's event
    // queue included, which the thread still posts to while it speaks: a
    // handler registered now runs before the destructors of everything
    // built before it.
    static bool stopAtExit = std::atexit(stopThread) == 0;
    (void)stopAtExit;
  } catch (const std::system_error &) {
    std::fprintf(stderr, "eSpeak NG: sem mem\xc3\xb3ria para a s\xc3\xadntese\n");
    releaseAll();
    return false;
  }
  server.chosenVoice = name;
  server.started = true;
  return true;
}

void espeakServerSpeak(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') first++;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') last--;
  if (first == last) return;
  std::string said(text.substr(first, std::min(last - first, LONGEST_TEXT)));
  if (said.size() == 1 && said[0] >= '0' && said[0] <= '9') said += '.';
  if (!server.started) return;
  if (waveStopOnKey() && keyPressed()) return;
  if (server.pending > 0) delay(20);
  server.lastText = said;
  handOver();
  {
    std::lock_guard<std::mutex> hold(server.lock);
    if (server.synthesizer.joinable() && !server.quitting) {
      server.texts.push_back(cp1252ToUtf8(said));
      server.pending++;
      server.textWaiting.notify_one();
      return;
    }
  }
  espeakServerStop();  // the engine cannot take the text
}

bool espeakServerBusy(int kind) {
  if (!server.started) return false;
  bool failed;
  {
    std::lock_guard<std::mutex> hold(server.lock);
    failed = server.synthFailed;
    server.synthFailed = false;
  }
  if (failed) espeakServerStop();
  handOver();
  if (server.pending > 0) {
    // The engine is still at work: wait a little for its next samples, and
    // keep the program's wait awake meanwhile. A wait on a virtual clock (the
    // headless display) would otherwise find nothing to wait for and end.
    {
      std::unique_lock<std::mutex> hold(server.lock);
      server.engineMoved.wait_for(hold, std::chrono::milliseconds(20),
                                  [] { return !server.samples.empty() || server.pending == 0; });
    }
    handOver();
    postConsoleMessage(MSG_SERVER_WAKE, 0, 0);
  }
  if (kind == 1) return server.pending > 0;
  return server.pending > 0 || server.playing;
}

void espeakServerStop() {
  {
    std::lock_guard<std::mutex> hold(server.lock);
    server.generation++;  // the thread aborts its text and forgets it
    server.texts.clear();
    server.samples.clear();
    server.pending = 0;
  }
  server.handing.clear();
  if (server.outputFd < 0 && server.playing) stopWave();
  server.playing = false;
}

void espeakServerClose() {
  if (!server.started) return;
  // The file gets everything that was asked for; the sound card is stopped.
  if (server.outputFd >= 0)
    while (espeakServerBusy(1)) delay(10);
  handOver();
  if (server.outputFd >= 0) {
    WavFormat format{static_cast<uint32_t>(server.espeakRate), 16, 1};
    if (!finishWavFile(server.outputFd, format, server.outputBytes, server.outputDataOffset))
      std::fprintf(stderr, "eSpeak NG n\xc3\xa3o terminou o arquivo de sa\xc3\xad" "da: %s\n", std::strerror(errno));
  }
  espeakServerStop();
  releaseAll();
}

namespace {

// eSpeak NG says on stderr why it did not start.
std::string noErrorText() { return {}; }

}  // namespace

const SpeechServer espeakSpeechServer = {
    .name = "eSpeak NG",
    .type = 4,
    .start = espeakServerStart,
    .close = espeakServerClose,
    .speak = espeakServerSpeak,
    .busy = espeakServerBusy,
    .stop = espeakServerStop,
    .errorText = noErrorText,
    .lost = nullptr,
    .takeUnspoken = nullptr,
};
