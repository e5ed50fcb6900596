// vozmbrola: generates the diphone voice of our MBROLA-compatible
// synthesizer from eSpeak NG's Brazilian Portuguese.
//
//   vozmbrola VOICE_FILE
//
// Every ordered pair of the 38 phonemes is spoken between two a's, at one
// flat pitch; the unit runs from the middle of its first phoneme to the middle
// of its second. Pitch and loudness are evened out so that the units join as
// one speaker at one pitch.
#include <algorithm>
#include <iterator>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <samplerate.h>
#include <stdexcept>
#include <string>

#include "klguarda.h"
#include "arquivo.h"
#include "estudio.h"
#include "fonemas.h"
#include "marcas.h"

namespace fs = std::filesystem;
using namespace vozmbrola;

namespace {

constexpr size_t kMeioSilencio = 800;  // half a silence: 50 ms
constexpr size_t kBorda = 320;         // 20 ms measured at each end for loudness
constexpr size_t N = kFonemas.size();

int periodo = 0;

struct Trecho {  // one diphone cut out of a carrier, before its silences are added
  Unidade u;
};

std::vector<uint32_t> marcasEntre(const std::vector<uint32_t> &marcas, size_t a, size_t b, size_t deslocamento) {
  std::vector<uint32_t> r;
  for (uint32_t m : marcas) {
    size_t pos = m & ~kVozeada;
    if (pos >= a && pos < b) r.push_back(static_cast<uint32_t>(pos - a + deslocamento) | (m & kVozeada));
  }
  return r;
}

void marcasSurdas(std::vector<uint32_t> &marcas, size_t a, size_t b) {
  for (size_t m = a; m < b; m += kPassoSurdo) marcas.push_back(static_cast<uint32_t>(m));
}

void rampa(std::vector<float> &x, size_t a, size_t n, bool sobe) {
  for (size_t i = 0; i < n && a + i < x.size(); ++i) {
    float g = static_cast<float>(i) / n;
    x[a + i] *= sobe ? g : 1 - g;
  }
}

// eSpeak's p, t and k, said in a carrier with "-", hold a faint noise where the lips
// or tongue close, then the burst at their end. Stretched by the synthesizer,
// that noise was heard before a silence instead of a silence before the
// burst: the closure (the first 60 % of the stop, where the unit boundary
// falls) is made silent, with 2 ms ramps, so it stays a closure at any
// length.
void fecharOclusoes(Portadora &p) {
  const size_t rampa = kTaxa / 500;
  for (const FonemaOuvido &f : p.fonemas) {
    if (f.nome != "p" && f.nome != "t" && f.nome != "k") continue;
    if (f.fim <= f.inicio || f.fim > p.amostras.size()) continue;
    size_t fimFechado = f.inicio + (f.fim - f.inicio) * 6 / 10;
    for (size_t i = f.inicio; i < fimFechado; ++i) {
      size_t dentro = std::min(i - f.inicio, fimFechado - 1 - i);
      float g = dentro >= rampa ? 0.0f : 1.0f - static_cast<float>(dentro + 1) / static_cast<float>(rampa + 1);
      p.amostras[i] *= g;
    }
  }
}

// eSpeak's voiceless consonants are made from short stretches of noise and
// can be periodic enough to pass for voicing; as voiced stretches the
// synthesizer would repeat one period of them as a buzz when stretched.
void ensurdecer(const Portadora &p, std::vector<uint32_t> &marcas) {
  static const char *const surdas[] = {"p", "t", "k", "f", "s", "S", "x", "h"};
  for (const FonemaOuvido &f : p.fonemas) {
    if (std::find_if(std::begin(surdas), std::end(surdas), [&](const char *s) { return f.nome == s; }) == std::end(surdas))
      continue;
    for (uint32_t &m : marcas)
      if ((m & ~kVozeada) >= f.inicio && (m & ~kVozeada) < f.fim) m &= ~kVozeada;
  }
}

bool oclusivaSurda(std::string_view espeak) { return espeak == "p" || espeak == "t" || espeak == "k"; }

double nivelDb(const std::vector<float> &x, size_t a, size_t b) {
  double e = 0;
  for (size_t i = a; i < b && i < x.size(); ++i) e += double(x[i]) * x[i];
  return 10 * std::log10(e / double(std::max<size_t>(1, b - a)) + 1e-12);
}

// Said without "-" between them, eSpeak closes a voiceless stop at the end of
// the sound before it and times the stop from its burst. The stop is made to
// begin where the silence of its closure begins (at most 80 ms back; an
// utterance's first stop gets a 40 ms closure from the silence before it),
// and is cut in the middle of the closure: the burst stays whole at the
// start of the unit after, and a stop stretched by the synthesizer is a
// longer closure before the same burst.
void recuarOclusoes(Portadora &p) {
  const size_t passo = kTaxa / 400;  // 2.5 ms
  for (size_t i = 0; i < p.fonemas.size(); ++i) {
    FonemaOuvido &f = p.fonemas[i];
    if (!oclusivaSurda(f.nome)) continue;
    size_t limite = f.inicio > kTaxa * 80 / 1000 ? f.inicio - kTaxa * 80 / 1000 : 0;
    if (i == 0) limite = f.inicio > kTaxa * 40 / 1000 ? f.inicio - kTaxa * 40 / 1000 : 0;
    else limite = std::max(limite, p.fonemas[i - 1].inicio + kTaxa * 20 / 1000);
    size_t inicio = f.inicio;
    while (inicio >= limite + passo && nivelDb(p.amostras, inicio - passo, inicio) < -50) inicio -= passo;
    if (f.inicio - inicio < kTaxa * 15 / 1000) continue;  // no closure to speak of
    f.meio = (inicio + f.inicio) / 2;
    f.inicio = inicio;
    if (i > 0) p.fonemas[i - 1].fim = inicio;
  }
}

size_t meioDe(const FonemaOuvido &f) { return f.meio ? f.meio : (f.inicio + f.fim) / 2; }

// The carrier of a pair and where in it the pair's two phonemes sit.
// Phonemes are kept apart by "-", or eSpeak would read "t" "s" as "ts";
// a pair with a voiceless stop is said without them when eSpeak still hears
// the phonemes asked for, so that the stop has its closure.
// Either side may be the silence: the carrier then starts or ends there.
Unidade cortar(int esq, int dir) {
  const Fonema &a = kFonemas[esq], &b = kFonemas[dir];
  Unidade u;
  if (esq == kSilencio && dir == kSilencio) {
    u.amostras.assign(2 * kMeioSilencio, 0.0f);
    u.fronteira = kMeioSilencio;
    marcasSurdas(u.marcas, 0, u.amostras.size());
    return u;
  }
  std::string texto;
  size_t alvo;  // index in the heard phonemes of the pair's first non-silent phoneme
  if (esq == kSilencio) {
    texto.append("'").append(b.espeak).append("-a");
    alvo = 0;
  } else if (dir == kSilencio) {
    texto.append("a-'").append(a.espeak);
    alvo = 1;
  } else {
    texto.append("a-'").append(a.espeak).append("-").append(b.espeak).append("-a");
    alvo = 1;
  }
  size_t esperados = (esq == kSilencio || dir == kSilencio) ? 2 : 4;
  std::vector<std::string_view> nomes;
  if (esq != kSilencio) nomes = {"a", a.espeak};
  if (dir != kSilencio) nomes.push_back(b.espeak);
  if (esq != kSilencio && dir != kSilencio) nomes.push_back("a");
  if (esq == kSilencio) nomes.push_back("a");
  auto ouvidos = [&](const Portadora &q) {
    if (q.fonemas.size() != nomes.size()) return false;
    for (size_t i = 0; i < nomes.size(); ++i)
      if (q.fonemas[i].nome != nomes[i]) return false;
    return true;
  };
  Portadora p;
  bool semTracos = false;
  if (oclusivaSurda(a.espeak) || oclusivaSurda(b.espeak)) {
    std::string junto = texto;
    std::erase(junto, '-');
    p = gravarPortadora(junto);
    semTracos = ouvidos(p);
  }
  if (semTracos) {
    recuarOclusoes(p);
  } else {
    p = gravarPortadora(texto);
    fecharOclusoes(p);
  }
  if (p.fonemas.size() != esperados)
    throw std::runtime_error("eSpeak NG did not say [[" + texto + "]] as " + std::to_string(esperados) + " phonemes");
  std::vector<uint32_t> marcas = marcarPulsos(p.amostras, periodo);
  ensurdecer(p, marcas);

  if (esq == kSilencio) {
    const FonemaOuvido &f = p.fonemas[0];
    size_t meio = meioDe(f);
    u.amostras.assign(kMeioSilencio, 0.0f);
    u.amostras.insert(u.amostras.end(), p.amostras.begin() + f.inicio, p.amostras.begin() + meio);
    rampa(u.amostras, kMeioSilencio, 48, true);
    u.fronteira = kMeioSilencio;
    marcasSurdas(u.marcas, 0, kMeioSilencio);
    auto resto = marcasEntre(marcas, f.inicio, meio, kMeioSilencio);
    u.marcas.insert(u.marcas.end(), resto.begin(), resto.end());
  } else if (dir == kSilencio) {
    const FonemaOuvido &f = p.fonemas[1];
    size_t meio = meioDe(f);
    u.amostras.assign(p.amostras.begin() + meio, p.amostras.begin() + f.fim);
    u.fronteira = static_cast<uint32_t>(u.amostras.size());
    rampa(u.amostras, u.amostras.size() - std::min<size_t>(u.amostras.size(), 128), 128, false);
    u.marcas = marcasEntre(marcas, meio, f.fim, 0);
    size_t inicioSilencio = u.marcas.empty() ? 0 : (u.marcas.back() & ~kVozeada) + kPassoSurdo / 4;
    u.amostras.resize(u.amostras.size() + kMeioSilencio, 0.0f);
    marcasSurdas(u.marcas, std::max<size_t>(inicioSilencio, u.fronteira), u.amostras.size());
  } else {
    const FonemaOuvido &f = p.fonemas[alvo], &g = p.fonemas[alvo + 1];
    size_t de = meioDe(f), ate = meioDe(g);
    u.amostras.assign(p.amostras.begin() + de, p.amostras.begin() + ate);
    u.fronteira = static_cast<uint32_t>(g.inicio - de);
    u.marcas = marcasEntre(marcas, de, ate, 0);
  }
  if (u.marcas.empty() && !u.amostras.empty()) u.marcas.push_back(0);
  return u;
}

// The median distance between neighbouring pulses, 0 with fewer than four.
double periodoDaUnidade(const Unidade &u) {
  std::vector<uint32_t> d;
  for (size_t i = 1; i < u.marcas.size(); ++i)
    if ((u.marcas[i] & kVozeada) && (u.marcas[i - 1] & kVozeada))
      d.push_back((u.marcas[i] & ~kVozeada) - (u.marcas[i - 1] & ~kVozeada));
  if (d.size() < 3) return 0;
  std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
  return d[d.size() / 2];
}

// Brings a unit whose pulses stray from the voice's period back to it by
// resampling; marks and boundary move with the samples.
bool corrigirAltura(Unidade &u) {
  double t = periodoDaUnidade(u);
  // Beyond a tenth the pulses were misread rather than the pitch off.
  if (t == 0 || std::fabs(t / periodo - 1) < 0.02 || std::fabs(t / periodo - 1) > 0.10) return false;
  double razao = periodo / t;
  std::vector<float> saida(static_cast<size_t>(u.amostras.size() * razao) + 16);
  SRC_DATA d{};
  d.data_in = u.amostras.data();
  d.input_frames = static_cast<long>(u.amostras.size());
  d.data_out = saida.data();
  d.output_frames = static_cast<long>(saida.size());
  d.src_ratio = razao;
  if (src_simple(&d, SRC_SINC_FASTEST, 1) != 0) return false;
  saida.resize(static_cast<size_t>(d.output_frames_gen));
  uint32_t ultimo = 0;
  std::vector<uint32_t> marcas;
  for (uint32_t m : u.marcas) {
    uint32_t pos = static_cast<uint32_t>(std::lround((m & ~kVozeada) * razao));
    if (pos >= saida.size() || (!marcas.empty() && pos <= ultimo)) continue;
    marcas.push_back(pos | (m & kVozeada));
    ultimo = pos;
  }
  if (marcas.empty()) marcas.push_back(0);
  u.amostras = std::move(saida);
  u.marcas = std::move(marcas);
  u.fronteira = std::min(static_cast<uint32_t>(u.amostras.size()), static_cast<uint32_t>(std::lround(u.fronteira * razao)));
  return true;
}

double rms(const std::vector<float> &x, size_t a, size_t b) {
  if (b <= a) return 0;
  double e = 0;
  for (size_t i = a; i < b; ++i) e += double(x[i]) * x[i];
  return std::sqrt(e / (b - a));
}

double mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Loudness: each phoneme's middle is brought to that phoneme's typical level
// (the median over all units), with a gain that glides linearly across the
// unit from its left phoneme's correction to its right one's.
void igualarVolume(std::vector<Unidade> &unidades) {
  std::vector<double> inicio(unidades.size()), fim(unidades.size());
  std::vector<std::vector<double>> niveis(N);
  for (size_t i = 0; i < unidades.size(); ++i) {
    const Unidade &u = unidades[i];
    size_t esq = i / N, dir = i % N;
    inicio[i] = rms(u.amostras, 0, std::min<size_t>(kBorda, u.fronteira));
    fim[i] = rms(u.amostras, std::max<size_t>(u.fronteira, u.amostras.size() - std::min(kBorda, u.amostras.size())),
                 u.amostras.size());
    if (esq != kSilencio) niveis[esq].push_back(inicio[i]);
    if (dir != kSilencio) niveis[dir].push_back(fim[i]);
  }
  std::vector<double> referencia(N);
  for (size_t f = 0; f < N; ++f) referencia[f] = mediana(niveis[f]);
  auto ganho = [&](size_t f, double medido) {
    if (f == kSilencio || medido < 1e-5) return 1.0;
    return std::clamp(referencia[f] / medido, 0.33, 3.0);
  };
  double pico = 0;
  for (size_t i = 0; i < unidades.size(); ++i) {
    Unidade &u = unidades[i];
    double g0 = ganho(i / N, inicio[i]), g1 = ganho(i % N, fim[i]);
    if (i / N == kSilencio) g0 = g1;
    if (i % N == kSilencio) g1 = g0;
    // The gains hold at the centres of the measured windows, so each end's
    // window gets its own correction.
    double c0 = std::min<size_t>(kBorda, u.fronteira) / 2.0;
    double c1 = u.amostras.size() - std::min(kBorda, u.amostras.size() - u.fronteira) / 2.0;
    for (size_t k = 0; k < u.amostras.size(); ++k) {
      double t = c1 > c0 ? std::clamp((k - c0) / (c1 - c0), 0.0, 1.0) : 0.0;
      u.amostras[k] = static_cast<float>(u.amostras[k] * (g0 + (g1 - g0) * t));
      pico = std::max(pico, double(std::fabs(u.amostras[k])));
    }
  }
  // The open a at -14 dBFS, never past full scale: whole sentences then sit
  // within 3 dB of the library's other voice and of the game's recordings,
  // with room for the synthesizer's pitch changes below full scale.
  double escala = std::min(0.2 / std::max(referencia[0], 1e-4), 0.9 / std::max(pico, 1e-4));
  for (Unidade &u : unidades)
    for (float &v : u.amostras) v = static_cast<float>(v * escala);
}

}  // namespace

