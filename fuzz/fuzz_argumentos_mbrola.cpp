// Any argument list for the mbrola command (the input cut at NUL bytes):
// read into options or an error, never a crash; the same list read twice
// gives the same result (getopt's state starts afresh, even after a list
// that stopped inside "-ev2"), and what is read fits: a volume from 0 to
// 100, three names each of which was an argument.
#include <cstdint>
#include <string>
#include <vector>

#include "mbopcoes.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

MbrolaCommandLine parse(const std::vector<std::string> &arguments) {
  std::vector<std::string> copies = arguments;  // getopt reorders argv
  std::vector<char *> argv;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseMbrolaOptions(static_cast<int>(copies.size()), argv.data());
}

bool isArgument(const std::vector<std::string> &arguments, const std::string &name) {
  for (const std::string &a : arguments)
    if (a == name) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments{"mbrola"};
  std::string bytes(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  for (size_t nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1)
    arguments.push_back(bytes.substr(at, nul - at));
  if (at < bytes.size()) arguments.push_back(bytes.substr(at));

  MbrolaCommandLine first = parse(arguments), again = parse(arguments);
  check(first.action == again.action);
  check(first.error == again.error);
  check((first.action == MbrolaAction::Error) == !first.error.empty());
  if (first.action != MbrolaAction::Run) return 0;
  const MbrolaOptions &o = first.options;
  check(o.volume >= 0 && o.volume <= 100);
  check(o.volume == again.options.volume && o.noError == again.options.noError);
  check(isArgument(arguments, o.voice) && isArgument(arguments, o.input) && isArgument(arguments, o.output));
  return 0;
}
