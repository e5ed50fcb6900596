// The Orvia front end as one call, for the tools that look inside it and
// the tests: the five data files loaded from one folder, and one utterance
// taken through every stage, each stage's result kept.
#pragma once

#include <string>
#include <string_view>

#include "uttsLista.h"

struct OrviaStages {
  std::string expanded;  // normalised text; the phrasing reads it through MarkQuestionWordTunes
  StringList tokens;     // "[XX]word"
  StringList annotated;  // "555|word"
  StringList phonemes;   // transcription
  StringList lines;      // what the synthesizer reads
};

struct OrviaFiles {
  std::string rules, exceptions, abbreviations, prosody, diphones;
};

// Releases what an earlier load left, then loads the five files in the
// engine's order. When one fails: text is the engine's message for it
// ("Erro no arquivo de abreviaturas"), and error that message followed by the
// file's path and, for a damaged file, why (the damaged lines are told on
// stderr with their numbers as they are read). The prosody file's messages
// (LoadProsody) go to messages, for the caller to show.
bool LoadOrviaFiles(const OrviaFiles &files, std::string &text, std::string &error, StringList &messages);

// Loads folder/base.nrl, .exc, .abr, .pro and .dfn in the engine's order.
// False with a one-line reason when one of them fails; the prosody file's
// messages as LoadOrviaFiles gives them.
bool LoadOrviaData(const std::string &folder, const std::string &base, std::string &error, StringList &messages);

// Runs a Windows-1252 text through normalisation, phrasing, transcription
// and timing. A text of blanks only gives empty stages.
OrviaStages RunOrviaStages(std::string_view text, double durationFactor = 1.0, double pitchFactor = 1.0);
