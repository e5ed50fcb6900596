// One speech server as the dispatcher (klservidores.cpp) sees it: a table of
// operations, one file a server. klservidor_espeak.cpp (type 4, and every
// type without a server of its own), klservidor_speechd.cpp (5 and 54),
// klservidor_orvia.cpp (3).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SpeechServer {
  const char *name;
  int type;  // the TIPOSAPI value that chooses it
  // False when the server cannot speak; errorText then says why.
  bool (*start)(int voice, int speed, int pitch, const std::string &outputFile);
  void (*close)();
  void (*speak)(std::string_view text);
  // Kind 1 right after a start, 0 otherwise.
  bool (*busy)(int kind);
  void (*stop)();
  // Why the last start failed, in Windows-1252, for the sentence that says
  // the server did not start; "" when the server has said it on stderr.
  std::string (*errorText)();
  // Whether the service of a successful start went away, and the texts it
  // had not said to their end, in order (taking them clears them). Null for
  // a server that runs in the program and cannot be lost.
  bool (*lost)();
  std::vector<std::string> (*takeUnspoken)();
};

constexpr int ORVIA_SERVER_TYPE = 3;

extern const SpeechServer espeakSpeechServer;
extern const SpeechServer speechdSpeechServer;            // the user's own service
extern const SpeechServer speechdConfiguredSpeechServer;  // the one ENDERECO names
extern const SpeechServer orviaSpeechServer;
