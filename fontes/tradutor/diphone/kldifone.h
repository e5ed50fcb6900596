// The diphone database and the engine's start and close: the settings,
// the letters and diphone directories, the index (.IND) held in memory, the
// open sample file (.DIF) and the output buffer the concatenation fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t DIPHONE_NAME_CAPACITY = 8;
constexpr size_t DIPHONE_INDEX_RECORD_SIZE = 15;
constexpr size_t DIPHONE_OUTPUT_BUFFER_SIZE = 64000;

// One record of the index file: name length, 8 name bytes, unit length
// (16 bits) and offset in the sample file (32 bits), little-endian.
struct DiphoneIndexRecord {
  uint8_t nameLength;  // 0 to 8 (larger lengths in the file are cut to 8)
  char name[DIPHONE_NAME_CAPACITY];
  uint16_t length;  // bytes, one a sample
  uint32_t offset;
  std::string_view nameView() const { return {name, nameLength}; }
};

// Settings the speech start-up hands over before the engine starts.
struct DiphoneEngineSettings {
  std::string databaseName = "DIFONES2";  // base name of the .IND and .DIF files
  int cutLength = 400;    // bytes cut from the end of unstressed diphones
  int keptMinimum = 0;    // the cut never leaves fewer bytes than this
  int wordGap = 100;      // bytes of silence between word groups
};

const DiphoneEngineSettings &DiphoneSettings();

// Keeps the first 8 bytes of the name.
void SetDiphoneDatabaseName(std::string_view name);

// Negative values count as 0: a negative cut would stretch a unit past its
// own bytes in the sample file.
void SetCutSettings(int cutLength, int keptMinimum, int wordGap);

// Reads the directories from KALEVO.INI (section TRADUTOR, dirLetras and
// DIRDIFONES), checks that both can be made current, opens the sample file
// and reads the index. Damaged data fails the open: an index that is empty,
// too large or cut short inside a record, an index record with a
// name over 8 bytes or not in upper-case printable characters, names not in
// strictly ascending order, a unit past the end of the sample file, or
// samples that jump like noise. The current directory is restored in every case.
bool OpenDiphoneDatabase();

// What made the last start fail: the first folder or file it could not
// use, as a native path, and for damaged data what is wrong (English, for
// stderr).
enum class DiphoneStartProblem { None, Missing, Damaged };
struct DiphoneStartFailure {
  DiphoneStartProblem problem = DiphoneStartProblem::None;
  std::string path;
  std::string detail;
};
const DiphoneStartFailure &LastDiphoneStartFailure();

// The same as one line for the player (Windows-1252): "Não encontrado: " or
// "Arquivo com defeito: " and the path; empty after a good start.
std::string DiphoneStartFailureText();
// Its words before the path ("Não encontrado: "), for a caller that shows
// the path in its own way on each output.
const char *DiphoneStartFailureHeading();

// Plays a wave image (a 44-byte header, then 8-bit samples) and returns when
// it has been heard or cut short by a key. The front end gives its own to
// the engine at start, so that the engine needs nothing above it.
using DiphonePlayer = void (*)(const uint8_t *image, size_t size);

// 0 = ready; 1 = the directories, the index or the sample file failed;
// 2 = regras.rgr or portug.exc failed. After a non-zero result the caller
// still calls CloseDiphoneEngine. Without a player (tools that only look at
// what is laid) the output buffer is filled and emptied unheard.
int StartDiphoneEngine(DiphonePlayer player = nullptr);

// Frees the output buffer and the index, releases the rules and closes the
// sample file. The exception list stays loaded.
void CloseDiphoneEngine();

// The directories as configured, each ending in a separator (\ unless it
// already ended in /). Open files in them through nativePath.
const std::string &DiphoneLettersDirectory();
const std::string &DiphoneDirectory();

size_t DiphoneIndexCount();

// The record with exactly this name (upper case, as in the index), found by
// bisection over the sorted records; null when there is none.
const DiphoneIndexRecord *FindDiphone(std::string_view name);

// Reads up to count bytes of a unit from the sample file, from the record's
// offset; returns how many were read (fewer at the end of the file, 0 when
// the file is not open).
size_t ReadDiphoneSamples(const DiphoneIndexRecord &record, size_t count, unsigned char *out);

// The 64 000-byte output buffer; null while the engine is not started.
unsigned char *DiphoneOutputBuffer();
// The player given at start; null when none was.
DiphonePlayer DiphoneOutputPlayer();
