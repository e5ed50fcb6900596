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

// Parses a whole file image; false with the reason in error for anything
// but a format checkWavFormat accepts, with a data chunk.
bool parseWavImage(const uint8_t *image, size_t size, WavContents &out, std::string &error);

// Reads and parses a file; false with the path and the reason in error.
bool readWavFile(const std::string &path, WavContents &out, std::string &error);
