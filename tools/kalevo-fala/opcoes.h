// kalevo-fala's command line, read into a plain record or an error, without
// printing or ending anything: the program acts on the result.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class FalaAction { Speak, Help, Version, Voices };

// The voices by name; Configured: the configuration's choice.
enum class FalaVoice { Configured, Difone, Orvia, Espeak, SpeechDispatcher };

enum class OrviaView { None, Pho, Stages };

// -k above 2 raises the pitch of a capital's word; this far at most.
constexpr int MOST_CAPITALS_PITCH = 100;

struct FalaOptions {
  FalaAction action = FalaAction::Speak;
  FalaVoice voice = FalaVoice::Configured;
  // speed, pitch: the servers' own scales (--velocidade, --tom, or -s and -p
  // turned into them once the voice is known); volume: percent of the voice's.
  std::optional<int> speed, pitch, volume;
  std::optional<int> wordsPerMinute;        // -s, 80 to 450
  std::optional<int> espeakPitch;           // -p, 0 to 99 (50: the voice's)
  std::optional<int> wordGap;               // -g, in 10 ms
  int capitals = 0;                         // -k: 0 nothing, 1 a click, 2 the word, above: a pitch rise
  bool ipa = false;                         // --ipa
  bool quiet = false;                       // -q: no sound
  bool markup = false;                      // -m: the text is SSML
  std::optional<std::string> punctuation;   // --punct: the signs said by name ("" all)
  std::optional<std::string> voicesLanguage;  // --voices=LANG
  std::optional<std::string> wavePath;      // "-": standard output
  std::optional<std::string> textFile;
  bool showPieces = false;                  // -x
  OrviaView orviaView = OrviaView::None;
  std::optional<std::string> orviaFolder;
  std::vector<std::string> words;           // the text, as typed
};

struct FalaCommandLine {
  FalaOptions options;
  std::string error;  // Windows-1252; not empty: a bad command line (status 2)
};

// Reads argv like getopt_long (options and words in any order, "--" ends the
// options). Uses and resets getopt's globals.
FalaCommandLine parseFalaOptions(int argc, char **argv);

// Whether -s and -p fit the voice (the configured one once it is known);
// the error in Windows-1252, empty when they fit.
std::string checkVoiceSettings(FalaVoice voice, const FalaOptions &options);

// -s and -p in the voice's own scales: the speed and tone the servers take
// (the diphone voice's speed 1 to 5), from words a minute and eSpeak NG's
// pitch 0 to 99.
int speedForWordsPerMinute(FalaVoice voice, int wordsPerMinute);
int toneForEspeakPitch(int pitch);

// The voice's name as -v takes it.
const char *voiceName(FalaVoice voice);

extern const char *const FALA_USAGE;  // Windows-1252
