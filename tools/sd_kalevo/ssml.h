// The markup of a speech-dispatcher message, read into what is said: runs
// of text with their prosody, pauses, marks and runs spelled letter by
// letter. Unknown tags are skipped, never read aloud; entities are decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class TrechoTipo { Texto, Pausa, Marca, Soletrado };

// Prosody as factors over the message's own settings (1 = unchanged).
struct Prosodia {
  double rate = 1.0, pitch = 1.0, volume = 1.0;
};

struct Trecho {
  TrechoTipo tipo;
  std::string texto;  // UTF-8; a mark's name for Marca
  int ms = 0;         // Pausa
  Prosodia prosodia;
};

// Reads SSML (or plain text: text without tags is one run). Never fails:
// broken markup ends where the text ends.
std::vector<Trecho> lerSsml(std::string_view ssml);

// The factor of a prosody attribute value ("x-slow", "150%", "+20%", "-3dB"
// for volume); 1 for what it cannot read.
double fatorProsodia(std::string_view atributo, std::string_view valor);
