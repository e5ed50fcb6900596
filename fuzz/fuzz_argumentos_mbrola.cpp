// Any argument list for the mbrola command (the input cut at NUL bytes):
// read into options or an error, never a crash; the same list read twice
// gives the same result (getopt's state starts afresh, even after a list
// that stopped inside "-ev2"), and what is read fits: a volume from 0 to
// 100, three names each of which was an argument.
#include "fuzz_argv.h"
#include "mbopcoes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> arguments = argumentsOf("mbrola", data, size);

  MbrolaCommandLine first = parseCopy(arguments, parseMbrolaOptions), again = parseCopy(arguments, parseMbrolaOptions);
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
