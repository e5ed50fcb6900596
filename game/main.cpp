// retenza: the spoken sequence-memory game.
#include <getopt.h>

#include <cstdlib>
#include <string>

#include "klcodepage.h"
#include "klcrt.h"
#include "klguarda.h"
#include "klopcoes.h"
#include "retenza.h"

namespace {

const char *const USAGE =
    "Uso: retenza [--terminal | --window]\n"
    "O jogo falado de mem\xf3ria de sequ\xeancias.\n"
    "\n"
    "  -t, --terminal   joga neste terminal (texto que uma linha Braille ou um\n"
    "                   leitor de tela l\xea)\n"
    "  -w, --window     joga numa janela da \xe1rea de trabalho\n"
    "  -h, --help       mostra esta ajuda e sai\n"
    "  -V, --version    mostra a vers\xe3o e sai\n"
    "\n"
    "Sem --terminal nem --window: uma janela quando h\xe1 \xe1rea de trabalho, sen\xe3o\n"
    "este terminal (KALEVO_DISPLAY=terminal|sdl|headless tamb\xe9m escolhe).\n";

const option OPTIONS[] = {
    {"terminal", no_argument, nullptr, 't'},
    {"window", no_argument, nullptr, 'w'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

int run(int argc, char **argv) {
  // With opterr at zero, getopt_long prints nothing itself; any unknown option reaches the default
  // case, and getoptError builds its message.
  opterr = 0;
  const char *display = nullptr;
  int choice;
  while ((choice = getopt_long(argc, argv, ":twhV", OPTIONS, nullptr)) != -1) {
    switch (choice) {
      case 't': display = "terminal"; break;
      case 'w': display = "sdl"; break;
      case 'h': return printUsage("retenza", USAGE);
      case 'V': return printVersion("retenza");
      default: return optionError("retenza", getoptError(choice, argv, OPTIONS));
    }
  }
  // Any operand left after the options is refused, converted from UTF-8 for the message.
  if (optind < argc) return optionError("retenza", "argumento inesperado: " + utf8ToCp1252(argv[optind]));
  // Only now that the command line is good: --help opens no window.
  if (display) setenv("KALEVO_DISPLAY", display, 1);
  // With no usable display the program ends with status 1 before the game starts.
  if (!selectConsoleBackend()) return 1;
  bindConsoleStdio();
  runGame();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  readTerminalCharset();
  return runGuarded("retenza", [&] { return run(argc, argv); });
}
