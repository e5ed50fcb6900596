// Any argument list for kalevo-fala (the input cut at NUL bytes): read into
// options or an error, never a crash; the same list read twice gives the
// same result (getopt's state starts afresh), and the options read fit
// their ranges and each other.
#include <cstdint>
#include <string>
#include <vector>

#include "opcoes.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

FalaCommandLine parse(const std::vector<std::string> &arguments) {
  std::vector<std::string> copies = arguments;  // getopt reorders argv
  std::vector<char *> argv;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseFalaOptions(static_cast<int>(copies.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments{"kalevo-fala"};
  std::string bytes(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  for (size_t nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1)
    arguments.push_back(bytes.substr(at, nul - at));
  if (at < bytes.size()) arguments.push_back(bytes.substr(at));

  FalaCommandLine first = parse(arguments), again = parse(arguments);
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
  // Every word was an argument.
  for (const std::string &word : o.words) {
    bool found = false;
    for (const std::string &a : arguments) found |= a == word;
    check(found);
  }
  return 0;
}
