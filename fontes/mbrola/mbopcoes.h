// The mbrola command's command line, read into a plain record: options
// anywhere, "-", "-.wav", "-.au" and "-.raw" naming standard output, and
// every argument after "--" a name.
#pragma once

#include <string>

struct MbrolaOptions {
  bool noError = false;
  float volume = 1.0f;
  std::string voice, input, output;
};

enum class MbrolaAction { Run, Help, Version, Error };

struct MbrolaCommandLine {
  MbrolaAction action = MbrolaAction::Run;
  MbrolaOptions options;
  std::string error;  // for Error: the message, without the program's name
};

// Reads argv[1 .. argc) without printing or exiting; getopt starts afresh.
MbrolaCommandLine parseMbrolaOptions(int argc, char **argv);

// "-", "-.wav", "-.au", "-.raw": standard output.
bool namesStandardOutput(const char *name);
