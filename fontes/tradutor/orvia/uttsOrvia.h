// uttsOrvia: the Orvia engine. Text goes through the front end's stages
// (normalisation, phrasing, transcription, timing); the lines go to MBROLA
// and its samples (16-bit mono, 16 000 Hz) to the wave player or to a WAV
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "uttsLista.h"

constexpr uint32_t ORVIA_SAMPLE_RATE = 16000;
constexpr int ORVIA_READ_SAMPLES = 16000;
// The play buffer is handed over once it holds this much (half a second);
// the last piece of an utterance is padded to at least ORVIA_SHORTEST_CHUNK.
constexpr uint32_t ORVIA_CHUNK_BYTES = 16000;
constexpr uint32_t ORVIA_SHORTEST_CHUNK = 256;
// Durations are never scaled below this: faster than four times the normal
// pace the speech is no longer understood, and a factor of zero or below
// would give MBROLA phonemes without length.
constexpr double ORVIA_SHORTEST_DURATION_FACTOR = 0.25;
constexpr double ORVIA_LOWEST_PITCH_FACTOR = 0.25;

// Binds MBROLA, opens its database and loads the five data files (an empty
// name takes "br4", "portug.nrl", ...). The database is looked up in the
// registry file, then where Linux keeps MBROLA voices. With an output file
// set, creates it with a header for no data. A failure leaves what was
// done in place; OrviaErrorText may say why.
bool OrviaStart(const std::string &database, const std::string &rules, const std::string &exceptions,
                const std::string &abbreviations, const std::string &prosody, const std::string &diphones);

// Speaks a Windows-1252 text; returns once every sample is in the file or
// with the wave player. False when MBROLA reported an error or the file
// could not be written.
bool OrviaSpeak(std::string_view text);

// The MBROLA half of OrviaSpeak: the lines, in order, to the synthesizer and
// its samples on.
bool OrviaSpeakLines(const StringList &lines);

// Takes samples (16-bit mono, 16 000 Hz) as the synthesizer makes them;
// false stops the utterance (the rest is not made).
struct OrviaSampleSink {
  bool (*take)(void *context, const short *samples, size_t count);
  void *context;
};

// The lines, in order, to the synthesizer (the last one flushed), reading
// its samples after every line in blocks of at most blockSamples
// (ORVIA_READ_SAMPLES at most), so that sound can start before the
// utterance is made. False when MBROLA reported an error (it is reset and
// the utterance goes on); a sink that stops it is not a failure.
bool OrviaFeedLines(const StringList &lines, OrviaSampleSink sink, int blockSamples = ORVIA_READ_SAMPLES);

bool OrviaBusy();
void OrviaStop();
// Finishes the output file's header, releases the data and MBROLA. Safe to
// call twice or without a start.
void OrviaClose();

// The file the next start writes to ("" plays to the sound card).
void SetOutputFile(const std::string &name);
// The factors applied to durations and pitch; kept at their floors.
void SetFactors(double durationFactor, double pitchFactor);
// The loudness of the samples, 1 as the voice has them (0 to 100), for the
// next starts.
void SetVolumeRatio(double ratio);
double OrviaDurationFactor();
double OrviaPitchFactor();

// The canonical 44-byte header for dataSize bytes of PCM.
void WriteWaveHeader(uint8_t *buffer, uint32_t sampleRate, uint16_t bits, uint32_t dataSize, uint16_t channels);

// Why the last start failed, when it says ("" otherwise); Windows-1252.
const std::string &OrviaErrorText();
// What to show for it: OrviaErrorText followed by the data file and why it
// was refused, or MBROLA's reason for refusing its database; "" when
// neither says (the library could not be bound).
const std::string &OrviaFailureText();

// What the last start's prosody file had to say (LoadProsody), in order,
// failed or not: the caller shows each in a message box titled
// PROSODY_MESSAGE_TITLE.
const StringList &OrviaStartMessages();

// Whether writing the output file failed since the start (said on stderr
// once); the rest of the sound is then dropped.
bool OrviaOutputFailed();

// The MBROLA library the next start binds (MBROLA_LIBRARY by default).
void SetOrviaMbrolaLibrary(const std::string &library);

// The path init_MBR was last given (for messages).
const std::string &OrviaDatabasePath();
