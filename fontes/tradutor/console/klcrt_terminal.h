// Extras of the terminal display (KALEVO_DISPLAY=terminal): the console on
// the text terminal of standard input and output.
#pragma once

#include "klcrt_backend.h"

// Standard input and output are both a terminal: the display can run.
bool terminalConsoleUsable();

// Set before the display opens: the screen is not drawn (the program prints
// its own output) and, when readKeys, keys still come from a terminal on
// standard input, one at a time and without echo. For kalevo-fala.
void terminalConsoleKeysOnly(bool readKeys);

// Braille chord input needs key releases, which a terminal never reports:
// asking for it gives a written and spoken refusal at the next key wait.
void terminalRefuseBrailleMode();
