#include "uttsCadeia.h"

#include "klpath.h"
#include "klregras.h"
#include "uttsPortug.h"
#include "uttsPreproc.h"
#include "uttsProsodia.h"

bool LoadOrviaData(const std::string &folder, const std::string &base, std::string &error) {
  std::string stem = folder;
  if (!stem.empty() && stem.back() != '/') stem += '/';
  stem += base;
  // The message names the file that failed after the engine's own text.
  auto failed = [&](const char *text, const std::string &file) {
    error = text + std::string(": ") + nativePath(file);
    return false;
  };
  const char *const PORTUGUESE = "Erro na base de dados de portugu\xeas";
  const char *const PROSODY = "Erro no arquivo de pros\xf3" "dia";
  ClearOrviaExceptions();
  if (!LoadOrviaRules(stem + ".nrl")) return failed(PORTUGUESE, stem + ".nrl");
  if (!LoadOrviaExceptions(stem + ".exc")) return failed(PORTUGUESE, stem + ".exc");
  if (!LoadAbbreviations(stem + ".abr")) return failed("Erro no arquivo de abreviaturas", stem + ".abr");
  ReleaseDiphones();
  if (!LoadProsody(stem + ".pro")) return failed(PROSODY, stem + ".pro");
  if (!LoadDiphones(stem + ".dfn")) return failed(PROSODY, stem + ".dfn");
  return true;
}

OrviaStages RunOrviaStages(std::string_view text, double durationFactor, double pitchFactor) {
  OrviaStages stages;
  if (text.find_first_not_of(' ') == std::string_view::npos) return stages;
  stages.expanded = ExpandText(text);
  stages.tokens = MakeTokenList(stages.expanded);
  stages.annotated = AssignProsodyValues(stages.tokens);
  stages.phonemes = TranscribeTokens(stages.annotated);
  stages.lines = TimeAndPitch(stages.phonemes, durationFactor, pitchFactor);
  return stages;
}
