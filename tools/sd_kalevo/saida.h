// Where the module's sound goes, one file a way, behind one table: to the
// server as audio events (it plays them, as with the stock eSpeak NG
// module), or to PulseAudio by the module itself, which can silence it at
// once on STOP.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct SaidaSom {
  const char *nome;
  // Plays the samples (16-bit mono at taxa); returns once they are with the
  // device, or false as soon as parar is set (the rest is not played).
  bool (*tocar)(const int16_t *amostras, size_t n, uint32_t taxa, const std::atomic<bool> &parar);
  // Returns when what was played so far is heard; false when parar is set.
  bool (*esperarOuvido)(const std::atomic<bool> &parar);
  // Drops what the device has not played yet.
  void (*descartar)();
  // The same from the thread that reads STOP, while tocar may be waiting for
  // room in the device: the silence comes at once, and tocar returns.
  void (*silenciar)();
  // Readies the device for a message about to play at taxa, while its
  // first sound is still being made: that sound then does not wait for it.
  void (*preparar)(uint32_t taxa);
};

extern const SaidaSom saidaServidor;
extern const SaidaSom saidaPulse;

// Connects to PulseAudio (device "" for the default sink); false with why.
bool abrirPulse(const std::string &dispositivo, std::string &erro);

// Writes a whole event or reply to the server (the module's, under its lock).
void escreverNoServidor(const std::string &texto);
