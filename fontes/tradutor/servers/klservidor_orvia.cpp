/*
 * Adapts the Orvia engine to the dispatcher's speech-server table. Settings are read once from
 * section ORVIATTS, with the registry and fixed names as fallbacks. Start hands the five data-file
 * paths to the engine and sets the speed and tone factors. Speak, busy and stop each post a wake
 * message, so a caller sleeping on window messages polls again. Busy also checks for a key press,
 * and close polls it every 500 ms before stopping and closing the engine.
 */
#include "klservidor_orvia.h"

#include "klconfig.h"
#include "klcrt.h"
#include "klservidor.h"
#include "mbligacao.h"
#include "minireg.h"
#include "uttsOrvia.h"
#include "uttsProsodia.h"

namespace {

bool settingsRead = false;
OrviaServerSettings settings;

// Wakes a caller sleeping until the next window message.
void wake() { postConsoleMessage(MSG_SERVER_WAKE, 0, 0); }

}  // namespace

OrviaServerSettings readOrviaServerSettings() {
  OrviaServerSettings read;
  read.database = configValue("ORVIATTS", "MBROLA_DB");
  if (read.database.empty()) read.database = "br4";
  std::string dir = configValue("ORVIATTS", "DIR");
  if (dir.empty()) {
    // The data files live beside the registered BR4 database: its path
    // without the file name.
    std::string registered;
    if (ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\", registered))
      dir = registered.substr(0, registered.size() >= 3 ? registered.size() - 3 : 0);
    else
      dir = "c:\\zolkar\\orviatts\\";  // the drive stands for the installed data
  }
  // Every data file is dir + base + extension, so "c:\dados" with base "portug" gives
  // "c:\dados\portug.nrl".
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  std::string base = configValue("ORVIATTS", "BASE");
  if (base.empty()) base = "portug";
  std::string stem = dir + base;
  read.rules = stem + ".nrl";
  read.exceptions = stem + ".exc";
  read.abbreviations = stem + ".abr";
  read.prosody = stem + ".pro";
  read.diphones = stem + ".dfn";
  return read;
}

// Speed 0 gives 0.8, 3 gives 0.6 and -3 gives 1.0.
double orviaDurationFactor(int speed) { return 0.8 - speed / 15.0; }
// Tone 0 gives 1.0, 11 gives 2.0 and -11 gives 0.
double orviaPitchFactor(int tone) { return (tone + 11) / 11.0; }

bool orviaServerStart(int, int speed, int tone, const std::string &outputFile) {
  if (!settingsRead) {
    settings = readOrviaServerSettings();
    settingsRead = true;
  }
  SetOutputFile(outputFile);
  bool started = OrviaStart(settings.database, settings.rules, settings.exceptions, settings.abbreviations,
                            settings.prosody, settings.diphones);
  // The engine's start messages are shown whether or not the start succeeded, and the factors are
  // set either way.
  for (const std::string &message : OrviaStartMessages()) showMessageBox(PROSODY_MESSAGE_TITLE, message);
  SetFactors(orviaDurationFactor(speed), orviaPitchFactor(tone));
  return started;
}

void orviaServerSpeak(std::string_view text) {
  OrviaSpeak(text);
  wake();
}

bool orviaServerBusy() {
  bool busy = OrviaBusy();
  // A key press silences the engine and reports it idle.
  if (keyPressed()) {
    orviaServerStop();
    busy = false;
  }
  wake();
  return busy;
}

void orviaServerStop() {
  OrviaStop();
  wake();
}

void orviaServerClose() {
  while (orviaServerBusy()) delay(500);
  orviaServerStop();
  OrviaClose();
}

namespace {

bool busyServer(int) { return orviaServerBusy(); }

// The engine's own text, else what it could not find.
std::string startFailure() {
  std::string why = OrviaFailureText();
  if (why.empty()) why = std::string(MBROLA_LIBRARY) + " ou a voz " + OrviaDatabasePath();
  return why;
}

}  // namespace

const SpeechServer orviaSpeechServer = {
    .name = "Orvia",
    .type = ORVIA_SERVER_TYPE,
    .start = orviaServerStart,
    .close = orviaServerClose,
    .speak = orviaServerSpeak,
    .busy = busyServer,
    .stop = orviaServerStop,
    .errorText = startFailure,
    .lost = nullptr,
    .takeUnspoken = nullptr,
};
