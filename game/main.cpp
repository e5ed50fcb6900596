// retenza: the spoken sequence-memory game.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "klcrt.h"
#include "retenza.h"

namespace {

const char *const USAGE =
    "Usage: retenza [--terminal | --window]\n"
    "  --terminal  play in this terminal (text a Braille display or a screen reader can read)\n"
    "  --window    play in a window on the desktop\n"
    "Without either, a window when there is a desktop, else this terminal.\n";

}  // namespace

int main(int argc, char **argv) {
  static const option OPTIONS[] = {
      {"terminal", no_argument, nullptr, 't'},
      {"window", no_argument, nullptr, 'w'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  int choice;
  while ((choice = getopt_long(argc, argv, "h", OPTIONS, nullptr)) != -1) {
    switch (choice) {
      case 't': setenv("KALEVO_DISPLAY", "terminal", 1); break;
      case 'w': setenv("KALEVO_DISPLAY", "sdl", 1); break;
      case 'h': std::fputs(USAGE, stdout); return 0;
      default: std::fputs(USAGE, stderr); return 2;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "retenza: unexpected argument \"%s\"\n%s", argv[optind], USAGE);
    return 2;
  }
  if (!selectConsoleBackend()) return 1;
  bindConsoleStdio();
  runGame();
}
