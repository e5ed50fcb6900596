// The console's line on a Braille display, through BRLTTY's BrlAPI (loaded at
// run time: where the library or BRLTTY is missing, nothing happens and
// nothing is said). For the displays BRLTTY does not read itself: the window,
// and the headless display when KALEVO_BRAILLE_LINE=1 (tests).
#pragma once

#include <string>

// Opens the connection (the default host and key file, or BRLAPI_HOST and
// BRLAPI_AUTH) when the window is made; the display is taken with the focus.
void brailleLineStart(bool wanted);
// Focus gained: the display shows this program; lost: it goes back.
void brailleLineFocus(bool focused);
// Shows the row that holds the console's cursor, in the page that holds it.
void brailleLineShowScreen();
// Shows a message box's text (Windows-1252) until the next screen write.
void brailleLineShowText(const std::string &text);
// The console's message MSG_BRAILLE_INPUT: the display's keys into the queue.
void brailleLineInput();
// Gives the display back and closes the connection; every way out calls it.
void brailleLineStop();
