/*
 * Converts PCM audio into mono float samples and measures them: frame levels in dB, a silence
 * threshold 35 dB under the 95th percentile of the 10 ms frame levels, silences, loudness, a YIN
 * pitch track with its intonation summary, stop closures, unit joins and spectral distance. No
 * state is shared: every measure takes the Sinal it is given, and trechoAudivel, contarSilencios,
 * sonoridadeDb and rastrearF0 each recompute the 10 ms levels and threshold for themselves.
 * rastrearF0 produces the frames that entonacao summarises, and both rastrearF0 and periodicoEntre
 * build on diferencaNormalizada.
 */
#include "som_medidas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double QUADRO_MS = 10;

// Rounds to the nearest sample: at 16000 Hz, 10 ms gives 160; at very low rates the result can be
// 0.
size_t amostrasDe(const Sinal &s, double ms) { return static_cast<size_t>(std::lround(s.taxa * ms / 1000.0)); }

// YIN's cumulative mean normalised difference of the window of w samples at
// de, for lags 1..maxLag; d[0] = 1.
void diferencaNormalizada(const Sinal &s, size_t de, size_t w, size_t maxLag, std::vector<double> &d) {
  // Reads x[de] through x[de + w + maxLag - 1], so callers must keep that span inside the signal,
  // which both callers check first.
  d.assign(maxLag + 1, 1.0);
  const float *x = s.x.data() + de;
  double soma = 0;
  for (size_t lag = 1; lag <= maxLag; ++lag) {
    double acc = 0;
    for (size_t j = 0; j < w; ++j) {
      double e = x[j] - x[j + lag];
      acc += e * e;
    }
    soma += acc;
    // Dividing by the running mean of the differences makes the values scale-free; while every
    // difference so far is zero, d stays 1, so a flat window never dips.
    d[lag] = soma > 0 ? acc * static_cast<double>(lag) / soma : 1.0;
  }
}

// The first dip below limiar in [minLag, maxLag], refined to its local
// minimum; 0 when there is none.
size_t primeiraDepressao(const std::vector<double> &d, size_t minLag, size_t maxLag, double limiar) {
  for (size_t lag = minLag; lag <= maxLag; ++lag)
    if (d[lag] < limiar) {
      while (lag + 1 <= maxLag && d[lag + 1] < d[lag]) ++lag;
      return lag;
    }
  return 0;
}

}  // namespace

Sinal sinalDe(const WavContents &wav) {
  Sinal s;
  s.taxa = wav.format.rate;
  // For 16-bit stereo the frame is 4 bytes, and only the first channel's two bytes are read.
  const size_t largura = wav.format.bits / 8u, quadro = largura * wav.format.channels;
  // Zero bits or zero channels give an empty signal that keeps its rate.
  if (quadro == 0) return s;
  const size_t n = wav.data.size() / quadro;
  s.x.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *p = wav.data.data() + i * quadro;
    // 8-bit samples are unsigned around 128 (0 maps to -1, 255 to about 0.992); every other width
    // is read as 16-bit little-endian signed.
    s.x[i] = largura == 1 ? (p[0] - 128) / 128.0f : static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f;
  }
  return s;
}

Sinal sinalDe8Bits(const std::vector<uint8_t> &bytes, double taxa) {
  WavContents w;
  w.format = {static_cast<uint32_t>(taxa), 8, 1};
  w.data = bytes;
  return sinalDe(w);
}