static int run(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vozmbrola VOICE_FILE\n");
    return 2;
  }
  auto comeco = std::chrono::steady_clock::now();
  try {
    abrirEstudio();
    periodo = periodoDominante(gravarPortadora("'a:a:").amostras);
    if (periodo == 0) throw std::runtime_error("no voiced sound in eSpeak NG's sustained a");

    std::vector<Unidade> unidades;
    unidades.reserve(N * N);
    int corrigidas = 0;
    for (size_t esq = 0; esq < N; ++esq)
      for (size_t dir = 0; dir < N; ++dir) {
        unidades.push_back(cortar(static_cast<int>(esq), static_cast<int>(dir)));
        corrigidas += corrigirAltura(unidades.back());
      }
    fecharEstudio();
    igualarVolume(unidades);

    fs::path destino(argv[1]);
    if (destino.has_parent_path()) fs::create_directories(destino.parent_path());
    fs::path provisorio = destino;
    provisorio += ".tmp";
    int altura = static_cast<int>(std::lround(16000.0 / periodo));
    escreverVoz(provisorio.string(), destino.filename().string(), altura, unidades);
    fs::rename(provisorio, destino);

    double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - comeco).count();
    std::printf("vozmbrola: %zu diphones at %d Hz (%d re-pitched), %ju bytes, in %.1f s\n", unidades.size(),
                altura, corrigidas, static_cast<uintmax_t>(fs::file_size(destino)), segundos);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vozmbrola: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Whatever is thrown ends the program with a message, never an abort.
int main(int argc, char **argv) {
  return runGuarded("vozmbrola", [&] { return run(argc, argv); });
}
