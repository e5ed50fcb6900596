#include "kltopo.h"

#include <cstdint>
#include <cstdio>
#include <iostream>

#include "klcodepage.h"
#include "klconfig.h"
#include "klcrt.h"
#include "kldifone.h"
#include "klfala.h"
#include "klpath.h"
#include "klprofile.h"

namespace {

const char *const LINE_END = "\r\n";

// Text on the screen and the same on stderr in UTF-8, since the screen may
// be seen by no one; a path after the text is shown as it is on each.
void tell(const std::string &text, const std::string &path = "") {
  std::cout << text << pathInMessage(path, PathShownOn::Screen) << LINE_END;
  std::cout.flush();
  std::string line = cp1252ToUtf8(text) + pathInMessage(path, PathShownOn::Terminal) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void reportFailedStart(int result) {
  std::cout << '\a';
  tell("Erro de inicializa\xe7\xe3o: " + std::to_string(result));
  tell("Banco de dados de voz: " + DiphoneSettings().databaseName);
  const DiphoneStartFailure &failure = LastDiphoneStartFailure();
  if (failure.problem != DiphoneStartProblem::None) tell(DiphoneStartFailureHeading(), failure.path);
  if (!failure.detail.empty())
    std::fprintf(stderr, "%s: %s\n", pathInMessage(failure.path, PathShownOn::Terminal).c_str(),
                 failure.detail.c_str());
  // Without any KALEVO.INI every setting was a default: say where it was
  // looked for.
  std::string config = configFileName();
  if (config != "KALEVO.INI" && !fileExists(config)) {
    tell("N\xe3o encontrado: ", systemDirectory() + "/KALEVO.INI");
    tell("N\xe3o encontrado: ", config);
  }
  CloseDiphoneEngine();
  setCloseStatus(EXIT_FAILED_START);
  // Typed characters show as the line editor would show them.
  uint8_t key;
  while ((key = readKey()) != 13 && key != 27)
    if (key >= 32) writeChar(key);
  closeConsoleWithStatus(EXIT_FAILED_START);
}

}  // namespace

void startSpeechOrEnd(int speed, const std::string &soundDirectory) {
  int result = startSpeech(speed, soundDirectory);
  if (result != 0) reportFailedStart(result);
}
