#include "kldifone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "klcodepage.h"
#include "klpath.h"
#include "klprofile.h"
#include "klregras.h"

namespace {

// The profile API reads directories into 81-byte buffers: 80 bytes are kept.
constexpr size_t DIRECTORY_CAPACITY = 81;

DiphoneEngineSettings settings;
std::string lettersDirectory;
std::string diphoneDirectory;
std::vector<DiphoneIndexRecord> diphoneIndex;
FILE *sampleFile = nullptr;
std::unique_ptr<unsigned char[]> outputBuffer;
DiphonePlayer outputPlayer = nullptr;
DiphoneStartFailure failure;

void addSeparator(std::string &dir) {
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
}

std::string readDirectory(const char *key, const char *def) {
  char value[DIRECTORY_CAPACITY];
  getProfileString("TRADUTOR", key, def, value, sizeof value, "KALEVO.INI");
  return value;
}

// Makes dir current (drives do not exist here, so there is no drive step).
// Without a way back to the old directory, only checks that dir could be
// made current.
bool makeCurrent(const std::string &dir, bool canReturn) {
  std::string path = nativePath(dir);
  if (canReturn) return chdir(path.c_str()) == 0;
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void closeSampleFile() {
  if (sampleFile) std::fclose(sampleFile);
  sampleFile = nullptr;
}

uint32_t littleEndian(const unsigned char *bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Notes what the start could not use; the first fault found is the one told.
void fail(DiphoneStartProblem problem, const std::string &path, const std::string &detail = "") {
  if (failure.problem != DiphoneStartProblem::None) return;
  failure.problem = problem;
  failure.path = path;
  failure.detail = detail;
}

FILE *openDatabaseFile(const std::string &path) {
  OpenFailure why;
  FILE *file = openRegularFile(path, &why);
  if (!file)
    fail(why == OpenFailure::Unreadable ? DiphoneStartProblem::Damaged : DiphoneStartProblem::Missing, path,
         why == OpenFailure::Unreadable ? "cannot be read" : "");
  return file;
}

bool isNameByte(unsigned char c) { return c > ' ' && c < 127 && !(c >= 'a' && c <= 'z'); }

// What is wrong with an index record, given the one before it and the size
// of the sample file; empty when nothing is. The bisection needs the names
// strictly ascending, and a unit past the end of the sample file would play
// short or not at all.
std::string recordFault(const unsigned char *raw, const DiphoneIndexRecord *previous, uint64_t sampleSize) {
  if (raw[0] > DIPHONE_NAME_CAPACITY) return "name length " + std::to_string(raw[0]) + " is over 8";
  for (size_t k = 0; k < raw[0]; ++k)
    if (!isNameByte(raw[1 + k])) return "the name holds a byte that is not an upper-case printable character";
  std::string_view name(reinterpret_cast<const char *>(raw + 1), raw[0]);
  if (previous && !(previous->nameView() < name)) return "the names are not in ascending order";
  uint64_t end = uint64_t{littleEndian(raw + 11, 4)} + littleEndian(raw + 9, 2);
  if (end > sampleSize)
    return "the unit ends at byte " + std::to_string(end) + ", past the end of the sample file (" +
           std::to_string(sampleSize) + " bytes)";
  return "";
}

// An index larger than this is not one: a voice has a few thousand
// diphones, 15 bytes each.
constexpr size_t INDEX_MAX_BYTES = 16 << 20;

// Reads the whole index and checks it against the sample file's size. False
// when the file cannot be opened or read, is empty, too large, holds not one
// whole record, or holds a faulty record.
bool readIndex(const std::string &path, uint64_t sampleSize) {
  std::string bytes;
  OpenFailure why;
  bool ok = false;
  try {
    ok = readRegularFile(path, INDEX_MAX_BYTES, bytes, &why);
  } catch (const std::bad_alloc &) {
    fail(DiphoneStartProblem::Damaged, path, "does not fit in memory");
    return false;
  }
  if (!ok) {
    if (why == OpenFailure::TooLarge)
      fail(DiphoneStartProblem::Damaged, path, "is larger than " + std::to_string(INDEX_MAX_BYTES) + " bytes");
    else if (why == OpenFailure::Unreadable)
      fail(DiphoneStartProblem::Damaged, path, "cannot be read");
    else
      fail(DiphoneStartProblem::Missing, path);
    return false;
  }
  size_t count = bytes.size() / DIPHONE_INDEX_RECORD_SIZE;
  if (bytes.empty()) {
    fail(DiphoneStartProblem::Damaged, path, "is empty: it holds no diphone");
    return false;
  }
  // A copy or download that stopped early leaves part of a record: the
  // whole records before it are still a voice, and are used; the cut is told
  // once. Without one whole record there is nothing to speak with.
  if (size_t rest = bytes.size() % DIPHONE_INDEX_RECORD_SIZE; rest != 0) {
    std::string cut = "is cut short: record " + std::to_string(count + 1) + " has only " + std::to_string(rest) +
                      " of its " + std::to_string(DIPHONE_INDEX_RECORD_SIZE) + " bytes";
    if (count == 0) {
      fail(DiphoneStartProblem::Damaged, path, cut);
      return false;
    }
    static std::set<std::string> told;
    if (told.insert(path).second)
      std::fprintf(stderr, "%s %s: the %zu records before it are used.\n",
                   pathInMessage(path, PathShownOn::Terminal).c_str(), cut.c_str(), count);
  }
  diphoneIndex.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char *raw = reinterpret_cast<const unsigned char *>(bytes.data()) + i * DIPHONE_INDEX_RECORD_SIZE;
    std::string fault = recordFault(raw, i > 0 ? &diphoneIndex[i - 1] : nullptr, sampleSize);
    if (!fault.empty()) {
      fail(DiphoneStartProblem::Damaged, path, "record " + std::to_string(i + 1) + ": " + fault);
      diphoneIndex.clear();
      return false;
    }
    DiphoneIndexRecord &record = diphoneIndex[i];
    record.nameLength = raw[0];
    for (size_t k = 0; k < DIPHONE_NAME_CAPACITY; ++k) record.name[k] = static_cast<char>(raw[1 + k]);
    record.length = static_cast<uint16_t>(littleEndian(raw + 9, 2));
    record.offset = littleEndian(raw + 11, 4);
  }
  return true;
}

// Speech recorded at 8 bits moves a few steps from one sample to the next
// (about 5 on average in our voice); noise, or a file that is not sound,
// jumps about 85. Above this mean step the samples are not speech.
constexpr double NOISE_MEAN_STEP = 40.0;

// The start reads at most this many evenly spaced blocks of the sample file:
// enough to tell noise from speech without reading a large voice whole.
constexpr int NOISE_PROBE_BLOCKS = 16;
constexpr size_t NOISE_PROBE_BLOCK = 65536;

// Checks that the sample file of size bytes holds sound; false (with the
// fault noted) when it cannot be read or sounds like noise.
bool checkSamples(FILE *file, const std::string &path, uint64_t size) {
  unsigned char block[NOISE_PROBE_BLOCK];
  uint64_t steps = 0, total = 0;
  const uint64_t stride = size > NOISE_PROBE_BLOCKS * NOISE_PROBE_BLOCK ? size / NOISE_PROBE_BLOCKS : NOISE_PROBE_BLOCK;
  bool readFailed = false;
  for (uint64_t at = 0; at < size && !readFailed; at += stride) {
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
      readFailed = true;
      break;
    }
    size_t n = std::fread(block, 1, sizeof block, file);
    readFailed = std::ferror(file) != 0;
    for (size_t i = 1; i < n; ++i) total += static_cast<uint64_t>(std::abs(block[i] - block[i - 1])), ++steps;
  }
  if (readFailed) {
    fail(DiphoneStartProblem::Damaged, path, "cannot be read");
    return false;
  }
  double mean = steps ? static_cast<double>(total) / static_cast<double>(steps) : 0.0;
  if (mean > NOISE_MEAN_STEP) {
    char text[160];
    std::snprintf(text, sizeof text, "the samples jump like noise, not 8-bit speech (mean step %.1f)", mean);
    fail(DiphoneStartProblem::Damaged, path, text);
    return false;
  }
  std::rewind(file);
  return true;
}

// The steps that need the directories current; the caller restores the
// current directory.
bool openDatabaseFiles(bool canReturn) {
  lettersDirectory = readDirectory("dirLetras", "c:\\zolkar\\som\\letras");
  if (!makeCurrent(lettersDirectory, canReturn)) {
    fail(DiphoneStartProblem::Missing, nativePath(lettersDirectory));
    return false;
  }
  addSeparator(lettersDirectory);

  diphoneDirectory = readDirectory("DIRDIFONES", "c:\\zolkar\\som\\difones");
  if (!makeCurrent(diphoneDirectory, canReturn)) {
    fail(DiphoneStartProblem::Missing, nativePath(diphoneDirectory));
    return false;
  }
  addSeparator(diphoneDirectory);

  // The sample file first: the index is checked against its size.
  std::string base = nativePath(diphoneDirectory + settings.databaseName);
  sampleFile = openDatabaseFile(base + ".DIF");
  if (!sampleFile) return false;
  struct stat info;
  if (fstat(fileno(sampleFile), &info) != 0 || !checkSamples(sampleFile, base + ".DIF", static_cast<uint64_t>(info.st_size)) ||
      !readIndex(base + ".IND", static_cast<uint64_t>(info.st_size))) {
    if (failure.problem == DiphoneStartProblem::None) fail(DiphoneStartProblem::Damaged, base + ".DIF", "cannot be read");
    closeSampleFile();
    return false;
  }
  return true;
}

}  // namespace

