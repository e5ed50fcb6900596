// The 23 entry points: phoneme text in, samples out. One voice, one queue of
// pending phonemes and one queue of samples per process.
#include "mbrola.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mbinterno.h"
#include "mbsintese.h"
#include "mbvoz.h"

// A phoneme built with init_Phone: name holds up to 15 bytes plus its terminator, and pitch points
// are stored as given; range checks wait for acceptPhone.
struct MbrPhone {
  char name[16];
  float duration;
  std::vector<MbPitchPoint> pitch;
};

namespace {

// Limits kept by acceptPhone: a duration above MAX_DURATION_MS or a pitch above MAX_PITCH refuses
// the line, and a pitch below MIN_PITCH is raised to it. MAX_PHONE_POINTS caps appendf0_Phone.
constexpr double MAX_DURATION_MS = 10000;
constexpr double MAX_PITCH = 1000;
constexpr double MIN_PITCH = 40;
constexpr size_t MAX_PHONE_POINTS = 4096;
constexpr const char *VERSION = "kalevo-mbrola 1.0, MBROLA-compatible diphone synthesizer";

// voiceLoaded gates every call that needs a voice; errorCode and errorText hold only the latest
// error, since each setError replaces the one before.
bool voiceLoaded = false;
MbVoz voice;
int errorCode = MBR_ERR_NONE;
std::string errorText;
bool noErrorMode = false;
int outputRate = 0;  // 0: the voice's own
float volumeRatio = 1.0f;

// partialLine keeps text not yet ended by a newline, and skippingLongLine drops input up to the
// next newline after an overlong line. ready receives the synthesiser's samples, and deliver moves
// them, scaled, to output, whose unread part starts at outputRead.
std::string partialLine;
bool skippingLongLine = false;
std::vector<float> ready;      // final samples of the synthesis, before the volume
std::vector<int16_t> output;  // samples for read_MBR, from outputRead on
size_t outputRead = 0;
// parser is a copy of the caller's MbrParser, consulted only while parserSet is true.
bool parserSet = false;
MbrParser parser;

void setError(int code, const std::string &text) {
  errorCode = code;
  errorText = text;
}

// Cuts text to length - 1 bytes and always terminates it, returning the bytes copied: a length of
// 1 writes just the terminator and gives 0, and a null buffer or a length of 0 or less writes
// nothing.
int copyText(const std::string &text, char *buffer, int length) {
  if (!buffer || length <= 0) return 0;
  size_t n = std::min(text.size(), size_t(length - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return int(n);
}

int currentRate() { return outputRate > 0 ? outputRate : int(voice.sampleRate); }

// Drops pending text, the synthesiser's unfinished utterance (mbDiscard) and every unread sample;
// the error, the voice and the settings stay.
void clearQueues() {
  partialLine.clear();
  skippingLongLine = false;
  mbDiscard();
  ready.clear();
  output.clear();
  outputRead = 0;
}

// A plain decimal: [+-]digits[.digits]. Locale-free on purpose.
bool parseNumber(const char *text, size_t length, double &value) {
  // Digits on either side of the point count, so "5", "5." and ".5" parse while "." and "-" do
  // not. A trailing character, as in "80ms", leaves i != length and fails. "12.5" gives 12, then
  // adds 0.5.
  size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double result = 0;
  size_t digits = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') result = result * 10 + (text[i++] - '0'), ++digits;
  if (i < length && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < length && text[i] >= '0' && text[i] <= '9') result += (text[i++] - '0') * scale, scale /= 10, ++digits;
  }
  if (digits == 0 || i != length) return false;
  value = negative ? -result : result;
  return true;
}

// Moves the synthesis's final samples to the read queue, with the volume.
void deliver() {
  // The read queue is compacted before appending. It is emptied when fully read, or its read
  // prefix is erased once at least 65536 samples and half of the queue have been read (70000 of
  // 100000, say), so the prefix is not moved on every call.
  if (outputRead == output.size()) output.clear(), outputRead = 0;
  else if (outputRead >= 65536 && outputRead * 2 >= output.size())
    output.erase(output.begin(), output.begin() + std::ptrdiff_t(outputRead)), outputRead = 0;
  size_t at = output.size();
  output.resize(at + ready.size());
  int16_t *to = output.data() + at;
  // Round to nearest, ties to even, as nearbyint does, without its call:
  // adding and taking away 1.5 * 2^23 leaves a float in range rounded.
  constexpr float ROUNDER = 12582912.0f;
  for (float x : ready) {
    // 2.5 gives 2 and 3.5 gives 4. Clamping first keeps the sum where a float holds every integer,
    // so the result always fits in int16.
    float shifted = std::clamp(x * volumeRatio, -32768.0f, 32767.0f) + ROUNDER;
    *to++ = int16_t(shifted - ROUNDER);
  }
  ready.clear();
}

// The utterance's end: the rest of its sound becomes readable.
void endUtterance() {
  // mbEnd puts the rest of the utterance's samples in ready, and deliver makes them readable.
  mbEnd(ready);
  deliver();
}

// Queues one phoneme, after the range checks every source of phonemes gets.
void acceptPhone(const char *name, size_t nameLength, double ms, const std::vector<MbPitchPoint> &points) {
  // Range checks come before the lookup, and the lookup before the duration test, so a refused
  // line queues nothing and an unknown phoneme is reported even with a duration of 0.
  std::string shown(name, std::min<size_t>(nameLength, 40));
  if (ms > MAX_DURATION_MS) {
    setError(MBR_ERR_RANGE, "duration out of range (above 10000 ms) for phoneme " + shown);
    return;
  }
  for (const MbPitchPoint &p : points)
    if (p.hertz > MAX_PITCH) {
      setError(MBR_ERR_RANGE, "pitch out of range (above 1000 Hz) for phoneme " + shown);
      return;
    }
  int phoneme = mbFindPhoneme(voice, name, nameLength);
  if (phoneme < 0) {
    if (!noErrorMode) {
      setError(MBR_ERR_PHONEME, "unknown phoneme " + shown + " (no diphone for it)");
      return;
    }
    // In no-error mode an unknown phoneme becomes the voice's silence for its duration.
    phoneme = voice.silence;
  }
  // NaN, which a parser source can send, fails this test too.
  if (!(ms > 0)) return;  // durations of 0 or less leave the phoneme out
  MbFone fone{phoneme, ms, {}};
  for (MbPitchPoint p : points) {
    if (!(p.hertz > 0)) continue;  // a pitch of 0 or less is no target
    p.hertz = std::max<float>(p.hertz, MIN_PITCH);
    if (!(p.position >= 0)) p.position = 0;  // NaN too
    if (p.position > 100) p.position = 100;
    fone.pitch.push_back(p);
  }
  // A new utterance takes the rate that is current at its first phoneme. mbPush may leave finished
  // samples in ready, and deliver makes them readable at once.
  if (!mbSpeaking()) mbBegin(voice, currentRate());
  mbPush(fone, ready);
  deliver();
}

// Splits the text before any ";" into blank-separated tokens: name, duration, then position and
// pitch pairs. "a 80 50 120" gives one point at 50% and 120 Hz, while "a 80 50" has an odd count
// and is refused. A blank or comment-only line does nothing.
void processLine(const char *line, size_t length) {
  const char *end = line + length;
  const char *comment = static_cast<const char *>(std::memchr(line, ';', length));
  if (comment) end = comment;
  std::vector<std::pair<const char *, size_t>> tokens;
  const char *p = line;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
    const char *start = p;
    while (p < end && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
    if (p > start) tokens.emplace_back(start, size_t(p - start));
  }
  if (tokens.empty()) return;
  const char *name = tokens[0].first;
  size_t nameLength = tokens[0].second;
  std::string shown(name, std::min<size_t>(nameLength, 40));
  // A first token "#" ends the utterance whatever follows it.
  if (nameLength == 1 && name[0] == '#') {
    endUtterance();
    return;
  }
  if (tokens.size() < 2) {
    setError(MBR_ERR_SYNTAX, "phoneme " + shown + " without a duration");
    return;
  }
  double ms;
  if (!parseNumber(tokens[1].first, tokens[1].second, ms)) {
    setError(MBR_ERR_SYNTAX, "phoneme " + shown + ": duration is not a number");
    return;
  }
  if (tokens.size() % 2 != 0) {
    setError(MBR_ERR_SYNTAX, "phoneme " + shown + ": a pitch position without its frequency");
    return;
  }
  std::vector<MbPitchPoint> points;
  for (size_t i = 2; i + 1 < tokens.size(); i += 2) {
    double position, hertz;
    if (!parseNumber(tokens[i].first, tokens[i].second, position) ||
        !parseNumber(tokens[i + 1].first, tokens[i + 1].second, hertz)) {
      setError(MBR_ERR_SYNTAX, "phoneme " + shown + ": pitch point is not a pair of numbers");
      return;
    }
    // The clamps keep the floats finite without changing how acceptPhone reads them: -1 is still
    // no target, or a position below 0, and 1e6 is still refused as above 1000 Hz.
    points.push_back({float(std::clamp(position, -1.0, 101.0)), float(std::clamp(hertz, -1.0, 1e6))});
  }
  acceptPhone(name, nameLength, ms, points);
}

void pullFromParser() {
  // Runs only while nothing is readable. It takes phonemes until sound is readable, the source
  // ends, or 100000 rounds pass, which bounds the loop when phonemes make no sound (a duration of
  // 0, say).
  for (int guard = 0; guard < 100000 && outputRead == output.size(); ++guard) {
    MbrPhone *phone = nullptr;
    int r = parser.next_phone ? parser.next_phone(parser.context, &phone) : 0;
    if (r == 1 && phone) {
      acceptPhone(phone->name, std::strlen(phone->name), phone->duration, phone->pitch);
      close_Phone(phone);
    } else if (r == 2) {
      endUtterance();
    } else {
      if (phone) close_Phone(phone);
      endUtterance();
      return;
    }
  }
}

// close_MBR runs first, so a failed load leaves no voice and empty queues. code starts as
// MBR_ERR_VOICE_FORMAT and mbLoadVoiceFile may set another; a non-empty message means failure and
// gives -code.
int initVoice(const uint8_t *data, size_t size, const char *path) {
  close_MBR();
  resetError_MBR();
  std::string why;
  int code = MBR_ERR_VOICE_FORMAT;
  if (path) why = mbLoadVoiceFile(path, voice, code);
  else why = mbLoadVoice(data, size, voice);
  if (!why.empty()) {
    voice = MbVoz();
    setError(code, why);
    return -code;
  }
  voiceLoaded = true;
  return 0;
}

}  // namespace

const std::vector<MbSpan> &mbrolaLastSpans() { return mbSpans(); }
const MbVoz *mbrolaVoice() { return voiceLoaded ? &voice : nullptr; }
int mbrolaInitFromMemory(const uint8_t *data, size_t size) { return initVoice(data, size, nullptr); }

extern "C" {

int init_MBR(const char *path) {
  if (!path) {
    close_MBR();
    setError(MBR_ERR_VOICE_OPEN, "no voice file named");
    return -MBR_ERR_VOICE_OPEN;
  }
  return initVoice(nullptr, 0, path);
}

int init_rename_MBR(const char *path, const char *rename, const char *clone) {
  int r = init_MBR(path);
  if (r < 0) return r;
  std::string why = mbRenamePhonemes(voice, rename, false);
  if (why.empty()) why = mbRenamePhonemes(voice, clone, true);
  // A failure in either list unloads the voice, so no partly renamed voice stays loaded.
  if (!why.empty()) {
    close_MBR();
    setError(MBR_ERR_ARGUMENT, why);
    return -MBR_ERR_ARGUMENT;
  }
  return 0;
}

// Splits text at newlines. A piece without a newline waits in partialLine for later calls, and a
// whole line that arrives with nothing pending goes to processLine without a copy. The return is
// strlen, capped at INT_MAX.
int write_MBR(const char *text) {
  if (!voiceLoaded) {
    setError(MBR_ERR_NO_VOICE, "no voice loaded");
    return -MBR_ERR_NO_VOICE;
  }
  if (!text) return 0;
  size_t length = std::strlen(text);
  const char *p = text, *end = text + length;
  while (p < end) {
    const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    const char *pieceEnd = newline ? newline : end;
    if (skippingLongLine) {
      if (newline) skippingLongLine = false;
    } else if (partialLine.size() + size_t(pieceEnd - p) > MBR_MAX_LINE) {
      setError(MBR_ERR_LINE_LENGTH, "phoneme line longer than 1048576 bytes ignored");
      partialLine.clear();
      skippingLongLine = newline == nullptr;
    } else if (newline && partialLine.empty()) {
      processLine(p, size_t(pieceEnd - p));
    } else {
      partialLine.append(p, pieceEnd);
      if (newline) {
        std::string line;
        line.swap(partialLine);
        processLine(line.data(), line.size());
      }
    }
    p = newline ? newline + 1 : end;
  }
  return int(std::min<size_t>(length, 0x7fffffff));
}

int flush_MBR(void) {
  if (!voiceLoaded) {
    setError(MBR_ERR_NO_VOICE, "no voice loaded");
    return -MBR_ERR_NO_VOICE;
  }
  // An unterminated last line is read as a line; then skipping stops and the utterance ends, so
  // all its samples become readable.
  if (!partialLine.empty()) {
    std::string line;
    line.swap(partialLine);
    processLine(line.data(), line.size());
  }
  skippingLongLine = false;
  endUtterance();
  return 0;
}

int read_MBR(short *buffer, int n) {
  if (!voiceLoaded) {
    setError(MBR_ERR_NO_VOICE, "no voice loaded");
    return -MBR_ERR_NO_VOICE;
  }
  if (!buffer || n <= 0) return 0;
  // A source is asked for phonemes only when the queue is empty, so it is pulled only as samples
  // are needed.
  if (parserSet && outputRead == output.size()) pullFromParser();
  size_t available = output.size() - outputRead;
  size_t count = std::min(available, size_t(n));
  if (count > 0) std::memcpy(buffer, output.data() + outputRead, count * sizeof(short));
  outputRead += count;
  if (outputRead == output.size()) output.clear(), outputRead = 0;
  return int(count);
}

int readtype_MBR(void *buffer, int n, int type) {
  // A bad type is refused before the voice check, and LIN16 is plain read_MBR. Otherwise a null
  // buffer without a voice goes through read_MBR to set MBR_ERR_NO_VOICE, and each call converts
  // at most 1 << 20 samples.
  if (type < MBR_LIN16 || type > MBR_ALAW) {
    setError(MBR_ERR_ARGUMENT, "unknown sample type");
    return -MBR_ERR_ARGUMENT;
  }
  if (type == MBR_LIN16) return read_MBR(static_cast<short *>(buffer), n);
  if (!buffer || n <= 0) return voiceLoaded ? 0 : read_MBR(nullptr, 0);
  std::vector<short> linear(size_t(std::min(n, 1 << 20)));
  int got = read_MBR(linear.data(), int(linear.size()));
  uint8_t *bytes = static_cast<uint8_t *>(buffer);
  for (int i = 0; i < got; ++i) {
    int s = linear[i];
    if (type == MBR_LIN8) {
      // The top byte is shifted by 128: -32768 gives 0, 0 gives 128, 32767 gives 255.
      bytes[i] = uint8_t((s >> 8) + 128);
    } else if (type == MBR_ULAW) {  // G.711 mu-law
      // Traced for 0: magnitude 132, exponent 0, mantissa 0, byte 0xFF.
      int sign = s < 0 ? 0x80 : 0;
      int magnitude = std::min(s < 0 ? -s : s, 32635) + 0x84;
      int exponent = 7;
      for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
      int mantissa = (magnitude >> (exponent + 3)) & 0x0f;
      bytes[i] = uint8_t(~(sign | exponent << 4 | mantissa));
    } else {  // G.711 A-law
      // Traced for 0: sign 0x80, code 0, byte 0xD5. For 1000 the magnitude is 125, the smallest
      // exponent with 125 < 32 << exponent is 2, and code is 47.
      int sign = s >= 0 ? 0x80 : 0;
      int magnitude = std::min(s < 0 ? -s - 1 : s, 32767) >> 3;
      int code;
      if (magnitude < 32) {
        code = magnitude >> 1;
      } else {
        int exponent = 1;
        while (magnitude >= (32 << exponent) && exponent < 7) ++exponent;
        code = exponent << 4 | ((magnitude >> exponent) & 0x0f);
      }
      bytes[i] = uint8_t((sign | code) ^ 0x55);
    }
  }
  return got;
}

void close_MBR(void) {
  // The error stays, so initVoice's message survives this call. The rate, volume, no-error mode
  // and parser settings also stay.
  voiceLoaded = false;
  voice = MbVoz();
  clearQueues();
}

void reset_MBR(void) {
  // Unlike close_MBR, the voice stays loaded and the error is cleared.
  clearQueues();
  resetError_MBR();
}

int lastError_MBR(void) { return errorCode; }

int lastErrorStr_MBR(char *buffer, int length) { return copyText(errorText, buffer, length); }

void resetError_MBR(void) {
  errorCode = MBR_ERR_NONE;
  errorText.clear();
}

void setNoError_MBR(int no_error) { noErrorMode = no_error != 0; }

int getNoError_MBR(void) { return noErrorMode ? 1 : 0; }

void setFreq_MBR(int frequency) {
  // A rate out of range keeps the old one and sets MBR_ERR_ARGUMENT.
  if (frequency == 0) outputRate = 0;
  else if (frequency >= 4000 && frequency <= 96000) outputRate = frequency;
  else setError(MBR_ERR_ARGUMENT, "output rate out of range (4000..96000 Hz)");
}

// Without a voice this is the requested rate, 0 when none was set.
int getFreq_MBR(void) { return voiceLoaded ? currentRate() : outputRate; }

void setVolumeRatio_MBR(float ratio) {
  // NaN fails both comparisons and is refused.
  if (ratio >= 0 && ratio <= 100) volumeRatio = ratio;
  else setError(MBR_ERR_ARGUMENT, "volume ratio out of range (0..100)");
}

float getVolumeRatio_MBR(void) { return volumeRatio; }

int getVersion_MBR(char *buffer, int length) { return copyText(VERSION, buffer, length); }

int getDatabaseInfo_MBR(char *buffer, int length, int index) {
  if (!voiceLoaded) return -1;
  std::string text;
  switch (index) {
    case 0: text = voice.name + " (voice format KLMBVOZ1 version 1)"; break;
    case 1:
      text = std::to_string(voice.sampleRate) + " Hz, pitch " + std::to_string(voice.nominalPitch) + " Hz";
      break;
    case 2:
      text = std::to_string(voice.phonemes.size()) + " phonemes, " + std::to_string(voice.diphones.size()) +
             " diphones, " + std::to_string(voice.marks.size()) + " pitch marks, " +
             std::to_string(voice.samples.size()) + " samples";
      break;
    case 3:
      for (auto &entry : voice.names) text += (text.empty() ? "" : " ") + entry.first;
      break;
    default: return -1;
  }
  copyText(text, buffer, length);
  // The full length is returned even when the copy was cut, so a caller can compare it with length
  // to size a buffer.
  return int(text.size());
}

int setParser_MBR(const MbrParser *source) {
  // Pending input is discarded. The struct is copied, so the caller's MbrParser need not outlive
  // the call, though its context pointer is used as given.
  clearQueues();
  parserSet = source != nullptr;
  if (source) parser = *source;
  return 0;
}

MbrPhone *init_Phone(const char *name, float duration) {
  // At most 15 bytes, so the name fits with its terminator.
  if (!name || std::strlen(name) >= sizeof(MbrPhone::name)) return nullptr;
  MbrPhone *phone = new MbrPhone();
  std::strcpy(phone->name, name);
  phone->duration = duration;
  return phone;
}

void reset_Phone(MbrPhone *phone) {
  if (phone) phone->pitch.clear();
}

void close_Phone(MbrPhone *phone) { delete phone; }

int appendf0_Phone(MbrPhone *phone, float position, float frequency) {
  // No range check here; acceptPhone applies them when the phone is spoken.
  if (!phone || phone->pitch.size() >= MAX_PHONE_POINTS) return -1;
  phone->pitch.push_back({position, frequency});
  return int(phone->pitch.size());
}

}  // extern "C"
