/*
 * Writes and reads PCM sound files as RIFF WAVE, or as RF64 once the data passes what a 32-bit
 * RIFF size can count. The writers share putFormatAndData for the "fmt " and "data" headers.
 * writeWavFile picks the 44- or 80-byte header from the size it is given. finishWavFile rewrites
 * the header of a file whose data is already written, moving the data with makeRoomForDs64 when it
 * must become RF64, and updates the caller's dataOffset. Reading walks the chunks in findWavLayout
 * through a WavReadAt callback, backed by a memory image or a descriptor; parseWavImage and
 * readWavFile then copy out the samples.
 */
#include "klwavfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// All fields are little-endian, lowest byte first.
void put16(uint8_t *p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }

void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes per sample frame: 2 channels of 16 bits give 2 * 2 = 4.
uint16_t blockAlign(const WavFormat &f) { return static_cast<uint16_t>(f.channels * (f.bits / 8u)); }

// "fmt " with its 16-byte PCM record, then the "data" tag and its size.
void putFormatAndData(uint8_t *p, const WavFormat &f, uint32_t dataBytes) {
  // Offsets are from p, which sits 12 bytes into the file, so the "data" tag lands at 36, its size
  // at 40 and the samples at 44.
  std::memcpy(p, "fmt ", 4);
  put32(p + 4, 16);
  put16(p + 8, 1);  // PCM
  put16(p + 10, f.channels);
  put32(p + 12, f.rate);
  // Bytes a second: 22050 samples a second with a 4-byte frame give 88200.
  put32(p + 16, f.rate * blockAlign(f));
  put16(p + 20, blockAlign(f));
  put16(p + 22, f.bits);
  std::memcpy(p + 24, "data", 4);
  put32(p + 28, dataBytes);
}

// pwrite leaves the descriptor's offset alone. Short writes are continued and EINTR retried; a
// write of zero bytes is reported as EIO so the caller's errno always has a reason.
bool writeAllAt(int fd, const uint8_t *p, size_t count, uint64_t offset) {
  while (count > 0) {
    ssize_t r = ::pwrite(fd, p, count, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    p += r, count -= static_cast<size_t>(r), offset += static_cast<uint64_t>(r);
  }
  return true;
}

bool readAllAt(int fd, uint8_t *p, size_t count, uint64_t offset) {
  while (count > 0) {
    ssize_t r = ::pread(fd, p, count, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;  // the file is shorter than its data
      return false;
    }
    p += r, count -= static_cast<size_t>(r), offset += static_cast<uint64_t>(r);
  }
  return true;
}

// Moves the data 36 bytes on, last block first, so nothing is overwritten
// before it has been read.
bool makeRoomForDs64(int fd, uint64_t dataBytes) {
  // 80 - 44 = 36. For 3 MiB of data, the first pass reads the top 1 MiB at 44 + 2 MiB and writes
  // it at 80 + 2 MiB. Each write covers only ground already moved or the block itself, and never
  // bytes still unread below.
  const uint64_t shift = RF64_HEADER_BYTES - WAV_HEADER_BYTES;
  std::vector<uint8_t> block(1u << 20);
  uint64_t end = dataBytes;
  while (end > 0) {
    uint64_t size = end < block.size() ? end : block.size();
    uint64_t from = WAV_HEADER_BYTES + end - size;
    if (!readAllAt(fd, block.data(), size, from) || !writeAllAt(fd, block.data(), size, from + shift)) return false;
    end -= size;
  }
  return true;
}

}  // namespace

void buildWavHeader(uint8_t *header, const WavFormat &format, uint32_t dataBytes, uint32_t riffBytes) {
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, riffBytes);
  std::memcpy(header + 8, "WAVE", 4);
  putFormatAndData(header + 12, format, dataBytes);
}

void buildWavHeader(uint8_t *header, const WavFormat &format, uint32_t dataBytes) {
  // 36 covers "WAVE" (4), the fmt chunk (24) and the data chunk's header (8): the RIFF size leaves
  // out only the first 8 bytes.
  buildWavHeader(header, format, dataBytes, dataBytes + 36);
}

