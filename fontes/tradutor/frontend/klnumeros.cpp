#include "klnumeros.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "kldifone.h"
#include "klcrt.h"
#include "klfala.h"
#include "klpath.h"
#include "klprofile.h"
#include "klwavfile.h"

namespace {

constexpr size_t HEADER_SIZE = 44;

const uint8_t HEADER_TEMPLATE[HEADER_SIZE] = {
    'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16,  0,   0,   0,   1,    0,    1,    0,    0x11, 0x2b, 0, 0, 0x11, 0x2b, 0, 0,
    1,   0,   8,   0,   'd',  'a',  't',  'a',  0xff, 0xff, 0xff, 0xff};

// The number words' image: header and samples. Kept for the whole run, so
// nothing is allocated while sound plays.
uint8_t image[HEADER_SIZE + NUMBER_SAMPLE_CAPACITY];
size_t filled = 0;

void put16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *at, uint32_t v) {
  put16(at, static_cast<uint16_t>(v));
  put16(at + 2, static_cast<uint16_t>(v >> 16));
}

void playFilled() {
  if (filled == 0) return;
  writeWaveHeader(image, static_cast<uint32_t>(filled));
  playBufferAndWait(image, HEADER_SIZE + filled);
  while (speechBusy()) waitMessage();
  filled = 0;
}

// Where a number word's samples lie, when it is a RIFF WAVE file of 8-bit
// mono PCM: any other sound, or bytes that are not one, would be heard as
// noise.
bool findNumberWordSamples(FILE *file, WavLayout &layout) {
  std::string error;
  return findWavLayout(fileno(file), layout, error) && layout.format.bits == 8 && layout.format.channels == 1 &&
         fseeko(file, static_cast<off_t>(layout.dataOffset), SEEK_SET) == 0;
}

// Appends one recording's samples (its data chunk, as far as the file holds it).
// A recording longer than the image is played in parts of its own. One that
// is missing or damaged is named and skipped.
void appendRecording(const std::string &base) {
  std::string path = nativePath(DiphoneLettersDirectory() + base + ".wav");
  OpenFailure why;
  FILE *file = openRegularFile(path, &why);
  // A FIFO or a folder has been named by the opening already.
  if (!file && why != OpenFailure::NotRegular) tellRecordingFault(path, {WaveFileState::Missing, ""});
  if (!file) return;
  WavLayout layout;
  if (!findNumberWordSamples(file, layout)) {
    tellRecordingFault(path, {WaveFileState::Damaged, "not an 8-bit mono RIFF WAVE recording"});
    std::fclose(file);
    return;
  }
  size_t remaining = static_cast<size_t>(layout.dataBytes);
  if (filled + remaining > NUMBER_SAMPLE_CAPACITY) playFilled();
  while (remaining > 0) {
    size_t piece = remaining < NUMBER_SAMPLE_CAPACITY - filled ? remaining : NUMBER_SAMPLE_CAPACITY - filled;
    size_t got = std::fread(image + HEADER_SIZE + filled, 1, piece, file);
    filled += got;
    if (got < piece) break;  // the file shrank meanwhile
    remaining -= got;
    if (remaining > 0) playFilled();
  }
  std::fclose(file);
}

}  // namespace

void writeWaveHeader(uint8_t *header, uint32_t dataLength) {
  std::memcpy(header, HEADER_TEMPLATE, HEADER_SIZE);
  const uint16_t channels = 1, bits = 8;
  const uint32_t rate = 11025;
  put32(header + 40, dataLength);
  put32(header + 4, dataLength + 36);
  put16(header + 34, bits);
  put16(header + 22, channels);
  put32(header + 24, rate);
  put32(header + 28, rate * channels * bits / 8);
}

void speakNumberWords(std::string_view words, bool feminine) {
  filled = 0;
  // The words end at the end mark, an asterisk after a space.
  std::string text(words);
  text += " *";
  size_t at = 0;
  for (;;) {
    while (text[at] == ' ') ++at;
    if (text[at] == '*') break;
    size_t end = text.find(' ', at);
    std::string base = numberWordFileBase(std::string_view(text).substr(at, end - at));
    at = end;
    size_t next = text.find_first_not_of(' ', at);
    bool lastWord = text[next] == '*';
    if (feminine && lastWord) {
      if (base == "_um") base = "_uma";
      else if (base == "_dois") base = "_duas";
    }
    appendRecording(base);
  }
  playFilled();
}
