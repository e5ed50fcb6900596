// Voice loader. Every count and offset is checked against the file before
// use: the file may be anything.
#include "mbvoz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "klarquivo.h"
#include "mbrola.h"

namespace {

// checkHeader compares a file's first eight bytes with these before it reads any field.
constexpr char MAGIC[8] = {'K', 'L', 'M', 'B', 'V', 'O', 'Z', '1'};
// The fields make 68 bytes; files written with a 64-byte header (name cut to
// 28 bytes) are told apart by their total size and read too.
constexpr size_t HEADER_FULL = 68;
constexpr size_t HEADER_SHORT = 64;
// This caps the diphone table, which holds the square of the phoneme count, at 1024 × 1024 =
// 1,048,576 records.
constexpr uint32_t MAX_PHONEMES = 1024;

// Little-endian: bytes 01 02 03 04 give 0x04030201. The top byte is widened to uint32_t before the
// shift by 24, so a byte of 0x80 or more never lands in int's sign bit.
uint32_t u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Reads up to size bytes, fewer only at the end of the file. False on a read
// error.
bool readAll(int fd, uint8_t *to, size_t size, size_t &got) {
  // It asks for at most 2^30 bytes per read and retries a read cut short by EINTR. A zero-byte
  // read ends the loop with got below size, and each caller compares got itself.
  got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, to + got, std::min<size_t>(size - got, size_t(1) << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += size_t(n);
  }
  return true;
}

// This builds messages such as "voice pitch out of range (12)", cut to fit 128 bytes.
std::string sized(const char *what, uint64_t value) {
  char text[128];
  std::snprintf(text, sizeof text, "%s (%llu)", what, (unsigned long long)value);
  return text;
}

struct Header {
  uint32_t rate, phonemeCount, diphoneCount, markCount, sampleCount;
  uint16_t pitch;
  size_t size;  // HEADER_FULL or HEADER_SHORT
};

// Checks the header's fields against the size of the whole file, of which
// the first min(size, HEADER_FULL) bytes are at data: enough to know, before
// anything else is read, whether the file is what its header says.
std::string checkHeader(const uint8_t *data, uint64_t size, Header &h) {
  // Every field read below lies within the first 34 bytes, so a file of HEADER_SHORT bytes or more
  // can be checked from the bytes at data.
  if (size < HEADER_SHORT) return sized("not a voice file: too short", size);
  if (std::memcmp(data, MAGIC, sizeof MAGIC) != 0) return "not a voice file: wrong magic (expected KLMBVOZ1)";
  uint32_t version = u32(data + 8);
  if (version != 1) return sized("unsupported voice format version", version);
  h.rate = u32(data + 12), h.phonemeCount = u32(data + 16), h.diphoneCount = u32(data + 20);
  h.markCount = u32(data + 24), h.sampleCount = u32(data + 28);
  h.pitch = u16(data + 32);
  if (h.rate < 4000 || h.rate > 96000) return sized("voice sample rate out of range", h.rate);
  if (h.pitch < 40 || h.pitch > 1000) return sized("voice pitch out of range", h.pitch);
  if (h.phonemeCount == 0 || h.phonemeCount > MAX_PHONEMES)
    return sized("voice phoneme count out of range", h.phonemeCount);
  // There is one diphone for each ordered pair of phonemes. The product is taken in 64 bits.
  if (uint64_t(h.diphoneCount) != uint64_t(h.phonemeCount) * h.phonemeCount)
    return sized("voice diphone count is not the square of its phoneme count", h.diphoneCount);
  // Each phoneme name takes 8 bytes, each diphone record 24, each mark 4 and each sample 2, summed
  // in 64 bits so no count can overflow. For example, 2 phonemes, 4 diphones, 10 marks and 1000
  // samples give 2152; a file of 2220 bytes then has the full header, and one of 2216 the short
  // one.
  uint64_t body = uint64_t(h.phonemeCount) * 8 + uint64_t(h.diphoneCount) * 24 + uint64_t(h.markCount) * 4 +
                  uint64_t(h.sampleCount) * 2;
  if (body + HEADER_FULL == size) h.size = HEADER_FULL;
  else if (body + HEADER_SHORT == size) h.size = HEADER_SHORT;
  else return sized("voice file size does not match its counts (truncated or damaged)", size);
  if (size > MB_LARGEST_VOICE) return sized("voice larger than any voice can be", size);
  return "";
}

}  // namespace

