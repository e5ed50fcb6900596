// A program on the console for the Braille line's tests: one line of 80
// columns (Windows-1252, accented), then every key read shown as [code] on
// the next row until Escape, then a message box until a key, and the end.
#include <cstdio>
#include <string>

#include "klcrt.h"

int main() {
  // Two halves of 40 columns each, told apart by their words.
  std::string first = "Primeira metade: a\xe7\xe3o, p\xe1gina, \xfatil";
  std::string second = "Segunda metade, a do fim";
  first.resize(40, '-');
  second.resize(40, '=');
  std::string line = first + second;
  // The cursor stays after the row's last column until the next character.
  writeText(line.data(), line.size());
  for (;;) {
    uint8_t key = readKey();
    if (key == 27) break;
    char shown[8];
    int n = std::snprintf(shown, sizeof shown, "[%u]", key);
    writeText(shown, static_cast<size_t>(n));
  }
  // The headless display does not wait on a box: a key read does, with the
  // box's text on the Braille line until then.
  showMessageBox("Fim", "Linha encerrada");
  readKey();
  closeConsole();
}
