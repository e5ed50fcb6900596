// The speech servers of types 5 and 54: speech-dispatcher, through its
// client library. One code for both: type 5 talks to the user's own
// speech-dispatcher (its default address, started on demand), type 54 to the
// address named by ENDERECO in [SERVFALA] ("unix_socket:PATH" or
// "inet_socket:HOST:PORT"), a second, shared or system-wide service.
//
// Voices: the synthesis voices of the output module in use whose language
// is Portuguese, "pt-BR" first, then the others in the module's order.
// Voice n is the n-th; out of range: the first, and the speed 0. Speed
// -10..10 goes to speech-dispatcher's rate -100..100; a refused rate is
// ignored. The pitch is not used.
//
// Speaking is asynchronous; speech-dispatcher's end and cancel notices say
// when the last text handed over has finished. speech-dispatcher cannot
// write a file: a start with an output file fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which service a start connects to.
enum class SpeechDispatcherBinding { User, Configured };

bool sapi5Start(SpeechDispatcherBinding binding, int voice, int speed, int pitch, const std::string &outputFile);
void sapi5Close();
// Returns at once; an empty text is one space. A text the service refuses
// sounds the console's beep.
void sapi5Speak(std::string_view text);
// Waits at most 20 ms for the end of speech; while it goes on, posts the
// server wake-up message and answers true.
bool sapi5Busy(int kind);
// Cancels what is spoken and queued; false (the dispatcher ignores it).
bool sapi5Stop();

// What a start found and chose (for tests and messages): the Portuguese
// voices in order, the voice and rate set, and why the last start failed.
std::vector<std::string> sapi5Voices();
std::string sapi5ChosenVoice();
int sapi5ChosenRate();
std::string sapi5ErrorText();

// Parses speech-dispatcher's address syntax; false when it is not one.
struct SpeechDispatcherAddress {
  bool unixSocket = true;
  std::string path;  // unix socket
  std::string host;  // inet socket
  int port = 0;
};
bool parseSpeechDispatcherAddress(std::string_view text, SpeechDispatcherAddress &address);
// speech-dispatcher's rate for a server speed -10..10.
int sapi5Rate(int speed);
