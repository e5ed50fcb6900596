// Extras of the terminal display (KALEVO_DISPLAY=terminal): the console on
// the text terminal of standard input and output.
#pragma once

// Standard input and output are both a terminal that can place its cursor:
// the display can run.
bool terminalConsoleUsable();

// Makes the terminal display the console, without its screen (the program
// prints its own output): real time, and, when readKeys, keys from a
// terminal on standard input, one at a time and without echo. For
// kalevo-fala. False, with a message on stderr, when it cannot start.
bool selectTerminalConsoleKeysOnly(bool readKeys);

// Braille chord input needs key releases, which a terminal never reports:
// asking for it gives a written and spoken refusal at the next key wait.
void terminalRefuseBrailleMode();
