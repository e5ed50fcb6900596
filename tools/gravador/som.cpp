/*
 * Turns speech from a voice into this tool's recordings, working throughout on float samples in
 * -1..1 at kTaxaSaida. reamostrar brings 16-bit input to that rate with libsamplerate, aparar and
 * normalizar trim and level a sound, and tirarMedia, rmsVozeado and realcarChiadoInicial prepare
 * diphone units. sino and the noise generator synthesize the chime and clicks. Every sound ends in
 * paraOitoBits and gravarWav as 8-bit unsigned mono, and the only state the functions share is the
 * output rate.
 */
#include "som.h"

#include "klwavfile.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace gravador {

Som reamostrar(const std::vector<int16_t> &amostras, int taxaEntrada) {
  if (amostras.empty()) return {};
  std::vector<float> entrada(amostras.size());
  src_short_to_float_array(amostras.data(), entrada.data(), static_cast<int>(amostras.size()));
  // When the input already runs at the output rate, only the int16-to-float conversion is done.
  if (taxaEntrada == kTaxaSaida) return entrada;
  double razao = static_cast<double>(kTaxaSaida) / taxaEntrada;
  // Capacity is the ratio times the input plus 16 frames of slack, e.g. 1000 samples at 22050 Hz
  // give 500 + 16, and the resize below keeps only the frames libsamplerate actually generated.
  Som saida(static_cast<size_t>(std::ceil(entrada.size() * razao)) + 16);
  SRC_DATA dados{};
  dados.data_in = entrada.data();
  dados.input_frames = static_cast<long>(entrada.size());
  dados.data_out = saida.data();
  dados.output_frames = static_cast<long>(saida.size());
  dados.src_ratio = razao;
  int erro = src_simple(&dados, SRC_SINC_MEDIUM_QUALITY, 1);
  if (erro != 0) throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(erro));
  saida.resize(static_cast<size_t>(dados.output_frames_gen));
  return saida;
}

static float pico(const Som &som) {
  float p = 0;
  for (float x : som) p = std::max(p, std::fabs(x));
  return p;
}

Som aparar(const Som &som, float limiar, int margemMs) {
  float p = pico(som);
  // A silent or empty sound comes back empty, which gravarDifones reports as a unit that renders
  // as silence.
  if (p == 0) return {};
  float corte = p * limiar;
  size_t ini = 0, fim = som.size();
  while (ini < fim && std::fabs(som[ini]) < corte) ++ini;
  while (fim > ini && std::fabs(som[fim - 1]) < corte) --fim;
  // The margin in samples, e.g. the default 8 ms gives 88, is added back on each side, clamped to
  // the sound's bounds.
  size_t margem = static_cast<size_t>(kTaxaSaida) * margemMs / 1000;
  ini = ini > margem ? ini - margem : 0;
  fim = std::min(som.size(), fim + margem);
  Som saida(som.begin() + static_cast<long>(ini), som.begin() + static_cast<long>(fim));
  // The fade is at most half the kept length so the two ramps never overlap; sample i and its
  // mirror both take i/rampa, so the first and last samples become zero.
  size_t rampa = std::min(margem, saida.size() / 2);
  for (size_t i = 0; i < rampa; ++i) {
    float g = static_cast<float>(i) / static_cast<float>(rampa);
    saida[i] *= g;
    saida[saida.size() - 1 - i] *= g;
  }
  return saida;
}

Som normalizar(const Som &som, float alvoRms, float tetoPico) {
  float p = pico(som);
  if (p == 0) return som;
  // Only the part that carries the sound counts, so pauses inside a prompt do
  // not make it louder than a single word.
  double soma = 0;
  size_t n = 0;
  for (float x : som) {
    // Samples under 5% of the peak are left out of the RMS, e.g. with a peak of 0.5 only those of
    // magnitude 0.025 or more count.
    if (std::fabs(x) >= p * 0.05f) {
      soma += static_cast<double>(x) * x;
      ++n;
    }
  }
  float rms = static_cast<float>(std::sqrt(soma / static_cast<double>(std::max<size_t>(n, 1))));
  // The smaller gain wins, e.g. rms 0.1 and peak 0.8 give 1.9 against 1.2125, so the peak ceiling
  // decides.
  float ganho = std::min(alvoRms / rms, tetoPico / p);
  Som saida(som);
  for (float &x : saida) x *= ganho;
  return saida;
}

void tirarMedia(Som &som) {
  if (som.empty()) return;
  double soma = 0;
  for (float x : som) soma += x;
  float media = static_cast<float>(soma / static_cast<double>(som.size()));
  for (float &x : som) x -= media;
}

float rmsVozeado(const Som &som) {
  // Frames are 110 samples (10 ms), and a trailing partial frame is ignored.
  const size_t quadro = static_cast<size_t>(kTaxaSaida) / 100;
  float p = pico(som);
  double soma = 0;
  size_t quadros = 0;
  for (size_t i = 0; i + quadro <= som.size(); i += quadro) {
    double energia = 0;
    size_t cruzamentos = 0;
    for (size_t k = i; k < i + quadro; ++k) {
      energia += static_cast<double>(som[k]) * som[k];
      if (k > i && (som[k] >= 0) != (som[k - 1] >= 0)) ++cruzamentos;
    }
    double rms = std::sqrt(energia / static_cast<double>(quadro));
    // A voice's frame at 11 025 Hz crosses zero a few dozen times; hiss
    // (s, x, f, a burst) crosses it at nearly every other sample.
    if (rms >= p * 0.1 && cruzamentos < quadro / 5) {
      soma += energia;
      quadros += quadro;
    }
  }
  // Fewer than three voiced frames (330 samples) yield 0, the value gravarDifones treats as having
  // no voiced part.
  if (quadros < 3 * quadro) return 0;
  return static_cast<float>(std::sqrt(soma / static_cast<double>(quadros)));
}

