// The programs' side of the speech library's failures.
#pragma once

#include <string>

// startSpeech, and when the engine cannot start: a beep, the two lines of
// the failed start and what was not found or is damaged (on the screen, and
// on stderr in UTF-8), then the wait for Enter (or Escape) and the end of
// the program with the failed start's status, whichever way the player
// leaves.
void startSpeechOrEnd(int speed, const std::string &soundDirectory);
