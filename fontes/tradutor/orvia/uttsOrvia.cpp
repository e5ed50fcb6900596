#include "uttsOrvia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "klcodepage.h"
#include "klpath.h"
#include "klregras.h"
#include "klwave.h"
#include "klwavfile.h"
#include "mbligacao.h"
#include "minireg.h"
#include "uttsCadeia.h"
#include "uttsPortug.h"
#include "uttsPreproc.h"
#include "uttsProsodia.h"

namespace {

constexpr WavFormat ORVIA_FORMAT = {ORVIA_SAMPLE_RATE, 16, 1};
constexpr uint32_t PLAY_CAPACITY = 2 * ORVIA_READ_SAMPLES;
// A stream cannot have its sizes rewritten: they say "as long as it goes".
constexpr uint32_t STREAM_SIZE = 0x7fffffff;

std::string outputFileName;
std::string outputPath;  // of the open file, for messages
bool writingToFile = false;
bool outputFailed = false;
int outputFd = -1;
bool outputSeekable = false;
double durationFactor = 1.0;
double pitchFactor = 1.0;
double volumeRatio = 1.0;
std::string errorText;
std::string failureText;  // errorText with the file and why, or MBROLA's own reason
StringList startMessages;  // the prosody file's, for the caller to show
std::string databasePath;
std::string mbrolaLibrary = MBROLA_LIBRARY;

short readBuffer[ORVIA_READ_SAMPLES];
uint8_t playBuffer[WAV_HEADER_BYTES + PLAY_CAPACITY];
uint32_t fill = 0;

bool writeAll(int fd, const void *data, size_t size) {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

void handOver() {
  WriteWaveHeader(playBuffer, ORVIA_SAMPLE_RATE, 16, fill, 1);
  playWaveBuffer(playBuffer, WAV_HEADER_BYTES + fill);
  fill = 0;
}

// Samples to the file, or into the play buffer, which goes to the wave
// player whenever it holds half a second.
bool deliver(const uint8_t *bytes, uint32_t n) {
  if (writingToFile) {
    if (outputFailed || outputFd < 0) return false;
    if (writeAll(outputFd, bytes, n)) return true;
    outputFailed = true;
    std::fprintf(stderr, "%s: %s\n", pathInMessage(outputPath, PathShownOn::Terminal).c_str(), std::strerror(errno));
    return false;
  }
  while (n > 0) {
    uint32_t take = std::min(n, PLAY_CAPACITY - fill);
    std::memcpy(playBuffer + WAV_HEADER_BYTES + fill, bytes, take);
    fill += take;
    bytes += take;
    n -= take;
    if (fill >= ORVIA_CHUNK_BYTES) handOver();
  }
  return true;
}

// An error of the synthesizer: it is reset and the utterance goes on.
bool mbrolaFailed() {
  if (Mbrola.lastError_MBR() == 0) return false;
  Mbrola.reset_MBR();
  return true;
}

int readSamples(int most) {
  try {
    return Mbrola.read_MBR(readBuffer, most);
  } catch (...) {
    return -1;
  }
}

// The database's path: the registry's entry for it, else where Linux keeps
// MBROLA voices, else the name as it is.
std::string databaseFor(const std::string &name) {
  std::string database = name;
  ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\TCTS\\Mbrola\\databases\\" + name + "\\", database);
  if (database == name)
    if (std::string found = FindMbrolaDatabase(name); !found.empty()) return found;
  if (database.empty()) database = "c:\\zolkar\\orviatts\\br4";
  return nativePath(database);
}

bool createOutputFile() {
  outputPath = outputFileName;
  outputFailed = false;
  // A pipe opened for reading too would be its own reader: a reader that
  // went away would never be noticed, and a full pipe would wait forever.
  struct stat existing;
  bool stream = ::stat(outputPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
  outputFd = ::open(outputPath.c_str(), (stream ? O_WRONLY : O_RDWR) | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (outputFd < 0) {
    std::fprintf(stderr, "%s: %s\n", pathInMessage(outputPath, PathShownOn::Terminal).c_str(), std::strerror(errno));
    return false;
  }
  struct stat info;
  outputSeekable = ::fstat(outputFd, &info) == 0 && S_ISREG(info.st_mode);
  uint8_t header[WAV_HEADER_BYTES];
  if (outputSeekable) WriteWaveHeader(header, ORVIA_SAMPLE_RATE, 16, 0, 1);
  else buildWavHeader(header, ORVIA_FORMAT, STREAM_SIZE, STREAM_SIZE);
  if (!writeAll(outputFd, header, sizeof header)) {
    errorText = "Arquivo de sa\xed" "da n\xe3o pode ser criado";
    ::close(outputFd);
    outputFd = -1;
    return false;
  }
  return true;
}

// The header rewritten from the file's size, so that the file is valid
// whatever failed before. A failure is said, never fatal.
void finishOutputFile() {
  if (outputFd < 0) return;
  bool ok = true;
  if (outputSeekable) {
    struct stat info;
    ok = ::fstat(outputFd, &info) == 0;
    if (ok) {
      uint64_t size = static_cast<uint64_t>(info.st_size);
      uint64_t dataOffset = WAV_HEADER_BYTES;
      ok = finishWavFile(outputFd, ORVIA_FORMAT, size > WAV_HEADER_BYTES ? size - WAV_HEADER_BYTES : 0, dataOffset);
    }
  }
  int error = errno;
  if (::close(outputFd) != 0 && ok) ok = false, error = errno;
  outputFd = -1;
  if (!ok && !outputFailed) std::fprintf(stderr, "%s: %s\n", pathInMessage(outputPath, PathShownOn::Terminal).c_str(), std::strerror(error));
  if (!ok) outputFailed = true;
}

}  // namespace

void WriteWaveHeader(uint8_t *buffer, uint32_t sampleRate, uint16_t bits, uint32_t dataSize, uint16_t channels) {
  buildWavHeader(buffer, WavFormat{sampleRate, bits, channels}, dataSize);
}

void SetOutputFile(const std::string &name) { outputFileName = name; }

void SetFactors(double duration, double pitch) {
  durationFactor = std::max(duration, ORVIA_SHORTEST_DURATION_FACTOR);
  pitchFactor = std::max(pitch, ORVIA_LOWEST_PITCH_FACTOR);
}

void SetVolumeRatio(double ratio) { volumeRatio = std::clamp(ratio, 0.0, 100.0); }

double OrviaDurationFactor() { return durationFactor; }
double OrviaPitchFactor() { return pitchFactor; }
bool OrviaOutputFailed() { return outputFailed; }

const std::string &OrviaErrorText() { return errorText; }
const std::string &OrviaFailureText() { return failureText.empty() ? errorText : failureText; }
const StringList &OrviaStartMessages() { return startMessages; }
void SetOrviaMbrolaLibrary(const std::string &library) { mbrolaLibrary = library; }
const std::string &OrviaDatabasePath() { return databasePath; }

bool OrviaStart(const std::string &database, const std::string &rules, const std::string &exceptions,
                const std::string &abbreviations, const std::string &prosody, const std::string &diphones) {
  errorText.clear();
  failureText.clear();
  startMessages.clear();
  if (!BindMbrola(mbrolaLibrary.c_str())) return false;
  auto orDefault = [](const std::string &name, const char *fallback) { return name.empty() ? fallback : name; };
  databasePath = databaseFor(orDefault(database, "br4"));
  if (Mbrola.init_MBR(databasePath.c_str()) < 0) {
    char why[512] = "";
    Mbrola.lastErrorStr_MBR(why, sizeof why);
    failureText = why;
    UnbindMbrola();
    return false;
  }
  Mbrola.setNoError_MBR(1);
  Mbrola.setVolumeRatio_MBR(static_cast<float>(volumeRatio));
  OrviaFiles files{orDefault(rules, "portug.nrl"), orDefault(exceptions, "portug.exc"),
                   orDefault(abbreviations, "portug.abr"), orDefault(prosody, "portug.pro"),
                   orDefault(diphones, "portug.dfn")};
  if (!LoadOrviaFiles(files, errorText, failureText, startMessages)) return false;
  finishOutputFile();  // a file of an earlier start
  if (outputFileName.empty()) {
    writingToFile = false;
    return true;
  }
  if (!createOutputFile()) return false;
  writingToFile = true;
  return true;
}

bool OrviaFeedLines(const StringList &lines, OrviaSampleSink sink, int blockSamples) {
  if (!MbrolaBound()) return false;
  int block = std::clamp(blockSamples, 1, ORVIA_READ_SAMPLES);
  bool result = true;
  Mbrola.reset_MBR();
  std::string line;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool last = i + 1 == lines.size();
    if (lines[i].empty() && !last) continue;
    line.assign(lines[i]).append("\r\n");
    Mbrola.write_MBR(line.c_str());
    if (mbrolaFailed()) result = false;
    if (last) Mbrola.flush_MBR();
    // Read after every line, so sound starts before the utterance ends.
    for (;;) {
      int n = readSamples(block);
      if (n < 0 && mbrolaFailed()) result = false;
      if (n <= 0) break;
      if (!sink.take(sink.context, readBuffer, static_cast<size_t>(n))) {
        Mbrola.reset_MBR();
        return result;
      }
    }
  }
  return result;
}

bool OrviaSpeakLines(const StringList &lines) {
  if (!MbrolaBound()) return false;
  WaveAsMade asMade;  // the samples play as they are, at 16 000 Hz
  fill = 0;
  // A file that cannot be written drops the rest of the sound: stop there.
  bool delivered = true;
  OrviaSampleSink sink{[](void *context, const short *samples, size_t count) {
                         bool ok = deliver(reinterpret_cast<const uint8_t *>(samples), 2 * static_cast<uint32_t>(count));
                         if (!ok) *static_cast<bool *>(context) = false;
                         return ok;
                       },
                       &delivered};
  bool result = OrviaFeedLines(lines, sink) && delivered;
  if (!writingToFile && fill > 0) {
    if (fill < ORVIA_SHORTEST_CHUNK) {
      std::memset(playBuffer + WAV_HEADER_BYTES + fill, 0, ORVIA_SHORTEST_CHUNK - fill);
      fill = ORVIA_SHORTEST_CHUNK;
    }
    handOver();
  }
  return result;
}

bool OrviaSpeak(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return true;
  StringList lines;
  {
    std::string expanded = ExpandWrittenText(text);
    StringList tokens = MakeTokenList(MarkQuestionWordTunes(expanded));
    StringList annotated = AssignProsodyValues(tokens);
    tokens = StringList();
    StringList phonemes = TranscribeTokens(annotated);
    annotated = StringList();
    lines = TimeAndPitch(phonemes, durationFactor, pitchFactor);
  }
  return OrviaSpeakLines(lines);
}

bool OrviaBusy() { return !writingToFile && waveBusy(); }

void OrviaStop() {
  if (!writingToFile) stopWave();
}

void OrviaClose() {
  finishOutputFile();
  ReleaseOrviaRules();
  ReleaseDiphones();
  if (MbrolaBound()) {
    Mbrola.close_MBR();
    UnbindMbrola();
  }
}
