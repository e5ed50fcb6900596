/*
 * Loads the Orvia engine's five data files and runs one utterance through every front-end stage.
 * LoadOrviaFiles loads rules, exceptions, abbreviations, prosody and diphones in that order and
 * stops at the first failure. LoadOrviaData builds those five paths from one folder and base name.
 * RunOrviaStages chains normalisation, tokens, prosody values, transcription and timing, keeping
 * each result.
 */
#include "uttsCadeia.h"

#include "klpath.h"
#include "klregras.h"
#include "uttsPortug.h"
#include "uttsPreproc.h"
#include "uttsProsodia.h"

bool LoadOrviaFiles(const OrviaFiles &files, std::string &text, std::string &error, StringList &messages) {
  // Returns false so each loading step can return its result directly; the fault's detail is added
  // only when the loader gave one.
  auto failed = [&](const char *message, const std::string &file, const RuleFileFault &fault) {
    text = message;
    error = text + ": " + nativePath(file);
    if (!fault.detail.empty()) error += " (" + fault.detail + ")";
    return false;
  };
  const char *const PORTUGUESE = "Erro na base de dados de portugu\xeas";
  const char *const PROSODY = "Erro no arquivo de pros\xf3" "dia";
  // What was loaded before is released before loading, so a failed load leaves the old rules and
  // diphones gone rather than still in use.
  ReleaseOrviaRules();
  ReleaseDiphones();
  ClearOrviaExceptions();
  RuleFileFault fault;
  if (!LoadOrviaRules(files.rules, &fault)) return failed(PORTUGUESE, files.rules, fault);
  if (!LoadOrviaExceptions(files.exceptions, &fault)) return failed(PORTUGUESE, files.exceptions, fault);
  if (!LoadAbbreviations(files.abbreviations, &fault))
    return failed("Erro no arquivo de abreviaturas", files.abbreviations, fault);
  // The prosody loader's own messages name the line.
  if (!LoadProsody(files.prosody, messages)) return failed(PROSODY, files.prosody, RuleFileFault{});
  // A diphone file failure is reported with the prosody message.
  if (!LoadDiphones(files.diphones, &fault)) return failed(PROSODY, files.diphones, fault);
  return true;
}

bool LoadOrviaData(const std::string &folder, const std::string &base, std::string &error, StringList &messages) {
  std::string stem = folder;
  // The slash is added only when missing: folder "dados" and base "portug" give
  // "dados/portug.nrl", and an empty folder gives "portug.nrl".
  if (!stem.empty() && stem.back() != '/') stem += '/';
  stem += base;
  std::string text;
  return LoadOrviaFiles({stem + ".nrl", stem + ".exc", stem + ".abr", stem + ".pro", stem + ".dfn"}, text, error,
                        messages);
}

OrviaStages RunOrviaStages(std::string_view text, double durationFactor, double pitchFactor) {
  OrviaStages stages;
  // Only spaces count as blank here, so a text of tabs still goes through the stages.
  if (text.find_first_not_of(' ') == std::string_view::npos) return stages;
  stages.expanded = ExpandWrittenText(text);
  stages.tokens = MakeTokenList(MarkQuestionWordTunes(stages.expanded));
  stages.annotated = AssignProsodyValues(stages.tokens);
  stages.phonemes = TranscribeTokens(stages.annotated);
  stages.lines = TimeAndPitch(stages.phonemes, durationFactor, pitchFactor);
  return stages;
}