size_t amostrasNoLimite(const WavContents &wav) {
  size_t n = 0;
  // Counts across every channel; for 16-bit data an odd trailing byte is ignored.
  if (wav.format.bits == 8) {
    for (uint8_t b : wav.data) n += b == 0 || b == 255;
  } else {
    for (size_t i = 0; i + 1 < wav.data.size(); i += 2) {
      int16_t v = static_cast<int16_t>(wav.data[i] | wav.data[i + 1] << 8);
      n += v == -32768 || v == 32767;
    }
  }
  return n;
}

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Linear interpolation between ranks: for {1,2,3,4} and p = 0.5, pos = 1.5 and the result is
  // 2.5; p = 1 returns the largest value.
  double pos = p * static_cast<double>(v.size() - 1);
  size_t i = static_cast<size_t>(pos);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (pos - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

double semitons(double f, double referencia) { return 12.0 * std::log2(f / referencia); }

double nivelDb(const Sinal &s, size_t de, size_t ate) {
  ate = std::min(ate, s.x.size());
  if (ate <= de) return -120;
  double e = 0;
  for (size_t i = de; i < ate; ++i) e += double(s.x[i]) * s.x[i];
  e /= static_cast<double>(ate - de);
  // The mean square in 10·log10 equals RMS in 20·log10; the 1e-12 floor matches the -120 returned
  // for an empty range.
  return e > 1e-12 ? 10 * std::log10(e) : -120;
}

std::vector<double> niveisQuadros(const Sinal &s, double passoMs) {
  std::vector<double> v;
  size_t passo = std::max<size_t>(1, amostrasDe(s, passoMs));
  // A trailing partial frame is dropped.
  for (size_t i = 0; i + passo <= s.x.size(); i += passo) v.push_back(nivelDb(s, i, i + passo));
  return v;
}

double limiarSilencio(const Sinal &s) { return percentil(niveisQuadros(s, QUADRO_MS), 0.95) - SILENCIO_ABAIXO_DB; }

Trecho trechoAudivel(const Sinal &s) {
  std::vector<double> q = niveisQuadros(s, QUADRO_MS);
  double limiar = percentil(q, 0.95) - SILENCIO_ABAIXO_DB;
  size_t passo = amostrasDe(s, QUADRO_MS);
  Trecho t;
  size_t i = 0;
  while (i < q.size() && q[i] < limiar) ++i;
  // No frame reaches the threshold, so the stretch stays empty.
  if (i == q.size()) return t;
  size_t j = q.size();
  while (j > i && q[j - 1] < limiar) --j;
  t.de = i * passo;
  // ate is exclusive: the end of the last loud frame.
  t.ate = j * passo;
  return t;
}

Silencios contarSilencios(const Sinal &s, double minimoMs) {
  Silencios r;
  Trecho t = trechoAudivel(s);
  if (t.vazio()) return r;
  std::vector<double> q = niveisQuadros(s, QUADRO_MS);
  double limiar = percentil(q, 0.95) - SILENCIO_ABAIXO_DB;
  size_t passo = amostrasDe(s, QUADRO_MS);
  // The 1e-9 keeps 30 ms at exactly 3 frames when the division lands slightly above 3; 35 ms needs
  // 4.
  size_t minimoQuadros = static_cast<size_t>(std::ceil(minimoMs / QUADRO_MS - 1e-9));
  // The stretch starts and ends on loud frames, so every run found here lies between sounds.
  for (size_t i = t.de / passo; i < t.ate / passo;) {
    size_t j = i;
    while (j < t.ate / passo && q[j] < limiar) ++j;
    if (j - i >= minimoQuadros) {
      ++r.contagem;
      r.segundos += static_cast<double>(j - i) * QUADRO_MS / 1000.0;
    }
    // Jumps past a run, or moves one frame on from a loud one.
    i = j > i ? j : i + 1;
  }
  size_t minimoAmostras = amostrasDe(s, minimoMs);
  // Digital silence is counted per sample and only for values that are exactly zero, which is 128
  // in 8-bit data.
  for (size_t i = t.de; i < t.ate;) {
    size_t j = i;
    while (j < t.ate && s.x[j] == 0.0f) ++j;
    if (j - i >= minimoAmostras) {
      ++r.digitais;
      r.segundosDigitais += static_cast<double>(j - i) / s.taxa;
    }
    i = j > i ? j : i + 1;
  }
  return r;
}

double sonoridadeDb(const Sinal &s) {
  std::vector<double> q = niveisQuadros(s, QUADRO_MS);
  double limiar = percentil(q, 0.95) - SILENCIO_ABAIXO_DB;
  double e = 0;
  size_t n = 0;
  for (double db : q)
    if (db >= limiar) e += std::pow(10.0, db / 10), ++n;
  return n ? 10 * std::log10(e / static_cast<double>(n)) : -120;
}

std::vector<QuadroF0> rastrearF0(const Sinal &s, double fmin, double fmax) {
  std::vector<QuadroF0> r;
  // At 16000 Hz with the defaults: a 400-sample window, maxLag 266, minLag 32.
  const size_t w = amostrasDe(s, 25), maxLag = static_cast<size_t>(s.taxa / fmin),
               minLag = std::max<size_t>(2, static_cast<size_t>(s.taxa / fmax));
  const size_t passo = amostrasDe(s, QUADRO_MS);
  // A signal too short for one window yields an empty track.
  if (s.x.size() < w + maxLag + 1 || passo == 0) return r;
  const double limiar = limiarSilencio(s);
  std::vector<double> d;
  for (size_t de = 0; de + w + maxLag < s.x.size(); de += passo) {
    QuadroF0 q;
    q.t = (static_cast<double>(de) + w / 2.0) / s.taxa;
    // Quiet frames are still pushed, unvoiced with f0 0, so frames stay evenly spaced in time.
    if (nivelDb(s, de, de + w) >= limiar) {
      diferencaNormalizada(s, de, w, maxLag, d);
      size_t lag = primeiraDepressao(d, minLag, maxLag, LIMIAR_VOZEADO);
      if (lag > 0) {
        // Parabolic refinement of the period.
        double periodo = static_cast<double>(lag);
        if (lag > minLag && lag < maxLag) {
          // The vertex of the parabola through the three points; den > 0 only when they curve
          // upward, which is what makes the vertex a minimum.
          double a = d[lag - 1], b = d[lag], c = d[lag + 1], den = a - 2 * b + c;
          if (den > 0) periodo += 0.5 * (a - c) / den;
        }
        q.f0 = s.taxa / periodo;
        // The 3% margin admits a refined f0 that lands just past the limits.
        q.vozeado = q.f0 >= fmin * 0.97 && q.f0 <= fmax * 1.03;
      }
    }
    r.push_back(q);
  }
  return r;
}

bool periodicoEntre(const Sinal &s, size_t de, double fmin, double fmax, double minimoDb, double limiar) {
  const size_t w = amostrasDe(s, 20), maxLag = static_cast<size_t>(s.taxa / fmin),
               minLag = std::max<size_t>(2, static_cast<size_t>(s.taxa / fmax));
  // Unlike rastrearF0, this uses a 20 ms window and accepts any dip without walking down to its
  // minimum.
  if (de + w + maxLag >= s.x.size() || nivelDb(s, de, de + w) < minimoDb) return false;
  std::vector<double> d;
  diferencaNormalizada(s, de, w, maxLag, d);
  for (size_t lag = minLag; lag <= maxLag; ++lag)
    if (d[lag] < limiar) return true;
  return false;
}

Entonacao entonacao(const std::vector<QuadroF0> &quadros) {
  Entonacao e;
  std::vector<double> st;
  for (const QuadroF0 &q : quadros)
    if (q.vozeado) st.push_back(semitons(q.f0, 100));
  // Fewer than five voiced frames leave the contour invalid.
  if (st.size() < 5) return e;
  e.valida = true;
  e.faixa = percentil(st, 0.95) - percentil(st, 0.05);
  // The largest upward movement within the last 500 ms of voiced frames,
  // each the median of three so that one stray frame moves nothing.
  std::vector<double> suave(st.size());
  for (size_t i = 0; i < st.size(); ++i) {
    double a = st[i > 0 ? i - 1 : i], b = st[i], c = st[i + 1 < st.size() ? i + 1 : i];
    // The median of three: a = 3, b = 1, c = 2 gives max(1, 2) = 2; at each end the edge value is
    // repeated.
    suave[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
  }
  double minimo = 1e9;
  // The last 50 voiced frames, about 500 ms at 10 ms each; subida is the largest rise from a
  // running minimum to any later frame.
  for (size_t i = suave.size() > 50 ? suave.size() - 50 : 0; i < suave.size(); ++i) {
    minimo = std::min(minimo, suave[i]);
    e.subida = std::max(e.subida, suave[i] - minimo);
  }
  // The last stretch of at least three voiced frames (a gap of one frame
  // does not end a stretch).
  size_t fim = quadros.size();
  while (fim > 0) {
    while (fim > 0 && !quadros[fim - 1].vozeado) --fim;
    size_t ini = fim;
    while (ini > 0 && (quadros[ini - 1].vozeado || (ini >= 2 && quadros[ini - 2].vozeado))) --ini;
    std::vector<double> fimSt;
    for (size_t i = ini; i < fim; ++i)
      if (quadros[i].vozeado) fimSt.push_back(semitons(quadros[i].f0, 100));
    if (fimSt.size() >= 3) {
      // Its last 100 ms.
      std::vector<double> cauda(fimSt.end() - static_cast<long>(std::min<size_t>(10, fimSt.size())), fimSt.end());
      e.final = percentil(cauda, 0.5) - percentil(st, 0.5);
      return e;
    }
    // A stretch too short is skipped and the search continues before it.
    fim = ini;
  }
  e.valida = false;
  return e;
}

bool fechamentoAntesDaExplosao(const Sinal &s, size_t de, size_t paradaDe, size_t ate, double limiarDb) {
  // With the 10 ms margin below, the frames run to 2·passo past ate.
  const size_t passo = std::max<size_t>(1, amostrasDe(s, 5));
  // Frames from de to 10 ms past the stop, where the release into the
  // next sound may fall.
  size_t limite = std::min(ate + 2 * passo, s.x.size());
  std::vector<bool> silencio;
  for (size_t i = de; i + passo <= limite; i += passo) silencio.push_back(nivelDb(s, i, i + passo) < limiarDb);
  auto inicio = [&](size_t k) { return de + k * passo; };
  for (size_t k = 0; k < silencio.size();) {
    if (!silencio[k]) {
      ++k;
      continue;
    }
    size_t fim = k;
    while (fim < silencio.size() && silencio[fim]) ++fim;
    // The first silence of 15 ms or more that reaches the stop.
    if (fim - k >= 3 && inicio(fim) + passo >= paradaDe) {
      size_t ruidoAntes = 0;
      // Counts the sound frames just before the run that still overlap the stop, which is the
      // stop's noise coming before its closure.
      for (size_t j = k; j-- > 0 && inicio(j) + passo > paradaDe;) ruidoAntes += !silencio[j];
      bool explosao = fim < silencio.size() && inicio(fim) < ate + passo;
      // Only the first qualifying run is judged; later runs are never examined.
      return ruidoAntes <= 1 && explosao;
    }
    k = fim;
  }
  return false;
}

int passoNaJuncao(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.empty() || b.empty()) return 0;
  // An unit a ending at 120 followed by b starting at 135 gives 15.
  return std::abs(int(b.front()) - int(a.back()));
}

double distanciaEspectral(const Sinal &s, size_t fim1, size_t inicio2) {
  constexpr size_t N = 256;
  if (fim1 < N || inicio2 + N > s.x.size()) return 0;
  auto espectro = [&](size_t de) {
    std::vector<double> db;
    // A direct DFT per bin: at 16000 Hz the bins are 62.5 Hz apart, and bins 2 to 80 fall within
    // 100 Hz to 5 kHz.
    for (size_t k = 1; k < N / 2; ++k) {
      double f = static_cast<double>(k) * s.taxa / N;
      if (f < 100 || f > 5000) continue;
      double re = 0, im = 0;
      for (size_t n = 0; n < N; ++n) {
        double janela = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / (N - 1));
        double ang = -2 * std::numbers::pi * static_cast<double>(k * n) / N;
        re += janela * s.x[de + n] * std::cos(ang);
        im += janela * s.x[de + n] * std::sin(ang);
      }
      // The 1e-10 avoids a logarithm of zero power.
      db.push_back(10 * std::log10(re * re + im * im + 1e-10));
    }
    return db;
  };
  std::vector<double> a = espectro(fim1 - N), b = espectro(inicio2);
  double soma = 0;
  for (size_t i = 0; i < a.size(); ++i) soma += (a[i] - b[i]) * (a[i] - b[i]);
  // At rates too low for any bin to fall in the band, no bins are kept and the distance is 0.
  return a.empty() ? 0 : std::sqrt(soma / static_cast<double>(a.size()));
}
