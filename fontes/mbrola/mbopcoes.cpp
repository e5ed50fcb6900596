/*
 * Turns the mbrola command's argv into an MbrolaCommandLine without printing or exiting.
 * parseMbrolaOptions walks argv itself and checks each word for a standard-output name or "--"
 * before handing it to getopt_long, so "-" or "-.wav" is never read as an option. Each non-option
 * word is collected as a name and stepped past, so options may come after names. -h and -V return
 * at once, and a bad option, a bad volume or a count of names other than three gives an Error.
 */
#include "mbopcoes.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "klopcoes.h"

namespace {

// Each long option returns its short letter's code, so one switch serves both spellings; the
// all-null entry ends the table for getopt_long.
const option LONG_OPTIONS[] = {
    {"ignore-errors", no_argument, nullptr, 'e'},
    {"volume", required_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Only a whole string from 0 to 100 passes: "2.5" does, while "2x", "", "-1" and NaN (for which
// !(v >= 0) holds) fail, leaving volume untouched.
bool parseVolume(const char *text, float &volume) {
  char *end = nullptr;
  double v = std::strtod(text, &end);  // the command runs in the C locale
  if (!end || *end || end == text || !(v >= 0) || v > 100) return false;
  volume = float(v);
  return true;
}

}  // namespace

bool namesStandardOutput(const char *name) {
  return std::strcmp(name, "-") == 0 || std::strcmp(name, "-.wav") == 0 || std::strcmp(name, "-.au") == 0 ||
         std::strcmp(name, "-.raw") == 0;
}

MbrolaCommandLine parseMbrolaOptions(int argc, char **argv) {
  MbrolaCommandLine line;
  auto fail = [&](std::string message) {
    line.action = MbrolaAction::Error;
    line.error = std::move(message);
    return line;
  };
  std::vector<const char *> positional;
  // getopt keeps its place inside a cluster ("-ev2") across calls: a call
  // with optind 0 on an empty list makes it forget an earlier one's.
  static char name[] = "mbrola";
  char *empty[] = {name, nullptr};
  // opterr = 0 keeps getopt silent, and the ":" after "+" makes a missing argument return ':', so
  // getoptError can tell it apart from an unknown option ('?').
  opterr = 0;
  optind = 0;
  getopt_long(1, empty, "+:ev:hV", LONG_OPTIONS, nullptr);
  optind = 1;
  while (optind < argc) {
    if (namesStandardOutput(argv[optind])) {
      positional.push_back(argv[optind++]);
      continue;
    }
    if (std::strcmp(argv[optind], "--") == 0) {
      while (++optind < argc) positional.push_back(argv[optind]);
      break;
    }
    int code = getopt_long(argc, argv, "+:ev:hV", LONG_OPTIONS, nullptr);
    switch (code) {
      // The "+" mode stops at the first non-option; that word is taken as a name and skipped, so
      // "VOICE -e IN OUT" still sees -e.
      case -1:
        if (optind < argc) positional.push_back(argv[optind++]);
        break;
      case 'e': line.options.noError = true; break;
      case 'v':
        if (!parseVolume(optarg, line.options.volume)) return fail(std::string("bad volume ratio: ") + optarg);
        break;
      case 'h': line.action = MbrolaAction::Help; return line;
      case 'V': line.action = MbrolaAction::Version; return line;
      default: return fail(getoptError(code, argv, LONG_OPTIONS, MessageLanguage::English));
    }
  }
  if (positional.size() != 3)
    return fail("expected VOICE INPUT OUTPUT, got " + std::to_string(positional.size()) +
                (positional.size() == 1 ? " name" : " names"));
  line.options.voice = positional[0];
  line.options.input = positional[1];
  line.options.output = positional[2];
  return line;
}