const DiphoneEngineSettings &DiphoneSettings() { return settings; }

void SetDiphoneDatabaseName(std::string_view name) {
  settings.databaseName = std::string(name.substr(0, DIPHONE_NAME_CAPACITY));
}

void SetCutSettings(int cutLength, int keptMinimum, int wordGap) {
  settings.cutLength = cutLength < 0 ? 0 : cutLength;
  settings.keptMinimum = keptMinimum < 0 ? 0 : keptMinimum;
  settings.wordGap = wordGap < 0 ? 0 : wordGap;
}

bool OpenDiphoneDatabase() {
  failure = DiphoneStartFailure{};
  // A second open replaces the first instead of leaking it.
  diphoneIndex.clear();
  closeSampleFile();
  int startDirectory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool ok = openDatabaseFiles(startDirectory >= 0);
  if (startDirectory >= 0) {
    if (fchdir(startDirectory) != 0) {
      // Nothing better to do: the start directory vanished meanwhile.
    }
    close(startDirectory);
  }
  return ok;
}

int StartDiphoneEngine(DiphonePlayer player) {
  outputPlayer = player;
  if (!OpenDiphoneDatabase()) return 1;
  std::string rules = nativePath(diphoneDirectory + "regras.rgr");
  std::string exceptions = nativePath(diphoneDirectory + "portug.exc");
  RuleFileFault fault;
  if (!LoadRules(rules, &fault)) {
    fail(fault.missing ? DiphoneStartProblem::Missing : DiphoneStartProblem::Damaged, rules, fault.detail);
    return 2;
  }
  if (!LoadExceptions(exceptions, &fault)) {
    fail(fault.missing ? DiphoneStartProblem::Missing : DiphoneStartProblem::Damaged, exceptions, fault.detail);
    return 2;
  }
  if (!outputBuffer) outputBuffer = std::make_unique<unsigned char[]>(DIPHONE_OUTPUT_BUFFER_SIZE);
  return 0;
}

