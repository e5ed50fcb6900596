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

struct FalaOptions {
  FalaAction action = FalaAction::Speak;
  FalaVoice voice = FalaVoice::Configured;
  std::optional<int> speed, pitch, volume;  // volume: percent of the Orvia voice's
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

// The voice's name as -v takes it.
const char *voiceName(FalaVoice voice);

extern const char *const FALA_USAGE;  // Windows-1252
