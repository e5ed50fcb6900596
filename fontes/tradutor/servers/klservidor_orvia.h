// The Orvia speech server (type 3): the dispatcher's operations on the Orvia
// engine, with its settings from section ORVIATTS of KALEVO.INI.
#pragma once

#include <string>
#include <string_view>

struct OrviaServerSettings {
  std::string database;  // MBROLA_DB: name or path of the MBROLA database
  std::string rules, exceptions, abbreviations, prosody, diphones;  // DIR + BASE + .nrl ...
};

// Reads MBROLA_DB, DIR and BASE now (the registry only when DIR is empty).
OrviaServerSettings readOrviaServerSettings();

// The duration and pitch factors for a server speed and tone.
double orviaDurationFactor(int speed);
double orviaPitchFactor(int tone);

// The settings are read at the first start and kept for the whole run.
bool orviaServerStart(int voice, int speed, int tone, const std::string &outputFile);
void orviaServerClose();
void orviaServerSpeak(std::string_view text);
bool orviaServerBusy();
void orviaServerStop();
