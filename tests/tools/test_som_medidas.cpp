// The acoustic measures of qualidade_som on synthetic signals whose answer
// is known: pitch of sines, pulse trains and glides, silences, stop
// closures, join steps and spectral distance.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "som_medidas.h"

namespace {

constexpr double TAXA = 11025;

// A tone whose frequency moves from f0 to f1 along a straight line in
// semitones, amplitude a, for ms milliseconds. The phase goes on from the
// previous tone's, so tones in a row make one smooth contour.
double fase = 0;
std::vector<float> glissando(double f0, double f1, double ms, double a = 0.5) {
  size_t n = static_cast<size_t>(TAXA * ms / 1000);
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    double f = f0 * std::pow(f1 / f0, static_cast<double>(i) / static_cast<double>(n));
    fase += 2 * std::numbers::pi * f / TAXA;
    x[i] = static_cast<float>(a * std::sin(fase));
  }
  return x;
}

// Glottal-like pulses: a decaying resonance at 700 Hz restarted every period.
std::vector<float> pulsos(double f0, double ms) {
  size_t n = static_cast<size_t>(TAXA * ms / 1000), periodo = static_cast<size_t>(TAXA / f0);
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i % periodo) / TAXA;
    x[i] = static_cast<float>(0.6 * std::exp(-t * 400) * std::sin(2 * std::numbers::pi * 700 * t));
  }
  return x;
}

std::vector<float> ruido(double ms, double a, unsigned semente = 1) {
  std::mt19937 g(semente);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<float> x(static_cast<size_t>(TAXA * ms / 1000));
  for (float &v : x) v = static_cast<float>(a) * u(g);
  return x;
}

std::vector<float> zeros(double ms) { return std::vector<float>(static_cast<size_t>(TAXA * ms / 1000), 0.0f); }

Sinal juntar(std::initializer_list<std::vector<float>> partes) {
  Sinal s;
  s.taxa = TAXA;
  for (const auto &p : partes) s.x.insert(s.x.end(), p.begin(), p.end());
  return s;
}

}  // namespace

TEST(SomMedidas, PitchTrackerFindsKnownF0) {
  struct Caso {
    const char *nome;
    std::vector<float> x;
    double f0;
  } casos[] = {
      {"sine 80 Hz", glissando(80, 80, 600), 80},
      {"sine 220 Hz", glissando(220, 220, 600), 220},
      {"pulse train 120 Hz", pulsos(120, 600), TAXA / static_cast<int>(TAXA / 120)},
      {"pulse train 310 Hz", pulsos(310, 600), TAXA / static_cast<int>(TAXA / 310)},
  };
  for (const Caso &c : casos) {
    std::vector<QuadroF0> q = rastrearF0(juntar({c.x}));
    ASSERT_FALSE(q.empty()) << c.nome;
    std::vector<double> f;
    for (const QuadroF0 &k : q)
      if (k.vozeado) f.push_back(k.f0);
    EXPECT_GE(f.size(), q.size() * 9 / 10) << c.nome;
    EXPECT_NEAR(percentil(f, 0.5), c.f0, c.f0 * 0.01) << c.nome;
    // No octave errors anywhere.
    EXPECT_NEAR(percentil(f, 0.02), c.f0, c.f0 * 0.03) << c.nome;
    EXPECT_NEAR(percentil(f, 0.98), c.f0, c.f0 * 0.03) << c.nome;
  }
  // Noise and silence are not voiced.
  for (const Sinal &s : {juntar({ruido(500, 0.3)}), juntar({zeros(200), glissando(150, 150, 300), zeros(300)})}) {
    size_t vozeados = 0, quadros = 0;
    for (const QuadroF0 &k : rastrearF0(s)) vozeados += k.vozeado, ++quadros;
    EXPECT_LE(vozeados, quadros / 2 + 2);
  }
}

