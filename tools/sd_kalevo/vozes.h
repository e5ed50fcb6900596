// The module's voices, one file each, behind one table: each loads once at
// the module's start and then turns a Windows-1252 text into samples,
// handing them on as they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Takes samples (16-bit mono at the rate the voice gave); false stops the
// voice (the message was stopped).
struct DestinoAmostras {
  bool (*receber)(void *contexto, const int16_t *amostras, size_t n);
  void *contexto;
};

// Speed, pitch and the width of the pitch's movement as factors over the
// voice's own (1 = its own). The diphone voice's pitch does not move apart
// from its speed: it takes velocidade only.
struct Entonacao {
  double velocidade = 1.0, tom = 1.0, faixa = 1.0;
};

struct Voz {
  const char *nome;  // as listed to speech-dispatcher and chosen by it
  const char *idioma;
  const char *variante;
  // Loads the voice; false with a one-line reason (UTF-8).
  bool (*iniciar)(std::string &erro);
  // The sample rate of what falar gives with this intonation.
  uint32_t (*taxa)(const Entonacao &e);
  // Says the text; false when the voice failed (what it gave was given).
  bool (*falar)(std::string_view cp1252, const Entonacao &e, DestinoAmostras destino);
};

extern const Voz vozOrvia;
extern const Voz vozDifone;

constexpr size_t VOZES_QUANTIDADE = 2;
extern const Voz *const VOZES[VOZES_QUANTIDADE];
