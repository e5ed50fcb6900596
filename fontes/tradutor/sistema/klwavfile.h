// klwavfile: the RIFF WAVE headers the project writes, in one place.
//
// A file starts with the canonical 44-byte PCM header. A RIFF file cannot
// say more than 4 GiB; past that a file is finished as RF64 (the EBU's
// 64-bit RIFF: "RF64", a ds64 chunk with the real sizes, then "fmt " and
// "data"), whose header is 80 bytes: its data then starts 36 bytes later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t { WAV_HEADER_BYTES = 44, RF64_HEADER_BYTES = 80 };

// The most data bytes a RIFF header can count: its RIFF size is 36 more.
constexpr uint64_t WAV_LARGEST_DATA = 0xffffffffull - 36;

struct WavFormat {
  uint32_t rate;
  uint16_t bits;
  uint16_t channels;
};

// The canonical 44-byte header for dataBytes bytes of PCM.
void buildWavHeader(uint8_t *header, const WavFormat &format, uint32_t dataBytes);

// The same with the two sizes given apart, for a stream of unknown length.
void buildWavHeader(uint8_t *header, const WavFormat &format, uint32_t dataBytes, uint32_t riffBytes);

// The 80-byte RF64 header for dataBytes bytes of PCM.
void buildRf64Header(uint8_t *header, const WavFormat &format, uint64_t dataBytes);

// Rewrites the header of the seekable file fd whose data, dataBytes bytes,
// starts at dataOffset (44 or 80). When the data outgrows largestRiff while
// the file is still RIFF, the data is moved 36 bytes on to make room for the
// ds64 chunk and dataOffset becomes 80. False, errno set, when the file
// cannot be read or written.
bool finishWavFile(int fd, const WavFormat &format, uint64_t dataBytes, uint64_t &dataOffset,
                   uint64_t largestRiff = WAV_LARGEST_DATA);

// Writes a whole WAV file from memory; false with the reason in error (and
// errno) when it cannot be created, written whole or closed.
bool writeWavFile(const std::string &path, const WavFormat &format, const void *data, size_t bytes,
                  std::string &error);

// A WAV file read back: its PCM format and data bytes. The data chunk's
// length is cut to what the file holds (a stream's header says "as long as
// it goes"); an RF64 file takes the length from its ds64 chunk.
struct WavContents {
  WavFormat format{};
  std::vector<uint8_t> data;
};

// The sample rates a recording may have.
enum : uint32_t { WAV_LOWEST_RATE = 1000, WAV_HIGHEST_RATE = 384000 };

// Checks a "fmt " record declared length bytes long, of which available are
// at record: integer PCM (plain, or extensible with a PCM sub-format) of 8
// or 16 bits, 1 or 2 channels, at a rate from WAV_LOWEST_RATE to
// WAV_HIGHEST_RATE. Anything else would be heard as noise, if at all. False
// with the reason in error.
bool checkWavFormat(const uint8_t *record, uint64_t length, size_t available, WavFormat &format, std::string &error);

// Where a RIFF WAVE file's sound lies, by the one rule every reader of the
// project follows. The tags are case-sensitive, as RIFF has them ("RIFF" or
// "RF64", "WAVE", "fmt ", "data"). The chunks are walked from the header on,
// each padded to an even size; "fmt " comes before "data" and passes
// checkWavFormat. A chunk before the data that runs past the end of the file
// makes the file damaged; a data chunk longer than the file is cut to it and
// marked cut, unless it says 0xFFFFFFFF with samples after it (a stream's
// "as long as it goes"). An RF64 file takes the data's length from its ds64
// chunk.
struct WavLayout {
  WavFormat format{};
  uint64_t formatOffset = 0;  // the "fmt " record, from the file's start
  uint64_t dataOffset = 0;    // the samples
  uint64_t dataBytes = 0;     // what the file holds of them
  bool dataCut = false;       // the data chunk says more than the file holds
};

// Reads up to count bytes at offset into into; returns the bytes read.
using WavReadAt = size_t (*)(void *source, uint64_t offset, uint8_t *into, size_t count);

// The layout of a file of fileSize bytes read through read; false with the
// reason in error. A cut data chunk is found (true), and error says how.
bool findWavLayout(WavReadAt read, void *source, uint64_t fileSize, WavLayout &out, std::string &error);
// The same for a file image in memory, and for an open file descriptor
// (read with pread: its offset does not move).
bool findWavLayout(const uint8_t *image, size_t size, WavLayout &out, std::string &error);
bool findWavLayout(int fd, WavLayout &out, std::string &error);

// Parses a whole file image with findWavLayout; false with the reason in
// error.
bool parseWavImage(const uint8_t *image, size_t size, WavContents &out, std::string &error);

// Reads and parses a file; false with the path and the reason in error.
bool readWavFile(const std::string &path, WavContents &out, std::string &error);
