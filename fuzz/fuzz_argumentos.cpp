// Any argument list for kalevo-fala (the input cut at NUL bytes): read into
// options or an error, never a crash; the same list read twice gives the
// same result (getopt's state starts afresh), and the options read fit
// their ranges and each other.
#include "fuzz_argv.h"
#include "opcoes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments = argumentsOf("kalevo-fala", data, size);

  FalaCommandLine first = parseCopy(arguments, parseFalaOptions), again = parseCopy(arguments, parseFalaOptions);
  check(first.error == again.error);
  check(first.options.action == again.options.action);
  check(first.options.words == again.options.words);
  if (!first.error.empty()) return 0;
  const FalaOptions &o = first.options;
  check(!o.speed || (*o.speed >= 0 && *o.speed <= 450));
  check(!o.pitch || (*o.pitch >= -10 && *o.pitch <= 11));
  check(!o.volume || (*o.volume >= 0 && *o.volume <= 400));
  check(!(o.textFile && !o.words.empty()));
  check(!o.textFile || !o.textFile->empty());
  check(!o.wavePath || !o.wavePath->empty());
  check(o.orviaView == OrviaView::None || (!o.wavePath && !o.showPieces));
  check(o.voice == FalaVoice::Configured || checkVoiceSettings(o.voice, o).empty());
  for (const std::string &word : o.words) check(isArgument(arguments, word));  // every word was an argument
  return 0;
}
