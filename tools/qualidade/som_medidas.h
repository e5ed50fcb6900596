// The acoustic measures of qualidade_som, on plain sample vectors: levels,
// silences, a pitch tracker, stop closures, unit joins and spectra.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "klwavfile.h"

// Mono samples in full scale (-1 to 1) at their rate.
struct Sinal {
  std::vector<float> x;
  double taxa = 0;
};

// The first channel of 8- or 16-bit PCM.
Sinal sinalDe(const WavContents &wav);
// 8-bit unsigned samples (the diphone voice's).
Sinal sinalDe8Bits(const std::vector<uint8_t> &bytes, double taxa);

// Samples at either end of the format's scale.
size_t amostrasNoLimite(const WavContents &wav);

double percentil(std::vector<double> v, double p);  // p in 0..1; 0 for an empty v
double semitons(double f, double referencia);

// RMS in dBFS of the samples [de, ate); -120 for silence.
double nivelDb(const Sinal &s, size_t de, size_t ate);
// The level of each passoMs frame.
std::vector<double> niveisQuadros(const Sinal &s, double passoMs = 10);

// The silence threshold of a signal: this many dB below its loud frames
// (the 95th percentile of the 10 ms frame levels).
constexpr double SILENCIO_ABAIXO_DB = 35;
double limiarSilencio(const Sinal &s);

// The audible stretch: first and last 10 ms frame above the threshold.
struct Trecho {
  size_t de = 0, ate = 0;  // samples
  bool vazio() const { return ate <= de; }
};
Trecho trechoAudivel(const Sinal &s);

// Silences of at least minimoMs inside the audible stretch (so between
// words): runs of 10 ms frames below the threshold, and runs of samples
// that are exactly zero.
struct Silencios {
  int contagem = 0;
  double segundos = 0;
  int digitais = 0;
  double segundosDigitais = 0;
};
Silencios contarSilencios(const Sinal &s, double minimoMs = 30);

// Loudness: RMS of the frames above the threshold, dBFS.
double sonoridadeDb(const Sinal &s);

// YIN pitch track, one frame every 10 ms: voiced when the cumulative mean
// normalised difference dips below LIMIAR_VOZEADO within fmin..fmax and the
// frame is above the signal's silence threshold.
constexpr double LIMIAR_VOZEADO = 0.35;
struct QuadroF0 {
  double t = 0;  // s, frame centre
  double f0 = 0;
  bool vozeado = false;
};
std::vector<QuadroF0> rastrearF0(const Sinal &s, double fmin = 60, double fmax = 500);

// Whether a window starting at sample de is periodic with a period between
// fmin and fmax (the YIN dip below limiar) and louder than minimoDb.
bool periodicoEntre(const Sinal &s, size_t de, double fmin, double fmax, double minimoDb, double limiar = 0.3);

// Range and end of an intonation contour, in semitones.
struct Entonacao {
  bool valida = false;
  double faixa = 0;  // 95th minus 5th percentile of the voiced frames
  double final = 0;  // last voiced stretch's last 100 ms against the median
  double subida = 0;  // largest rise within the last 500 ms of voiced frames
};
Entonacao entonacao(const std::vector<QuadroF0> &quadros);

// A voiceless stop whose own stretch is paradaDe..ate, looked at from de
// (the end of the sound before it), in 5 ms frames: its closure comes
// before its burst when the first run of at least 15 ms below limiarDb that
// reaches the stop has no more than 5 ms of the stop's sound before it, and
// sound follows it before the stop ends (or within its first 5 ms after,
// the release into the next sound). A stop whose noise comes first and its
// silence after fails, as does one with no silence or no sound after it.
bool fechamentoAntesDaExplosao(const Sinal &s, size_t de, size_t paradaDe, size_t ate, double limiarDb);

// The sample step where unit b follows unit a, in LSB of 8-bit samples.
int passoNaJuncao(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// Log-spectral distance (dB RMS, 100 Hz to 5 kHz) between the 256-sample
// Hann windows that end at fim1 and start at inicio2.
double distanciaEspectral(const Sinal &s, size_t fim1, size_t inicio2);