std::string mbLoadVoice(const uint8_t *data, size_t size, MbVoz &voz) {
  voz = MbVoz();
  Header h;
  if (std::string why = checkHeader(data, size, h); !why.empty()) return why;
  uint32_t rate = h.rate, phonemeCount = h.phonemeCount, diphoneCount = h.diphoneCount;
  uint32_t markCount = h.markCount, sampleCount = h.sampleCount;
  uint16_t pitch = h.pitch;
  size_t header = h.size;

  voz.sampleRate = rate;
  voz.nominalPitch = pitch;
  // The name runs from byte 36 to the header's end, which is 32 bytes or 28. strnlen stops at the
  // first NUL or at the field's end, so a name that fills the field needs no terminator.
  size_t nameLength = header - 36;
  const char *nameField = reinterpret_cast<const char *>(data + 36);
  voz.name.assign(nameField, strnlen(nameField, nameLength));
  // Bytes of 128 and above pass, because the test is made on the unsigned value.
  for (char c : voz.name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "voice name holds control characters";

  const uint8_t *p = data + header;
  voz.phonemes.resize(phonemeCount);
  for (uint32_t i = 0; i < phonemeCount; ++i, p += 8) {
    const char *field = reinterpret_cast<const char *>(p);
    std::string name(field, strnlen(field, 8));
    if (name.empty()) return sized("empty phoneme name at index", i);
    // This rejects blanks, control bytes, DEL, ';' and '#'. mbRenamePhonemes splits its list on
    // whitespace, so names cannot hold a blank.
    for (char c : name)
      if (static_cast<unsigned char>(c) <= 32 || c == 127 || c == ';' || c == '#')
        return sized("phoneme name with a blank, control or reserved character at index", i);
    voz.phonemes[i] = name;
    voz.names.emplace_back(name, int(i));
    // A second "_" is rejected by the duplicate check below, so silence names exactly one phoneme.
    if (name == "_") voz.silence = int(i);
  }
  // Sorting puts equal names next to each other, so one pass finds duplicates and mbFindPhoneme
  // can search by halves.
  std::sort(voz.names.begin(), voz.names.end());
  for (size_t i = 1; i < voz.names.size(); ++i)
    if (voz.names[i].first == voz.names[i - 1].first) return "phoneme name given twice: " + voz.names[i].first;
  // The synthesizer assumes this phoneme before the first phoneme and after the last.
  if (voz.silence < 0) return "voice has no silence phoneme \"_\"";

  voz.diphones.resize(diphoneCount);
  for (uint32_t i = 0; i < diphoneCount; ++i, p += 24) {
    // Records must come in row-major order: with 3 phonemes, record 5 is the pair (1, 2). The
    // synthesizer relies on this when it indexes a diphone as left × count + right.
    uint32_t left = u16(p), right = u16(p + 2);
    if (left != i / phonemeCount || right != i % phonemeCount)
      return "voice diphone table out of order or missing the pair " + voz.phonemes[i / phonemeCount] + "-" +
             voz.phonemes[i % phonemeCount];
    MbDifone &d = voz.diphones[i];
    d.first = u32(p + 4);
    d.length = u32(p + 8);
    d.boundary = u32(p + 12);
    d.firstMark = u32(p + 16);
    d.markCount = u32(p + 20);
    std::string pair = voz.phonemes[left] + "-" + voz.phonemes[right];
    // The sum is taken in 64 bits, so a first offset near 2^32 cannot wrap around and pass the
    // check.
    if (d.length == 0 || uint64_t(d.first) + d.length > sampleCount)
      return "diphone " + pair + ": samples outside the voice's samples";
    // A boundary equal to the length leaves the unit's second half empty, which the synthesizer
    // treats as silence.
    if (d.boundary > d.length) return "diphone " + pair + ": boundary beyond its end";
    if (uint64_t(d.firstMark) + d.markCount > markCount) return "diphone " + pair + ": pitch marks outside the table";
  }

  voz.marks.resize(markCount);
  for (uint32_t i = 0; i < markCount; ++i, p += 4) voz.marks[i] = u32(p);
  // Within each unit, offsets must rise strictly and stay below its length. voicedGrain's binary
  // search needs this, and so does its taking of positive periods as differences.
  for (const MbDifone &d : voz.diphones) {
    uint32_t previous = 0;
    for (uint32_t k = 0; k < d.markCount; ++k) {
      uint32_t offset = voz.marks[d.firstMark + k] & ~MB_MARK_VOICED;
      if (offset >= d.length || (k > 0 && offset <= previous)) {
        // The unit's pair is recovered from its position in the table.
        size_t index = &d - voz.diphones.data();
        return "diphone " + voz.phonemes[index / phonemeCount] + "-" + voz.phonemes[index % phonemeCount] +
               ": pitch marks out of order or beyond the unit";
      }
      previous = offset;
    }
  }

  voz.samples.resize(sampleCount);
  // Each sample is read as two's complement: 0xFFFF becomes -1.
  for (uint32_t i = 0; i < sampleCount; ++i, p += 2) voz.samples[i] = int16_t(u16(p));
  return "";
}

std::string mbLoadVoiceFile(const char *path, MbVoz &voz, int &code) {
  // Failures before the header is checked report an open error. From the header check on, the code
  // becomes a format error, and a read failure switches it back.
  code = MBR_ERR_VOICE_OPEN;
  if (!path || !*path) return "no voice file named";
  // A FIFO or a device is refused before a byte is read: either would block
  // or never end.
  OpenFailure failure;
  const char *kind = "not a regular file";
  int fd = openRegularDescriptor(path, &failure, &kind);
  if (fd < 0) {
    // The kind is appended to the message, and ", not a regular file" is added only when the kind
    // does not already say so.
    if (failure == OpenFailure::NotRegular)
      return std::string("voice file ") + path + " is " + kind +
             (std::strcmp(kind, "not a regular file") == 0 ? "" : ", not a regular file");
    return std::string("cannot open voice file ") + path + ": " + std::strerror(errno);
  }
  struct stat info {};
  uint8_t header[HEADER_FULL];
  size_t got = 0;
  bool readFailed =
      ::fstat(fd, &info) != 0 || !readAll(fd, header, std::min<uint64_t>(info.st_size, sizeof header), got);
  std::string why;
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t size = uint64_t(info.st_size);
  Header h;
  if (!readFailed) {
    // The header says how large the file must be: that is checked before
    // the rest is read, so a damaged header never asks for the memory.
    code = MBR_ERR_VOICE_FORMAT;
    // Fewer bytes than fstat promised means the file shrank after fstat.
    why = got < std::min<uint64_t>(size, sizeof header) ? sized("voice file shorter than it was", got)
                                                         : checkHeader(header, size, h);
    if (why.empty()) {
      // The header bytes already read go to the front of the buffer, and the rest of the file is
      // read after them.
      bytes.reset(new uint8_t[size]);
      std::memcpy(bytes.get(), header, got);
      size_t rest = 0;
      readFailed = !readAll(fd, bytes.get() + got, size - got, rest);
      if (!readFailed && got + rest != size) why = sized("voice file shorter than it was", got + rest);
    }
  }
  // errno is saved first, because close may overwrite it.
  int error = errno;
  ::close(fd);
  if (readFailed) {
    code = MBR_ERR_VOICE_OPEN;
    return std::string("cannot read voice file ") + path + ": " + std::strerror(error);
  }
  // The buffer exists only when every check so far passed. mbLoadVoice then checks the header
  // again, this time against the whole file.
  if (why.empty()) why = mbLoadVoice(bytes.get(), size, voz);
  if (!why.empty()) return std::string(path) + ": " + why;
  return "";
}

// The name need not be NUL-terminated. The function returns -1 when the name is absent, and it
// relies on names being kept sorted.
int mbFindPhoneme(const MbVoz &voz, const char *name, size_t length) {
  std::string key(name, length);
  auto it = std::lower_bound(voz.names.begin(), voz.names.end(), key,
                             [](const std::pair<std::string, int> &e, const std::string &k) { return e.first < k; });
  if (it == voz.names.end() || it->first != key) return -1;
  return it->second;
}

// Words are taken as pairs, old name then new. Pairs apply in order, so "a b b c" leaves a's
// phoneme reachable as c. A clone keeps the old name, and a rename drops it.
std::string mbRenamePhonemes(MbVoz &voz, const char *pairs, bool clone) {
  if (!pairs) return "";
  std::vector<std::string> words;
  const char *p = pairs;
  while (*p) {
    while (*p && std::strchr(" \t\r\n", *p)) ++p;
    const char *start = p;
    while (*p && !std::strchr(" \t\r\n", *p)) ++p;
    if (p > start) words.emplace_back(start, p);
  }
  // An odd count is rejected before anything changes. An error in a later pair returns with the
  // earlier pairs already applied.
  if (words.size() % 2) return std::string(clone ? "clone" : "rename") + " list has an unpaired name";
  for (size_t i = 0; i < words.size(); i += 2) {
    const std::string &from = words[i], &to = words[i + 1];
    if (to.find_first_of(";#") != std::string::npos) return "reserved character in the new name " + to;
    auto it = std::find_if(voz.names.begin(), voz.names.end(), [&](auto &e) { return e.first == from; });
    if (it == voz.names.end()) return "cannot rename or clone unknown phoneme " + from;
    int index = it->second;
    if (!clone) voz.names.erase(it);
    auto old = std::find_if(voz.names.begin(), voz.names.end(), [&](auto &e) { return e.first == to; });
    if (old != voz.names.end()) voz.names.erase(old);  // the new name wins
    voz.names.emplace_back(to, index);
    // Sorting after each pair keeps the binary search in mbFindPhoneme valid.
    std::sort(voz.names.begin(), voz.names.end());
  }
  return "";
}
