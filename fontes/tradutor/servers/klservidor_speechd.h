// The speech servers of types 5 and 54: speech-dispatcher, spoken to in its
// own line protocol (SSIP) on a socket we own, so that every exchange has a
// deadline and a service that dies or goes silent at any moment is a failure
// we see, never a wait without end. One code for both: type 5 talks to the user's own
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
// when the last text handed over has finished. A text is handed over a
// sentence a message, so that a service lost in the middle of it leaves the
// sentences it had not finished, which the caller can have said another way.
// speech-dispatcher cannot write a file: a start with an output file fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which service a start connects to.
enum class SpeechDispatcherBinding { User, Configured };

bool speechdServerStart(SpeechDispatcherBinding binding, int voice, int speed, int pitch, const std::string &outputFile);
void speechdServerClose();
// Returns at once; an empty text is one space. A text the service refuses
// sounds the console's beep.
void speechdServerSpeak(std::string_view text);
// Waits at most 20 ms for the end of speech; while it goes on, posts the
// server wake-up message and answers true.
bool speechdServerBusy(int kind);
// Cancels what is spoken and queued; false (the dispatcher ignores it).
bool speechdServerStop();

// True once the service of a successful start hung up or stopped answering
// (until the next start or close). Nothing more is handed to it.
bool speechdServerLost();
// The sentences handed over (or given to speechdServerSpeak after the loss) that were
// not heard to their end, in order; taking them clears the list.
std::vector<std::string> speechdServerTakeUnspoken();

// What a start found and chose (for tests and messages): the Portuguese
// voices in order, the voice and rate set, and why the last start failed.
std::vector<std::string> speechdServerVoices();
std::string speechdServerChosenVoice();
int speechdServerChosenRate();
std::string speechdServerErrorText();

// Parses speech-dispatcher's address syntax; false when it is not one.
struct SpeechDispatcherAddress {
  bool unixSocket = true;
  std::string path;  // unix socket
  std::string host;  // inet socket
  int port = 0;
};
bool parseSpeechDispatcherAddress(std::string_view text, SpeechDispatcherAddress &address);
// speech-dispatcher's rate for a server speed -10..10.
int speechdServerRate(int speed);

// A text cut after each end of sentence (. ! ? followed by blanks, which
// stay with it); together the pieces are the text.
std::vector<std::string> sentencesOf(std::string_view text);

// The service's lines: "NNN-text" when more follows, "NNN text" for the last
// line of a reply or notice. Notices (7NN) come between replies.
struct SsipLine {
  int code = 0;
  bool last = false;
  std::string text;
};
// False when the line is not one of these.
bool parseSsipLine(std::string_view line, SsipLine &out);

// Bytes from the socket cut into whole lines and joined into whole replies
// and notices.
struct SsipReader {
  static constexpr size_t LONGEST_LINE = 65536;
  static constexpr size_t LONGEST_REPLY = 16 << 20;
  std::string bytes;                // received, not yet a whole line
  std::vector<std::string> lines;   // the continuation lines of the reply being read
  size_t replySize = 0;
  int code = 0;                     // of those lines
  bool broken = false;              // a line that is not SSIP, or too long
};
struct SsipReply {
  int code = 0;
  std::vector<std::string> lines;   // the continuation lines' texts
  std::string text;                 // the last line's
  bool notice() const { return code >= 700 && code < 800; }
};
void ssipReceive(SsipReader &reader, std::string_view bytes);
// The next whole reply or notice; false when none is whole yet (or the
// reader is broken).
bool ssipNextReply(SsipReader &reader, SsipReply &reply);