void buildRf64Header(uint8_t *header, const WavFormat &format, uint64_t dataBytes) {
  std::memcpy(header, "RF64", 4);
  // All ones tells a reader to take the real sizes from ds64.
  put32(header + 4, 0xffffffffu);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "ds64", 4);
  put32(header + 16, 28);
  // 80 - 8 = 72 bytes of header are counted with the data.
  put64(header + 20, dataBytes + RF64_HEADER_BYTES - 8);  // the RIFF size
  put64(header + 28, dataBytes);
  // A zero block alignment gives 0 frames instead of dividing by zero.
  put64(header + 36, blockAlign(format) ? dataBytes / blockAlign(format) : 0);  // sample frames
  put32(header + 44, 0);                                                         // no table
  // 12 + 8 + 28 puts "fmt " at 48, so the samples start at 80.
  putFormatAndData(header + 48, format, 0xffffffffu);
}

bool finishWavFile(int fd, const WavFormat &format, uint64_t dataBytes, uint64_t &dataOffset,
                   uint64_t largestRiff) {
  uint8_t header[RF64_HEADER_BYTES];
  // The file stays RIFF only while its data still starts at 44 and fits both limits. A smaller
  // largestRiff lets a caller switch to RF64 sooner.
  if (dataOffset == WAV_HEADER_BYTES && dataBytes <= largestRiff && dataBytes <= WAV_LARGEST_DATA) {
    buildWavHeader(header, format, static_cast<uint32_t>(dataBytes));
    return writeAllAt(fd, header, WAV_HEADER_BYTES, 0);
  }
  // A file already at 80 only has its header rewritten; its data is never moved twice.
  if (dataOffset == WAV_HEADER_BYTES) {
    if (!makeRoomForDs64(fd, dataBytes)) return false;
    dataOffset = RF64_HEADER_BYTES;
  }
  buildRf64Header(header, format, dataBytes);
  return writeAllAt(fd, header, RF64_HEADER_BYTES, 0);
}

bool writeWavFile(const std::string &path, const WavFormat &format, const void *data, size_t bytes,
                  std::string &error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[RF64_HEADER_BYTES];
  size_t headerBytes = WAV_HEADER_BYTES;
  // Data up to WAV_LARGEST_DATA fits a plain RIFF header.
  if (bytes <= WAV_LARGEST_DATA) {
    buildWavHeader(header, format, static_cast<uint32_t>(bytes));
  } else {
    buildRf64Header(header, format, bytes);
    headerBytes = RF64_HEADER_BYTES;
  }
  bool ok = writeAllAt(fd, header, headerBytes, 0) &&
            writeAllAt(fd, static_cast<const uint8_t *>(data), bytes, headerBytes);
  // Kept before close, which may change errno.
  int writeErrno = errno;
  // A close failure is reported only when the writes succeeded, so the first error is the one
  // named.
  if (::close(fd) != 0 && ok) ok = false, writeErrno = errno;
  if (!ok) error = path + ": " + std::strerror(writeErrno), errno = writeErrno;
  return ok;
}

namespace {

uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t get64(const uint8_t *p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }

}  // namespace

bool checkWavFormat(const uint8_t *record, uint64_t length, size_t available, WavFormat &format, std::string &error) {
  // The comma expression sets error and returns false.
  if (length < 16 || available < 16) return error = "format chunk too short", false;
  uint16_t tag = get16(record);
  // Brace order is rate, bits, channels, read from record offsets 4, 14 and 2.
  format = {get32(record + 4), get16(record + 14), get16(record + 2)};
  // WAVE_FORMAT_EXTENSIBLE keeps PCM in its sub-format.
  if (tag == 0xFFFE && length >= 40 && available >= 26) tag = get16(record + 24);
  if (tag != 1) return error = "not PCM (format " + std::to_string(tag) + ")", false;
  if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 2 ||
      format.rate < WAV_LOWEST_RATE || format.rate > WAV_HIGHEST_RATE)
    return error = "unsupported PCM: " + std::to_string(format.bits) + " bits, " + std::to_string(format.channels) +
                   " channels, " + std::to_string(format.rate) + " samples a second",
           false;
  return true;
}