TEST(SomMedidas, IntonationRangeAndEndOfAGlide) {
  // One octave up over a second: 12 semitones, straight in semitones. The
  // 5th to 95th percentile spans 90 % of it; the last 100 ms sit about 5.4
  // semitones above the median.
  Entonacao sobe = entonacao(rastrearF0(juntar({glissando(100, 200, 1000)})));
  ASSERT_TRUE(sobe.valida);
  EXPECT_NEAR(sobe.faixa, 10.8, 0.6);
  EXPECT_NEAR(sobe.final, 5.4, 0.6);
  EXPECT_NEAR(sobe.subida, 6, 0.6);  // the last 500 ms climb half an octave
  // Falling a fifth (7 st), then a short unvoiced gap and a last stretch
  // at the bottom: the end is the last stretch's. Of about 96 voiced
  // frames, 18 are at 110 Hz, so the median lies 30/78 of the way up the
  // glide: 120 x 1.5^(30/78) = 140.5 Hz.
  Entonacao cai = entonacao(rastrearF0(juntar({glissando(180, 120, 800), zeros(80), glissando(110, 110, 200)})));
  ASSERT_TRUE(cai.valida);
  EXPECT_NEAR(cai.final, 12 * std::log2(110.0 / 140.5), 0.4);
  EXPECT_LT(cai.subida, 0.5);
  // A rise of 4 semitones on the last stressed syllable, then a fall: the
  // yes/no question of Portuguese.
  Entonacao pergunta =
      entonacao(rastrearF0(juntar({glissando(110, 110, 600), glissando(110, 139, 200), glissando(139, 100, 200)})));
  EXPECT_NEAR(pergunta.subida, 4, 0.5);
  // A flat tone has no range and no movement; silence has no contour.
  Entonacao plano = entonacao(rastrearF0(juntar({glissando(130, 130, 800)})));
  EXPECT_NEAR(plano.faixa, 0, 0.2);
  EXPECT_NEAR(plano.final, 0, 0.2);
  EXPECT_FALSE(entonacao(rastrearF0(juntar({zeros(500)}))).valida);
}

TEST(SomMedidas, SilencesBetweenWordsAndDigitalSilence) {
  // Leading and trailing silence are outside the words; inside: 60 ms of
  // zeros (digital, counted), 20 ms of zeros (too short for either), 50 ms
  // of faint noise 50 dB down (counted, not digital) and 40 ms of zeros
  // (counted). A gap of g ms holds at least g/10 - 1 whole 10 ms frames.
  Sinal s = juntar({zeros(300), glissando(150, 150, 200), zeros(60), glissando(150, 150, 200), zeros(20),
                    glissando(150, 150, 200), ruido(50, 0.0016), glissando(150, 150, 200), zeros(40),
                    glissando(150, 150, 200), zeros(400)});
  Silencios r = contarSilencios(s);
  EXPECT_EQ(r.contagem, 3);
  EXPECT_GE(r.segundos, 0.12 - 1e-9);
  EXPECT_LE(r.segundos, 0.15 + 1e-9);
  EXPECT_EQ(r.digitais, 2);
  EXPECT_NEAR(r.segundosDigitais, 0.1, 0.001);
  Trecho t = trechoAudivel(s);
  EXPECT_NEAR(static_cast<double>(t.de) / TAXA, 0.3, 0.011);
  EXPECT_NEAR(static_cast<double>(t.ate - t.de) / TAXA, 1.17, 0.011);
  EXPECT_EQ(contarSilencios(juntar({zeros(100)})).contagem, 0);
}

TEST(SomMedidas, ClosureBeforeBurst) {
  // Each case: a vowel-like tone, then what the stop holds; the stop's own
  // stretch starts after the tone.
  const double limiar = -40;
  const std::vector<float> vogal = glissando(150, 150, 60);
  struct Caso {
    const char *nome;
    std::vector<float> antes, parada;
    bool fechamento;
    std::vector<float> depois = {};  // the vowel after the stop
  } casos[] = {
      {"closure inside the stop, then burst", vogal, juntar({zeros(40), ruido(20, 0.3)}).x, true},
      {"closure at the vowel's end, burst first in the stop", juntar({vogal, zeros(40)}).x, ruido(20, 0.3), true},
      {"faint closure then burst", vogal, juntar({ruido(30, 0.002), ruido(15, 0.4)}).x, true},
      {"burst then silence", vogal, juntar({ruido(20, 0.3), zeros(40)}).x, false},
      {"burst alone", vogal, ruido(60, 0.3), false},
      {"silence alone", vogal, zeros(60), false},
      {"too short a closure", vogal, juntar({zeros(10), ruido(30, 0.3)}).x, false},
      {"silence far before the burst", juntar({vogal, zeros(40), vogal}).x, ruido(20, 0.3), false},
      {"closure, burst, vowel", vogal, juntar({zeros(40), ruido(15, 0.3)}).x, true, vogal},
      {"noise, silence, then the vowel", vogal, juntar({ruido(35, 0.05), zeros(25)}).x, false, vogal},
      {"closure released straight into the vowel", vogal, zeros(40), true, vogal},
  };
  for (const Caso &c : casos) {
    Sinal s = juntar({c.antes, c.parada, c.depois});
    EXPECT_EQ(fechamentoAntesDaExplosao(s, 0, c.antes.size(), c.antes.size() + c.parada.size(), limiar), c.fechamento)
        << c.nome;
  }
}

