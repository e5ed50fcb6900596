// The speech server of type 4 (and every type without a server of its own):
// eSpeak NG in the program's own process.
//
// Voices: eSpeak NG's voice list (espeak_ListVoices with no filter, in its
// order) cut down to the Portuguese voices that need no MBROLA database:
// first those whose first language is "pt-br", then the other ones that
// speak some "pt" language. Voice n is the n-th of that list; 0 counts as 1
// and a number past the end keeps the last voice.
//
// Speed, only when not 0: above 10 it is words per minute, as the engine
// takes it (80..450); -10..10 steps 25 words a minute from eSpeak's 175.
// Pitch, only when not 0 (its low 16 bits, signed): 50 + 5 a step, within
// eSpeak's 0..100.
//
// eSpeak synthesizes on a thread of the server's own; the samples are handed
// to the wave player on the program's thread, whenever the server is asked
// (speak, busy), never more than the player queues without waiting. With an
// output file the samples go into that WAV file instead, which close ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool espeakServerStart(int voice, int speed, int pitch, const std::string &outputFile);
void espeakServerClose();
void espeakServerSpeak(std::string_view text);
// Kind 1: text still being synthesized; any other: or its sound still plays.
bool espeakServerBusy(int kind);
void espeakServerStop();

// The voice list described above (eSpeak's voice names) and the voice the
// last successful start chose ("" before).
std::vector<std::string> espeakServerVoices();
std::string espeakServerChosenVoice();
// The last text handed to the engine, in Windows-1252 (for tests).
std::string espeakServerLastText();
// eSpeak's rate and pitch for a server speed and pitch other than 0.
int espeakServerRate(int speed);
int espeakServerPitch(int pitch);
