/*
 * Forwards start, speak, busy, stop and close to the server chosen by type at the last start, and
 * keeps the state of the configured server for the speech front end. startConfiguredServer reads
 * the settings, with overrides taking the place of configuration, and records whether a server is
 * active. closeActiveServer and dropLostServer end that state. Only dropLostServer sets lostText,
 * and each startConfiguredServer clears it.
 */
#include "klservidores.h"

#include <cstdio>
#include <initializer_list>

#include "klcodepage.h"
#include "klconfig.h"
#include "klcrt.h"

namespace {

// Until a start, every call goes to eSpeak NG.
const SpeechServer *selected = &espeakSpeechServer;  // by the last start
bool active = false;
int activeType = 4;
std::string outputFile;
ServerOverrides overrides;
bool lostText = false;

int configuredInteger(const char *key) {
  return static_cast<int>(configInteger(configValue("SERVFALA", key)));
}

}  // namespace

const SpeechServer &speechServerOfType(int type) {
  for (const SpeechServer *server : {&orviaSpeechServer, &speechdSpeechServer, &speechdConfiguredSpeechServer})
    if (server->type == type) return *server;
  return espeakSpeechServer;
}

bool serverStart(int voice, int speed, int pitch, int type, const std::string &file) {
  selected = &speechServerOfType(type);
  bool started = selected->start(voice, speed, pitch, file);
  // A start counts as done only after the server's startup speech has ended, polled every 50 ms.
  if (started)
    while (serverBusy(1)) delay(50);
  return started;
}

void serverClose() { selected->close(); }

void serverSpeak(std::string_view text) { selected->speak(text); }

bool serverBusy(int kind) {
  pumpAllMessages();
  return selected->busy(kind);
}

void serverStop() { selected->stop(); }

ServerSettings configuredServerSettings() {
  ServerSettings s;
  s.wanted = overrides.wanted.value_or(configYes(configValue("TRADUTOR", "SAPI")));
  s.voice = configuredInteger("VOZ");
  s.speed = overrides.speed.value_or(configuredInteger("VELOCIDADE"));
  s.pitch = overrides.pitch.value_or(configuredInteger("TOM"));
  s.type = overrides.type.value_or(configuredInteger("TIPOSAPI"));
  // Example: type 5 with speed 15 gets speed 0; type 4 keeps 15.
  if (s.type != 4 && s.speed > 10) s.speed = 0;
  return s;
}

void setServerOverrides(const ServerOverrides &o) { overrides = o; }
void setServerOutputFile(const std::string &name) { outputFile = name; }

void startConfiguredServer() {
  active = false;
  lostText = false;
  ServerSettings s = configuredServerSettings();
  if (!s.wanted) return;
  active = serverStart(s.voice, s.speed, s.pitch, s.type, outputFile);
  // Recorded even when the start fails.
  activeType = s.type;
  if (!active) {
    // Speech goes on through the diphone synthesizer; say why the server
    // is not heard.
    std::string why = selected->errorText();
    std::fprintf(stderr, "servidor de fala do tipo %d n\xc3\xa3o iniciou%s%s\n", s.type, why.empty() ? "" : ": ",
                 cp1252ToUtf8(why).c_str());
  }
}

void closeActiveServer() {
  if (!active) return;
  serverClose();
  active = false;
}

bool serverActive() { return active; }
int activeServerType() { return activeType; }

std::vector<std::string> dropLostServer() {
  // The lost hook is optional: a server without it is never dropped.
  if (!active || !selected->lost || !selected->lost()) return {};
  std::vector<std::string> unsaid = selected->takeUnspoken();
  serverClose();
  active = false;
  if (!unsaid.empty()) lostText = true;
  return unsaid;
}

bool serverLostText() { return lostText; }