TEST(SomMedidas, FalsePitchOnlyForPeriodicNoiseInItsBand) {
  Sinal tom400 = juntar({glissando(400, 400, 100)}), tom150 = juntar({glissando(150, 150, 100)}),
        ruidoBranco = juntar({ruido(100, 0.3)}), fraco = juntar({glissando(400, 400, 100, 0.0001)});
  EXPECT_TRUE(periodicoEntre(tom400, 0, 300, 480, -60));
  EXPECT_FALSE(periodicoEntre(tom150, 0, 300, 480, -60));
  EXPECT_FALSE(periodicoEntre(ruidoBranco, 0, 300, 480, -60));
  EXPECT_FALSE(periodicoEntre(fraco, 0, 300, 480, -60));
  // A copy of the same noise repeated every 2.5 ms is periodic at 400 Hz.
  std::vector<float> grao = ruido(2.5, 0.3, 7), repetido;
  while (repetido.size() < TAXA / 10) repetido.insert(repetido.end(), grao.begin(), grao.end());
  EXPECT_TRUE(periodicoEntre(juntar({repetido}), 0, 300, 480, -60));
}

TEST(SomMedidas, JoinStepAndSpectralDistance) {
  struct Caso {
    std::vector<uint8_t> a, b;
    int passo;
  } casos[] = {
      {{128, 130, 140}, {141, 150}, 1}, {{128, 200}, {120}, 80}, {{0}, {255}, 255}, {{}, {128}, 0}, {{128}, {}, 0},
  };
  for (const Caso &c : casos) EXPECT_EQ(passoNaJuncao(c.a, c.b), c.passo);

  // The same vowel-like sound on both sides of a point is close (the
  // windows hold the pulses at other phases); a jump to noise is far.
  Sinal igual = juntar({pulsos(120, 200)});
  Sinal outro = juntar({pulsos(120, 100), ruido(100, 0.3)});
  double dIgual = distanciaEspectral(igual, 1100, 1100), dOutro = distanciaEspectral(outro, 1102, 1102);
  EXPECT_LT(dIgual, 6);
  EXPECT_GT(dOutro, 3 * dIgual);
  EXPECT_EQ(distanciaEspectral(igual, 10, 10), 0);  // no room for a window
}

TEST(SomMedidas, LevelsClippingAndLoudness) {
  WavContents w;
  w.format = {8000, 8, 1};
  w.data = {128, 0, 255, 1, 254};
  EXPECT_EQ(amostrasNoLimite(w), 2u);
  w.format.bits = 16;
  w.data = {0x00, 0x80, 0xff, 0x7f, 0x01, 0x80, 0x00, 0x00};  // -32768, 32767, -32767, 0
  EXPECT_EQ(amostrasNoLimite(w), 2u);
  Sinal s = sinalDe(w);
  ASSERT_EQ(s.x.size(), 4u);
  EXPECT_FLOAT_EQ(s.x[0], -1.0f);

  // A sine of amplitude 0.5 is 9.03 dB below a full-scale square; the
  // silence around it does not lower the loudness.
  Sinal seno = juntar({zeros(500), glissando(200, 200, 500), zeros(500)});
  EXPECT_NEAR(sonoridadeDb(seno), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.2);
  EXPECT_NEAR(semitons(200, 100), 12, 1e-9);
}
