#include "klservidores.h"

#include <cstdio>

#include "klcodepage.h"
#include "klconfig.h"
#include "klcrt.h"
#include "orviaServidor.h"
#include "mbligacao.h"
#include "uttsOrvia.h"
#include "sapi4.h"
#include "sapi5.h"

namespace {

int selectedType = 4;
bool active = false;
int activeType = 4;
std::string outputFile;
ServerOverrides overrides;
bool lostText = false;

int configuredInteger(const char *key) {
  return static_cast<int>(configInteger(configValue("SERVFALA", key)));
}

}  // namespace

ServerRoute serverRoute(int type) {
  switch (type) {
    case ORVIA_SERVER_TYPE: return ServerRoute::Orvia;
    case 5: return ServerRoute::SpeechDispatcher;
    case 54: return ServerRoute::SpeechDispatcher54;
    default: return ServerRoute::Espeak;
  }
}

bool serverStart(int voice, int speed, int pitch, int type, const std::string &file) {
  selectedType = type;
  bool started;
  switch (serverRoute(type)) {
    case ServerRoute::Orvia: started = orviaServerStart(voice, speed, pitch, file); break;
    case ServerRoute::Espeak: started = sapi4Start(voice, speed, pitch, file); break;
    case ServerRoute::SpeechDispatcher:
      started = sapi5Start(SpeechDispatcherBinding::User, voice, speed, pitch, file);
      break;
    case ServerRoute::SpeechDispatcher54:
      started = sapi5Start(SpeechDispatcherBinding::Configured, voice, speed, pitch, file);
      break;
  }
  if (started)
    while (serverBusy(1)) delay(50);
  return started;
}

void serverClose() {
  switch (serverRoute(selectedType)) {
    case ServerRoute::Orvia: orviaServerClose(); break;
    case ServerRoute::Espeak: sapi4Close(); break;
    default: sapi5Close(); break;
  }
}

void serverSpeak(std::string_view text) {
  switch (serverRoute(selectedType)) {
    case ServerRoute::Orvia: orviaServerSpeak(text); break;
    case ServerRoute::Espeak: sapi4Speak(text); break;
    default: sapi5Speak(text); break;
  }
}

bool serverBusy(int kind) {
  pumpAllMessages();
  switch (serverRoute(selectedType)) {
    case ServerRoute::Orvia: return orviaServerBusy();
    case ServerRoute::Espeak: return sapi4Busy(kind);
    default: return sapi5Busy(kind);
  }
}

void serverStop() {
  switch (serverRoute(selectedType)) {
    case ServerRoute::Orvia: orviaServerStop(); break;
    case ServerRoute::Espeak: sapi4Stop(); break;
    default: sapi5Stop(); break;
  }
}

ServerSettings configuredServerSettings() {
  ServerSettings s;
  s.wanted = overrides.wanted.value_or(configYes(configValue("TRADUTOR", "SAPI")));
  s.voice = configuredInteger("VOZ");
  s.speed = overrides.speed.value_or(configuredInteger("VELOCIDADE"));
  s.pitch = overrides.pitch.value_or(configuredInteger("TOM"));
  s.type = overrides.type.value_or(configuredInteger("TIPOSAPI"));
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
  activeType = s.type;
  if (!active) {
    // Speech goes on through the diphone synthesizer; say why the server
    // is not heard.
    std::string why;
    if (s.type == ORVIA_SERVER_TYPE) {
      why = OrviaFailureText();
      if (why.empty()) why = std::string(MBROLA_LIBRARY) + " ou a voz " + OrviaDatabasePath();
    } else if (serverRoute(s.type) != ServerRoute::Espeak) {
      why = sapi5ErrorText();
    }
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
  // Only the speech-dispatcher servers can tell they lost their service.
  if (!active || serverRoute(selectedType) == ServerRoute::Orvia || serverRoute(selectedType) == ServerRoute::Espeak ||
      !sapi5Lost())
    return {};
  std::vector<std::string> unsaid = sapi5TakeUnspoken();
  serverClose();
  active = false;
  if (!unsaid.empty()) lostText = true;
  return unsaid;
}

bool serverLostText() { return lostText; }