void CloseDiphoneEngine() {
  outputBuffer.reset();
  ReleaseRules();
  closeSampleFile();
  diphoneIndex.clear();
  diphoneIndex.shrink_to_fit();
}

const DiphoneStartFailure &LastDiphoneStartFailure() { return failure; }

const char *DiphoneStartFailureHeading() {
  switch (failure.problem) {
    case DiphoneStartProblem::None:
      return "";
    case DiphoneStartProblem::Missing:
      return "N\xe3o encontrado: ";
    case DiphoneStartProblem::Damaged:
      return "Arquivo com defeito: ";
  }
  return "";
}

std::string DiphoneStartFailureText() {
  if (failure.problem == DiphoneStartProblem::None) return "";
  return DiphoneStartFailureHeading() + pathInMessage(failure.path, PathShownOn::Screen);
}

const std::string &DiphoneLettersDirectory() { return lettersDirectory; }
const std::string &DiphoneDirectory() { return diphoneDirectory; }

size_t DiphoneIndexCount() { return diphoneIndex.size(); }

const DiphoneIndexRecord *FindDiphone(std::string_view name) {
  long low = 0, high = static_cast<long>(diphoneIndex.size()) - 1;
  while (low <= high) {
    long middle = (low + high) / 2;
    int order = name.compare(diphoneIndex[middle].nameView());
    if (order == 0) return &diphoneIndex[middle];
    if (order > 0) low = middle + 1;
    else high = middle - 1;
  }
  return nullptr;
}

size_t ReadDiphoneSamples(const DiphoneIndexRecord &record, size_t count, unsigned char *out) {
  if (!sampleFile || count == 0) return 0;
  if (fseeko(sampleFile, static_cast<off_t>(record.offset), SEEK_SET) != 0) return 0;
  size_t n = std::fread(out, 1, count, sampleFile);
  std::clearerr(sampleFile);
  return n;
}

unsigned char *DiphoneOutputBuffer() { return outputBuffer.get(); }
DiphonePlayer DiphoneOutputPlayer() { return outputPlayer; }