void realcarChiadoInicial(Som &som, float ganho) {
  const size_t quadro = static_cast<size_t>(kTaxaSaida) / 100;
  size_t fim = 0;
  for (size_t i = 0; i + quadro <= som.size(); i += quadro) {
    size_t cruzamentos = 0;
    for (size_t k = i + 1; k < i + quadro; ++k)
      if ((som[k] >= 0) != (som[k - 1] >= 0)) ++cruzamentos;
    // The scan stops at the first frame with fewer than 22 crossings, so fim ends the last hissy
    // frame and stays 0 when the first frame is already voiced.
    if (cruzamentos < quadro / 5) break;
    fim = i + quadro;
  }
  for (size_t k = 0; k < fim; ++k) {
    // Inside the last frame the gain falls linearly from ganho toward 1 at fim, e.g. ganho 1.5
    // halfway through that frame gives 1.25.
    float g = k + quadro > fim ? 1 + (ganho - 1) * static_cast<float>(fim - k) / static_cast<float>(quadro) : ganho;
    som[k] *= g;
  }
}

// The length is truncated, e.g. 110 ms gives 1212 samples.
Som silencio(int ms) { return Som(static_cast<size_t>(kTaxaSaida) * ms / 1000, 0.0f); }

void juntar(Som &destino, const Som &origem) { destino.insert(destino.end(), origem.begin(), origem.end()); }

// A struck bell: a strong partial, a weaker octave and a quick attack, each
// dying away exponentially.
static void sino(Som &som, size_t inicio, double freq, double decaimento, float amplitude) {
  const double dois_pi = 2 * std::numbers::pi;
  // Each bell is added on top of what som already holds from inicio to its end, so overlapping
  // bells mix.
  for (size_t i = inicio; i < som.size(); ++i) {
    double t = static_cast<double>(i - inicio) / kTaxaSaida;
    // A 2 ms linear attack; the octave partial decays with a fixed 30 ms time constant, the
    // fundamental with decaimento.
    double ataque = std::min(1.0, t / 0.002);
    double env = ataque * std::exp(-t / decaimento);
    double s = std::sin(dois_pi * freq * t) + 0.35 * std::sin(dois_pi * 2 * freq * t) * std::exp(-t / 0.03);
    som[i] += static_cast<float>(amplitude * env * s);
  }
}

Som sintetizarPlim() {
  Som som(static_cast<size_t>(kTaxaSaida) * 320 / 1000, 0.0f);
  sino(som, 0, 1568.0, 0.060, 0.5f);                                   // G6, the "pl"
  // The second bell starts 60 ms (661 samples) into the 320 ms sound.
  sino(som, static_cast<size_t>(kTaxaSaida) * 60 / 1000, 2349.3, 0.080, 0.5f);  // D7, the "im"
  // Fade the tail so the recording ends on silence.
  size_t rampa = static_cast<size_t>(kTaxaSaida) * 30 / 1000;
  // i starts at 0, so the final sample gets gain 0 over a 330-sample ramp.
  for (size_t i = 0; i < rampa; ++i) som[som.size() - 1 - i] *= static_cast<float>(i) / rampa;
  return som;
}

Som sintetizarEstalo(uint32_t semente) {
  // A few milliseconds of high-passed noise with a sharp onset.
  uint32_t x = semente * 2654435761u + 1;
  Som som(static_cast<size_t>(kTaxaSaida) * 18 / 1000);
  float anterior = 0;
  for (size_t i = 0; i < som.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    float ruido = static_cast<float>(x) / 4294967296.0f * 2 - 1;
    // Taking the difference of successive noise samples acts as a simple high-pass.
    float agudo = ruido - anterior;
    anterior = ruido;
    double t = static_cast<double>(i) / kTaxaSaida;
    // Each click lasts 198 samples and decays with a 3 ms time constant.
    som[i] = static_cast<float>(agudo * std::exp(-t / 0.003));
  }
  return som;
}

std::vector<uint8_t> paraOitoBits(const Som &som) {
  std::vector<uint8_t> saida(som.size());
  for (size_t i = 0; i < som.size(); ++i) {
    // -1 maps to 1, 0 to 128 and 1 to 255, so the value 0 is never produced.
    long v = std::lround(std::clamp(som[i], -1.0f, 1.0f) * 127.0f) + 128;
    saida[i] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
  }
  return saida;
}

void gravarWav(const std::string &caminho, const std::vector<uint8_t> &amostras) {
  std::string erro;
  // The message writeWavFile leaves in erro is carried in the exception.
  if (!writeWavFile(caminho, {kTaxaSaida, 8, 1}, amostras.data(), amostras.size(), erro))
    throw std::runtime_error("cannot write " + erro);
}

}  // namespace gravador