bool findWavLayout(WavReadAt read, void *source, uint64_t fileSize, WavLayout &out, std::string &error) {
  uint8_t head[12];
  if (fileSize < 12 || read(source, 0, head, 12) != 12 ||
      (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0)
    return error = "not a RIFF WAVE file", false;
  bool rf64 = std::memcmp(head, "RF64", 4) == 0;
  uint64_t rf64Data = 0;
  bool haveFormat = false;
  uint64_t at = 12;
  // The walk goes on only while a whole 8-byte chunk header fits in the file.
  while (at + 8 <= fileSize) {
    uint8_t chunk[8];
    if (read(source, at, chunk, 8) != 8) return error = "cannot be read", false;
    uint64_t length = get32(chunk + 4);
    uint64_t body = at + 8;
    uint64_t left = fileSize - body;
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return error = "data before the format chunk", false;
      // rf64Data is set only by a ds64 chunk met before "data"; without one the length counts as
      // 0.
      if (rf64 && length == 0xffffffffu) length = rf64Data;
      // A 1000-byte RIFF file with its data body at 44 and length 0xFFFFFFFF gives left = 956 and
      // dataBytes = 956, not marked cut.
      bool stream = !rf64 && length == 0xffffffffu && left > 0;
      out.dataOffset = body;
      out.dataBytes = length < left ? length : left;
      out.dataCut = length > left && !stream;
      if (out.dataCut)
        error = "the data chunk says " + std::to_string(length) + " bytes but the file holds " + std::to_string(left);
      return true;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The format record must lie wholly inside the file.
      if (length > left) return error = "the format chunk is cut short", false;
      // Only the fields are read; an extensible record is 40 bytes.
      uint8_t record[40];
      // At most 40 bytes are read; got may be fewer, and checkWavFormat checks against it.
      size_t wanted = length < sizeof record ? static_cast<size_t>(length) : sizeof record;
      size_t got = read(source, body, record, wanted);
      if (!checkWavFormat(record, length, got, out.format, error)) return false;
      out.formatOffset = body;
      haveFormat = true;
    } else if (length > left) {
      return error = "a chunk runs past the end of the file", false;
    } else if (std::memcmp(chunk, "ds64", 4) == 0 && rf64 && length >= 16) {
      uint8_t sizes[16];
      if (read(source, body, sizes, 16) != 16) return error = "cannot be read", false;
      rf64Data = get64(sizes + 8);
    }
    // A 3-byte chunk is followed by one byte of padding, so the next header is at body + 4.
    at = body + length + (length & 1);  // chunks are padded to even sizes
  }
  return error = haveFormat ? "no \"data\" chunk" : "no \"fmt \" chunk", false;
}

namespace {

struct MemoryImage {
  const uint8_t *bytes;
  size_t size;
};

// Clamps to the image's end and returns 0 for an offset past it.
size_t readImageAt(void *source, uint64_t offset, uint8_t *into, size_t count) {
  const MemoryImage &image = *static_cast<const MemoryImage *>(source);
  if (offset >= image.size) return 0;
  size_t n = count < image.size - offset ? count : static_cast<size_t>(image.size - offset);
  std::memcpy(into, image.bytes + offset, n);
  return n;
}

// Returns fewer than count bytes at end of file or on an error other than EINTR.
size_t readDescriptorAt(void *source, uint64_t offset, uint8_t *into, size_t count) {
  int fd = *static_cast<int *>(source);
  size_t done = 0;
  while (done < count) {
    ssize_t r = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

}  // namespace

bool findWavLayout(const uint8_t *image, size_t size, WavLayout &out, std::string &error) {
  // A null image is read as empty and fails as "not a RIFF WAVE file".
  MemoryImage source{image, image ? size : 0};
  return findWavLayout(readImageAt, &source, source.size, out, error);
}

bool findWavLayout(int fd, WavLayout &out, std::string &error) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return error = "cannot be read", false;
  return findWavLayout(readDescriptorAt, &fd, static_cast<uint64_t>(info.st_size), out, error);
}

bool parseWavImage(const uint8_t *image, size_t size, WavContents &out, std::string &error) {
  WavLayout layout;
  if (!findWavLayout(image, size, layout, error)) return false;
  out.format = layout.format;
  // dataBytes never exceeds what follows dataOffset, so the copy stays inside the image.
  out.data.assign(image + layout.dataOffset, image + layout.dataOffset + layout.dataBytes);
  return true;
}

bool readWavFile(const std::string &path, WavContents &out, std::string &error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error = path + ": " + std::strerror(errno), false;
  std::vector<uint8_t> image;
  uint8_t block[65536];
  for (;;) {
    // Reads to end of file, retrying EINTR, so the whole image is in memory before parsing.
    ssize_t r = ::read(fd, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    image.insert(image.end(), block, block + r);
  }
  ::close(fd);
  // The path is put before the parser's reason.
  if (!parseWavImage(image.data(), image.size(), out, error)) return error = path + ": " + error, false;
  return true;
}
