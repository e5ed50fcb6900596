// The speech-server dispatcher: one interface over the speech servers
// (klservidor.h), the one chosen by the configured server type, and the
// steps of the speech front end that involve a server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "klservidor.h"

// The server a type chooses: eSpeak NG for every type without one of its own.
const SpeechServer &speechServerOfType(int type);

bool serverStart(int voice, int speed, int pitch, int type, const std::string &outputFile);
void serverClose();
void serverSpeak(std::string_view text);
// Processes pending messages first. Kind 1 right after a start, 0 otherwise.
bool serverBusy(int kind);
void serverStop();

// What startSpeech starts the server with: section TRADUTOR key SAPI and
// section SERVFALA keys VOZ, VELOCIDADE, TOM, TIPOSAPI.
struct ServerSettings {
  bool wanted = false;
  int voice = 0, speed = 0, pitch = 0, type = 0;
};
// The settings as configured, with the speed rule applied (above 10 becomes
// 0 unless the type is 4).
ServerSettings configuredServerSettings();

// Values that take the place of the configured ones for this run (a tool's
// command line); the speed rule still applies.
struct ServerOverrides {
  std::optional<bool> wanted;
  std::optional<int> speed, pitch, type;
};
void setServerOverrides(const ServerOverrides &overrides);
// The file the server started by startSpeech writes to ("": the sound card).
void setServerOutputFile(const std::string &name);

// The last step of startSpeech: starts the configured server, if any. A
// start that fails leaves speech without a server (said on stderr).
void startConfiguredServer();
// In endSpeech: closes the server when one is active.
void closeActiveServer();
bool serverActive();
int activeServerType();

// A server that hung up or stopped answering while active is closed and no
// longer active; what it had not said to the end comes back, in order, for
// another voice. Empty, and nothing changes, while the server is well.
std::vector<std::string> dropLostServer();
// Whether a server has left text unsaid that way since the start.
bool serverLostText();
