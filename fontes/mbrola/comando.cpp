// mbrola [-e] [-v VOLUME] VOICE INPUT OUTPUT  (and --help, --version)
// Reads phoneme lines from INPUT ("-": standard input) and writes the sound
// as it is made. OUTPUT "-", "-.wav", "-.au" or "-.raw" is a stream on
// standard output (WAV, Sun audio, bare samples), the way eSpeak NG and
// speech-dispatcher drive it: the header goes out at the first "#" or with
// the first samples, and samples follow as soon as the phonemes after them
// are known; what is made is written out at each "#" and before every read
// that could wait. Any other OUTPUT is a file, Sun audio for a name ending
// in .au, bare samples for .raw, WAV otherwise. SIGUSR1 throws away
// whatever is pending. When idle the program sits in a read of its input,
// which is how eSpeak NG tells that a request is done.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "klguarda.h"
#include "klopcoes.h"
#include "klwavfile.h"
#include "mbopcoes.h"
#include "mbrola.h"

namespace {

volatile sig_atomic_t cancelRequested = 0;

void onCancel(int) { cancelRequested = 1; }

enum class Kind { WAV, AU, RAW };

int inputFd = 0;
int outputFd = 1;
bool streaming = false;     // standard output, eSpeak NG's way
Kind kind = Kind::WAV;
bool headerWritten = false;
const char *outputFile = "";
uint64_t dataBytes = 0;
std::vector<uint8_t> unsent;  // sound made but not written yet
constexpr size_t WRITE_AT = 65536;
constexpr size_t AU_HEADER_BYTES = 24;
constexpr uint32_t AU_UNKNOWN_SIZE = 0xffffffffu;

bool endsWith(const char *name, const char *suffix) {
  size_t n = std::strlen(name), m = std::strlen(suffix);
  return n >= m && strcasecmp(name + n - m, suffix) == 0;
}

Kind kindOf(const char *name) {
  if (endsWith(name, ".au")) return Kind::AU;
  if (endsWith(name, ".raw")) return Kind::RAW;
  return Kind::WAV;
}

// Sun audio's header: ".snd", data offset, data size (or unknown), 16-bit
// linear PCM, rate, one channel; all big-endian, as its samples are.
void buildAuHeader(uint8_t *header, uint32_t rate, uint32_t dataBytes) {
  const uint32_t fields[6] = {0x2e736e64u, AU_HEADER_BYTES, dataBytes, 3, rate, 1};
  for (int i = 0; i < 6; ++i)
    for (int b = 0; b < 4; ++b) header[4 * i + b] = uint8_t(fields[i] >> (24 - 8 * b));
}

const char *const USAGE =
    "Usage: mbrola [-e] [-v VOLUME] VOICE INPUT OUTPUT\n"
    "Speaks MBROLA phoneme lines with a diphone voice.\n"
    "\n"
    "  VOICE   voice file, or the folder that holds it under its own name\n"
    "  INPUT   phoneme file, or - for standard input\n"
    "  OUTPUT  file: .au Sun audio, .raw bare samples, else WAV;\n"
    "          - or -.wav, -.au, -.raw: the same on standard output\n"
    "  -e, --ignore-errors  unknown phonemes are spoken as silence, errors are\n"
    "                       not fatal\n"
    "  -v, --volume=RATIO   volume ratio, 0 to 100 (1.0: as recorded)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when all was written, and also when the reader of a stream on\n"
    "standard output closed it early (eSpeak NG does so when it stops speaking);\n"
    "1 on any other failure, 2 for a bad command line.\n";

int commandLineError(const std::string &message) {
  return optionError("mbrola", message, MessageLanguage::English);
}

WavFormat outputFormat() { return {uint32_t(getFreq_MBR()), 16, 1}; }

// Writes everything; false when the reader went away or the disk failed.
// A cancel in the middle stops the rest but keeps the stream on whole samples.
bool writeAll(const uint8_t *data, size_t size, bool cancellable) {
  size_t done = 0;
  while (done < size) {
    if (cancellable && cancelRequested && done % 2 == 0) return true;
    ssize_t n = write(outputFd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool writeHeaderOnce() {
  if (headerWritten) return true;
  headerWritten = true;
  uint8_t h[WAV_HEADER_BYTES];
  size_t size = WAV_HEADER_BYTES;
  if (kind == Kind::RAW) return true;
  if (kind == Kind::AU) buildAuHeader(h, uint32_t(getFreq_MBR()), AU_UNKNOWN_SIZE), size = AU_HEADER_BYTES;
  else if (streaming) buildWavHeader(h, outputFormat(), 0x7fffffff, 0x7fffffff);
  else buildWavHeader(h, outputFormat(), 0);
  return writeAll(h, size, false);
}

// Writes out what was made; false when the writing failed.
bool sendUnsent() {
  if (unsent.empty()) return true;
  if (!writeHeaderOnce()) return false;
  bool ok = writeAll(unsent.data(), unsent.size(), true);
  unsent.clear();
  return ok;
}

// Takes the samples made so far; they go out once enough have gathered.
bool drainSamples() {
  static std::vector<short> samples(16000);
  int n;
  while ((n = read_MBR(samples.data(), int(samples.size()))) > 0) {
    if (cancelRequested) continue;  // read on to empty the queue
    size_t at = unsent.size();
    unsent.resize(at + size_t(n) * 2);
    std::memcpy(unsent.data() + at, samples.data(), size_t(n) * 2);
    if (kind == Kind::AU)
      for (size_t i = at; i < unsent.size(); i += 2) std::swap(unsent[i], unsent[i + 1]);
    dataBytes += uint64_t(n) * 2;
    if (unsent.size() >= WRITE_AT && !sendUnsent()) return false;
  }
  return true;
}

void cancelPending(std::string &partial) {
  cancelRequested = 0;
  reset_MBR();
  partial.clear();
  unsent.clear();
}

// Reports an error of the library; true when the program must stop.
bool reportError(const MbrolaOptions &options) {
  if (lastError_MBR() == MBR_ERR_NONE) return false;
  char text[512];
  lastErrorStr_MBR(text, sizeof text);
  std::fprintf(stderr, "mbrola: %s\n", text);
  resetError_MBR();
  return !options.noError;
}

bool isFlushLine(const std::string &line) {
  size_t end = line.find(';');
  if (end == std::string::npos) end = line.size();
  size_t first = line.find_first_not_of(" \t\r\n", 0);
  if (first == std::string::npos || first >= end) return false;
  if (line[first] != '#') return false;
  size_t rest = line.find_first_not_of(" \t\r\n", first + 1);
  return rest == std::string::npos || rest >= end;
}

// A stream's reader that went away is done listening (eSpeak NG closes the
// pipe); anything else is a failure with a message.
int outputFailed() {
  if (streaming && errno == EPIPE) return 0;
  std::fprintf(stderr, "mbrola: cannot write %s: %s\n", streaming ? "the standard output" : outputFile,
               std::strerror(errno));
  return 1;
}

// The header's sizes, now that they are known; RF64 past 4 GiB of sound,
// and an .au file past 4 GiB keeps the size unknown.
bool finishFile() {
  if (streaming) return true;
  bool ok = true;
  if (kind == Kind::WAV) {
    uint64_t dataOffset = WAV_HEADER_BYTES;
    ok = finishWavFile(outputFd, outputFormat(), dataBytes, dataOffset);
  } else if (kind == Kind::AU && dataBytes < AU_UNKNOWN_SIZE) {
    uint8_t h[AU_HEADER_BYTES];
    buildAuHeader(h, uint32_t(getFreq_MBR()), uint32_t(dataBytes));
    ok = pwrite(outputFd, h, sizeof h, 0) == ssize_t(sizeof h);
  }
  if (ok && close(outputFd) == 0) return true;
  std::fprintf(stderr, "mbrola: cannot finish the file %s: %s\n", outputFile, std::strerror(errno));
  return false;
}

// MBROLA voices are installed as FOLDER/NAME/NAME; the folder names the voice.
std::string voiceFile(const char *path) {
  struct stat info;
  std::string file = path;
  if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return file;
  while (file.size() > 1 && file.back() == '/') file.pop_back();
  size_t slash = file.rfind('/');
  return file + "/" + (slash == std::string::npos ? file : file.substr(slash + 1));
}

int run(int argc, char **argv) {
  MbrolaCommandLine line = parseMbrolaOptions(argc, argv);
  switch (line.action) {
    case MbrolaAction::Help: return printUsage("mbrola", USAGE, MessageLanguage::English);
    case MbrolaAction::Version: return printVersion("mbrola", MessageLanguage::English);
    case MbrolaAction::Error: return commandLineError(line.error);
    case MbrolaAction::Run: break;
  }
  const MbrolaOptions &options = line.options;
  outputFile = options.output.c_str();

  struct sigaction action {};
  action.sa_handler = onCancel;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must wake up
  sigaction(SIGUSR1, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (init_MBR(voiceFile(options.voice.c_str()).c_str()) < 0) {
    char text[512];
    lastErrorStr_MBR(text, sizeof text);
    std::fprintf(stderr, "mbrola: %s\n", text);
    return 1;
  }
  setNoError_MBR(options.noError ? 1 : 0);
  setVolumeRatio_MBR(options.volume);

  if (std::strcmp(options.input.c_str(), "-") != 0) {
    inputFd = open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) {
      std::fprintf(stderr, "mbrola: cannot open %s: %s\n", options.input.c_str(), std::strerror(errno));
      return 1;
    }
  }
  streaming = namesStandardOutput(options.output.c_str());
  kind = kindOf(options.output.c_str());
  if (!streaming) {
    outputFd = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputFd < 0) {
      std::fprintf(stderr, "mbrola: cannot create %s: %s\n", options.output.c_str(), std::strerror(errno));
      return 1;
    }
    if (!writeHeaderOnce()) {
      std::fprintf(stderr, "mbrola: cannot write %s: %s\n", options.output.c_str(), std::strerror(errno));
      return 1;
    }
  }

  std::string partial;
  char chunk[8192];
  for (;;) {
    // The next read may wait: what is made goes out first.
    if (!sendUnsent()) return outputFailed();
    ssize_t got = read(inputFd, chunk, sizeof chunk);
    if (cancelRequested) cancelPending(partial);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "mbrola: cannot read the phonemes: %s\n", std::strerror(errno));
      return 1;
    }
    if (got == 0) break;
    const char *p = chunk, *end = chunk + got;
    while (p < end) {
      const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
      if (!newline) {
        if (partial.size() < MBR_MAX_LINE + 2) partial.append(p, end);
        break;
      }
      partial.append(p, newline + 1);
      p = newline + 1;
      std::string line;
      line.swap(partial);
      write_MBR(line.c_str());
      if (reportError(options)) return 1;
      if (!drainSamples()) return outputFailed();
      if (isFlushLine(line) && (!writeHeaderOnce() || !sendUnsent())) return outputFailed();
      if (cancelRequested) {
        cancelPending(partial);
        break;  // the rest of this chunk came before the cancel
      }
    }
  }
  if (!partial.empty()) write_MBR(partial.c_str());
  flush_MBR();
  if (reportError(options)) return 1;
  if (!writeHeaderOnce() || !drainSamples() || !sendUnsent()) return outputFailed();
  return finishFile() ? 0 : 1;
}

}  // namespace

// Nothing thrown may end the command without a word (a voice too large for
// memory, say).
int main(int argc, char **argv) {
  readTerminalCharset();
  return runGuarded("mbrola", [&] { return run(argc, argv); });
}
