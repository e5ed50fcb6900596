// qualidade_som: how the two voices sound, measured against eSpeak NG.
//
//   qualidade_som [--lista FILE] [--frases N] [--build DIR] [--detalhe]
//
// Renders the sentences of the list through eSpeak NG pt-br (in this
// process, with its phoneme events), the Orvia voice (kalevo-fala -v orvia
// -w, its segments from kalevo-fala --stages) and the diphone voice (in this
// process through the speech library, captured, at each speed 1 to 5, its
// laid units told by the concatenation), and prints one table: every
// measure for each voice with its goal and PASS or FAIL. See tools/README.md
// for how each figure is computed. Exit status 0 whatever the figures; 1
// when something cannot be rendered or read.
#include <espeak-ng/speak_lib.h>
#include <getopt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "klcodepage.h"
#include "klconcat.h"
#include "klconfig.h"
#include "klcrt.h"
#include "kldifone.h"
#include "klfala.h"
#include "kltopo.h"
#include "klguarda.h"
#include "klservidores.h"
#include "kltexto.h"
#include "klwave.h"
#include "klwave_device.h"
#include "klwavfile.h"
#include "som_medidas.h"

namespace fs = std::filesystem;

namespace {

// The Orvia server's duration factor at speed 0: the pho durations times
// this are the segment times in its WAV.
constexpr double ORVIA_FATOR_DURACAO = 0.8;
constexpr int VELOCIDADE_PADRAO = 3;
constexpr double TAXA_DIFONE = 11025;

[[noreturn]] void falhar(const std::string &porque) {
  std::fprintf(stderr, "qualidade_som: %s\n", porque.c_str());
  std::exit(1);
}

fs::path pastaTemporaria;
void limpar() {
  std::error_code ec;
  if (!pastaTemporaria.empty()) fs::remove_all(pastaTemporaria, ec);
}

enum class Tipo { Afirmacao, Pergunta, SemSinal };

struct Frase {
  std::string utf8;
  Tipo tipo = Tipo::Afirmacao;
  int palavras = 0;
};

std::vector<Frase> lerFrases(const fs::path &arquivo, size_t maximo) {
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) falhar("cannot read the sentence list " + arquivo.string());
  std::vector<Frase> v;
  for (std::string l; std::getline(f, l) && v.size() < maximo;) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    Frase fr;
    fr.utf8 = l;
    fr.tipo = l.back() == '?' ? Tipo::Pergunta : l.back() == '.' ? Tipo::Afirmacao : Tipo::SemSinal;
    std::istringstream in(l);
    for (std::string w; in >> w;)
      fr.palavras += std::any_of(w.begin(), w.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80); });
    v.push_back(fr);
  }
  if (v.empty()) falhar("no sentences in " + arquivo.string());
  return v;
}

// One rendered sentence and, when known, its segments.
struct Segmento {
  std::string fone;
  size_t de = 0, ate = 0;  // samples
  int tonico = -1;         // 1 stressed, 0 unstressed, -1 unknown
};

struct Render {
  Sinal sinal;
  std::vector<Segmento> segs;
  size_t noLimite = 0;  // clipped samples
};

// ---------------------------------------------------------------- eSpeak NG

struct EspeakColeta {
  std::vector<float> amostras;
  std::vector<std::pair<std::string, size_t>> fones;  // name, first sample
} coleta;

int aoSintetizar(short *wav, int n, espeak_EVENT *e) {
  for (int i = 0; wav && i < n; ++i) coleta.amostras.push_back(wav[i] / 32768.0f);
  for (; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
    if (e->type == espeakEVENT_PHONEME) {
      char nome[9] = {};
      std::memcpy(nome, e->id.string, 8);
      coleta.fones.emplace_back(nome, static_cast<size_t>(e->sample));
    }
  return 0;
}

bool vogalEspeak(const std::string &f) { return !f.empty() && std::strchr("aAeEiIoOuU&@", f[0]); }
bool vogalOrvia(const std::string &f) {
  static const std::set<std::string> v = {"a", "e", "ee", "i", "o", "oo", "u", "@", "an", "en", "in", "on", "un"};
  return v.count(f) != 0;
}

int taxaEspeak = 22050;

void iniciarEspeak() {
  taxaEspeak = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
  if (taxaEspeak <= 0) falhar("espeak-ng cannot start (is espeak-ng-data installed?)");
  if (espeak_SetVoiceByName("pt-br") != EE_OK) falhar("espeak-ng has no pt-br voice");
  espeak_SetSynthCallback(aoSintetizar);
}

Render renderEspeak(const Frase &f) {
  coleta = {};
  if (espeak_Synth(f.utf8.c_str(), f.utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) !=
          EE_OK ||
      espeak_Synchronize() != EE_OK)
    falhar("espeak-ng failed on: " + f.utf8);
  Render r;
  r.sinal.taxa = taxaEspeak;
  r.sinal.x = std::move(coleta.amostras);
  for (float x : r.sinal.x) r.noLimite += x <= -1.0f || x >= 32767 / 32768.0f;
  for (size_t i = 0; i < coleta.fones.size(); ++i) {
    Segmento s;
    s.fone = coleta.fones[i].first;
    s.de = coleta.fones[i].second;
    s.ate = i + 1 < coleta.fones.size() ? coleta.fones[i + 1].second : r.sinal.x.size();
    if (s.ate > s.de) r.segs.push_back(s);
  }
  // Stress from the phoneme string, when its phonemes are the events'.
  std::vector<std::string> nomes;
  const void *p = f.utf8.c_str();
  while (p) {
    const char *t = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, ' ' << 8);
    std::istringstream in(t ? t : "");
    for (std::string w; in >> w;) nomes.push_back(w);
  }
  std::vector<Segmento *> fala;
  for (Segmento &s : r.segs)
    if (s.fone[0] != '_') fala.push_back(&s);
  if (fala.size() == nomes.size()) {
    bool iguais = true;
    for (size_t i = 0; i < fala.size() && iguais; ++i) {
      std::string n = nomes[i];
      int tonico = 0;
      while (!n.empty() && (n[0] == '\'' || n[0] == ',')) tonico |= n[0] == '\'', n.erase(0, 1);
      iguais = n == fala[i]->fone;
      if (vogalEspeak(n)) fala[i]->tonico = tonico;
    }
    if (!iguais)
      for (Segmento *s : fala) s->tonico = -1;
  }
  return r;
}

// Words per minute of espeak at the -s rate given.
double wpmEspeak(const std::vector<Frase> &frases, int taxa) {
  espeak_SetParameter(espeakRATE, taxa, 0);
  double segundos = 0;
  int palavras = 0;
  for (const Frase &f : frases) {
    Render r = renderEspeak(f);
    Trecho t = trechoAudivel(r.sinal);
    segundos += static_cast<double>(t.ate - t.de) / r.sinal.taxa;
    palavras += f.palavras;
  }
  espeak_SetParameter(espeakRATE, espeakRATE_NORMAL, 0);
  return segundos > 0 ? palavras * 60 / segundos : 0;
}

// ---------------------------------------------------------------- Orvia

std::string aspas(const std::string &s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

std::string rodar(const std::string &cmd, int &status) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) falhar("cannot run " + cmd);
  std::string saida;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) saida.append(buf, n);
  status = pclose(p);
  return saida;
}

struct Ambiente {
  fs::path build, kalevoFala, etc;
} ambiente;

Render renderOrvia(const Frase &f, size_t indice) {
  fs::path wav = pastaTemporaria / ("orvia" + std::to_string(indice) + ".wav");
  std::string base = "KALEVO_SYSDIR=" + aspas(ambiente.etc.string()) + " KALEVO_DISPLAY=headless " +
                     aspas(ambiente.kalevoFala.string()) + " -v orvia ";
  int status = 0;
  std::string erro = rodar(base + "-w " + aspas(wav.string()) + " -- " + aspas(f.utf8) + " 2>&1", status);
  if (status != 0) falhar("the Orvia voice failed on \"" + f.utf8 + "\": " + erro);
  std::string etapas = rodar(base + "--stages -- " + aspas(f.utf8) + " 2>/dev/null", status);
  if (status != 0) falhar("kalevo-fala --stages failed on \"" + f.utf8 + "\"");

  WavContents w;
  std::string e;
  if (!readWavFile(wav.string(), w, e)) falhar("the Orvia voice's WAV: " + e);
  Render r;
  r.sinal = sinalDe(w);
  r.noLimite = amostrasNoLimite(w);

  // The phonemes (with their stress marks) and the MBROLA lines, one for
  // one apart from headers and blank lines.
  std::vector<std::string> fonemas, linhas;
  std::vector<std::string> *atual = nullptr;
  std::istringstream in(etapas);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("# ", 0) == 0) {
      atual = l == "# fonemas" ? &fonemas : l == "# linhas MBROLA" ? &linhas : nullptr;
      continue;
    }
    if (atual && !l.empty() && l[0] != ';') atual->push_back(l);
  }
  const std::string tonica = ">", fronteira = "\xc2\xa8";  // as kalevo-fala writes them, UTF-8
  double t = 0;
  for (size_t i = 0; i < linhas.size(); ++i) {
    std::istringstream li(linhas[i]);
    std::string nome;
    double ms = 0;
    if (!(li >> nome >> ms)) continue;
    Segmento s;
    s.fone = nome;
    s.de = static_cast<size_t>(t * r.sinal.taxa / 1000);
    t += ms * ORVIA_FATOR_DURACAO;
    s.ate = static_cast<size_t>(t * r.sinal.taxa / 1000);
    if (linhas.size() == fonemas.size() && vogalOrvia(nome)) {
      std::string fo = fonemas[i];
      bool marcado = false;
      for (bool mudou = true; mudou;) {
        mudou = false;
        if (fo.rfind(tonica, 0) == 0) fo.erase(0, tonica.size()), marcado = mudou = true;
        if (fo.rfind(fronteira, 0) == 0) fo.erase(0, fronteira.size()), mudou = true;
      }
      if (fo == nome) s.tonico = marcado;
    }
    r.segs.push_back(s);
  }
  return r;
}

// ---------------------------------------------------------------- diphone voice

// A laid stretch of the concatenation: a unit, a silence, a letter.
struct Pedaco {
  std::string nome;
  std::vector<uint8_t> amostras;
};
std::vector<Pedaco> *pedacosAtuais = nullptr;

void aoAssentar(std::string_view nome, const unsigned char *a, size_t n) {
  if (!pedacosAtuais) return;
  pedacosAtuais->push_back({std::string(nome), std::vector<uint8_t>(a, a + n)});
}

struct Difone {
  // Per speed (index 1..5): the captured sentences and their laid units.
  std::vector<Render> capturas[6];
  std::vector<std::vector<Pedaco>> unidades[6];
  bool rapido[6] = {}, cortaPeriodos[6] = {};
  // DC offsets of the database's units, LSB.
  double maiorDc = 0;
  int acimaDe1 = 0, unidadesVistas = 0;
};

uint64_t tamanhoArquivo(const fs::path &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void medirDc(Difone &d, const fs::path &listaUnidades) {
  std::ifstream f(listaUnidades);
  if (!f) falhar("cannot read " + listaUnidades.string());
  std::vector<unsigned char> buf;
  for (std::string l; std::getline(f, l);) {
    if (l.empty() || l[0] == '#') continue;
    std::string nome = l.substr(0, l.find('\t'));
    const DiphoneIndexRecord *rec = FindDiphone(nome);
    if (!rec || rec->length == 0) continue;
    buf.resize(rec->length);
    size_t n = ReadDiphoneSamples(*rec, buf.size(), buf.data());
    if (n == 0) continue;
    double soma = 0;
    for (size_t i = 0; i < n; ++i) soma += buf[i];
    double dc = std::fabs(soma / static_cast<double>(n) - 128);
    ++d.unidadesVistas;
    d.maiorDc = std::max(d.maiorDc, dc);
    d.acimaDe1 += dc > 1;
  }
}

Difone renderDifone(const std::vector<Frase> &frases) {
  Difone d;
  fs::path captura = pastaTemporaria / "difone.wav";
  setenv("KALEVO_SYSDIR", ambiente.etc.c_str(), 1);
  setenv("KALEVO_DISPLAY", "headless", 1);
  setenv("KALEVO_AUDIO", ("capture:" + captura.string()).c_str(), 1);
  if (!startWaveCapture(captura.c_str())) falhar("cannot write the capture file " + captura.string());
  if (!selectConsoleBackend()) falhar("no console backend");
  ServerOverrides semServidor;
  semServidor.wanted = false;
  setServerOverrides(semServidor);
  SetLaidUnitListener(aoAssentar);

  std::vector<std::pair<uint64_t, uint64_t>> trechos[6];
  for (int v = 1; v <= 5; ++v) {
    loadSpeedSettings(v);
    int erro = StartDiphoneEngine();
    if (erro != 0) {
      std::string porque = DiphoneStartFailureText();
      CloseDiphoneEngine();
      falhar("the diphone voice does not start (" + std::to_string(erro) + "): " + cp1252ToUtf8(porque));
    }
    CloseDiphoneEngine();
    startSpeechOrEnd(v, "");
    d.rapido[v] = waveFastRate();
    d.cortaPeriodos[v] = wavePeriodCut();
    if (v == VELOCIDADE_PADRAO) medirDc(d, KALEVO_UNIDADES);
    for (const Frase &f : frases) {
      d.unidades[v].emplace_back();
      pedacosAtuais = &d.unidades[v].back();
      uint64_t antes = tamanhoArquivo(captura);
      speakText(utf8ToCp1252(f.utf8));
      while (speechBusy()) waitMessage();
      pedacosAtuais = nullptr;
      trechos[v].emplace_back(antes, tamanhoArquivo(captura));
    }
    endSpeech();
  }
  SetLaidUnitListener(nullptr);
  if (waveCaptureFailed()) falhar("the capture of the diphone voice failed");

  WavContents w;
  std::string e;
  if (!readWavFile(captura.string(), w, e)) falhar("the diphone voice's capture: " + e);
  for (int v = 1; v <= 5; ++v)
    for (auto [de, ate] : trechos[v]) {
      WavContents parte;
      parte.format = w.format;
      de = std::max<uint64_t>(de, WAV_HEADER_BYTES) - WAV_HEADER_BYTES;
      ate = std::max<uint64_t>(ate, WAV_HEADER_BYTES) - WAV_HEADER_BYTES;
      if (ate > w.data.size() || de > ate) falhar("the diphone capture is shorter than what was played");
      parte.data.assign(w.data.begin() + static_cast<long>(de), w.data.begin() + static_cast<long>(ate));
      Render r;
      r.sinal = sinalDe(parte);
      d.capturas[v].push_back(std::move(r));
    }
  // Clipping is counted on the 8-bit units themselves.
  for (auto &frase : d.unidades[VELOCIDADE_PADRAO]) {
    size_t n = 0;
    for (const Pedaco &p : frase)
      for (uint8_t b : p.amostras) n += b == 0 || b == 255;
    d.capturas[VELOCIDADE_PADRAO][&frase - d.unidades[VELOCIDADE_PADRAO].data()].noLimite = n;
  }
  return d;
}

// The units of a sentence as one 8-bit signal with each unit's place.
struct Fluxo {
  std::vector<uint8_t> bytes;
  std::vector<Segmento> unidades;  // fone = the index name
};

Fluxo fluxoDe(const std::vector<Pedaco> &pedacos) {
  Fluxo f;
  for (const Pedaco &p : pedacos) {
    Segmento s;
    s.fone = p.nome;
    s.de = f.bytes.size();
    f.bytes.insert(f.bytes.end(), p.amostras.begin(), p.amostras.end());
    s.ate = f.bytes.size();
    // A unit longer than a chunk is laid in pieces: they make one unit.
    if (!f.unidades.empty() && !s.fone.empty() && s.fone != "#" && f.unidades.back().fone == s.fone &&
        f.unidades.back().ate == s.de && p.amostras.size() < 1000)
      f.unidades.back().ate = s.ate;
    else
      f.unidades.push_back(s);
  }
  return f;
}

// The phones of a unit name after its "$": vowels are A E I O U, the marks
// ' CIRC TIL and the glides W Y go with them.
bool temVogal(const std::string &nome) {
  return nome.size() > 1 && nome[0] == '$' && nome.find_first_of("AEIOU", 1) != std::string::npos;
}
bool comecaEmVogal(const std::string &nome) {
  return nome.size() > 1 && nome[0] == '$' && std::strchr("AEIOU", nome[1]);
}
bool terminaEmVogal(const std::string &nome) {
  if (!temVogal(nome)) return false;
  char c = nome.back();
  return std::strchr("AEIOUWY'", c) || nome.ends_with("CIRC") || nome.ends_with("TIL");
}

// ---------------------------------------------------------------- measures

// One sentence's figures, for --detalhe.
struct PorFrase {
  double comprimento = 0;  // s
  int silencios = 0;
  Entonacao entonacao;
};

struct Medidas {
  std::vector<PorFrase> frases;
  double comprimento = 0;  // s, audible stretches added
  Silencios silencios;
  std::vector<double> vozVogais;  // ms
  std::vector<double> durTonicas, durAtonas;
  int oclusivas = 0, comFechamento = 0;
  int falsoTom = 0;
  std::vector<double> faixas, finaisPonto, finaisSemSinal;
  int perguntas = 0, perguntasSobem = 0;
  std::vector<double> niveisS, niveisVogais;
  size_t noLimite = 0;
  std::vector<double> sonoridade;  // per sentence, dBFS
  int palavras = 0;
  bool temSegmentos = false;
  bool detalhe = false;  // print each stop that fails
};

bool oclusivaSurda(const std::string &f) { return f == "p" || f == "t" || f == "k"; }

void medirFrase(const Frase &f, const Render &r, bool (*vogal)(const std::string &), Medidas &m) {
  Trecho t = trechoAudivel(r.sinal);
  m.comprimento += static_cast<double>(t.ate - t.de) / r.sinal.taxa;
  m.palavras += f.palavras;
  Silencios s = contarSilencios(r.sinal);
  m.silencios.contagem += s.contagem;
  m.silencios.segundos += s.segundos;
  m.silencios.digitais += s.digitais;
  m.silencios.segundosDigitais += s.segundosDigitais;
  m.noLimite += r.noLimite;
  m.sonoridade.push_back(sonoridadeDb(r.sinal));

  std::vector<QuadroF0> f0 = rastrearF0(r.sinal);
  Entonacao e = entonacao(f0);
  m.frases.push_back({static_cast<double>(t.ate - t.de) / r.sinal.taxa, s.contagem, e});
  if (e.valida) {
    if (f.tipo == Tipo::Pergunta) {
      ++m.perguntas;
      m.perguntasSobem += e.subida >= 2;
    } else {
      m.faixas.push_back(e.faixa);
      (f.tipo == Tipo::Afirmacao ? m.finaisPonto : m.finaisSemSinal).push_back(-e.final);
    }
  }
  if (!vogal || r.segs.empty()) return;
  m.temSegmentos = true;
  const double limiar = limiarSilencio(r.sinal);
  const size_t q10 = static_cast<size_t>(r.sinal.taxa / 100), q20 = 2 * q10;
  for (size_t i = 0; i < r.segs.size(); ++i) {
    const Segmento &g = r.segs[i];
    double ms = static_cast<double>(g.ate - g.de) * 1000 / r.sinal.taxa;
    if (vogal(g.fone)) {
      int vozeados = 0;
      for (const QuadroF0 &q : f0) {
        size_t centro = static_cast<size_t>(q.t * r.sinal.taxa);
        vozeados += q.vozeado && centro >= g.de && centro < g.ate;
      }
      m.vozVogais.push_back(vozeados * 10.0);
      if (g.tonico == 1) m.durTonicas.push_back(ms);
      if (g.tonico == 0) m.durAtonas.push_back(ms);
      m.niveisVogais.push_back(nivelDb(r.sinal, g.de, g.ate));
    }
    if (g.fone == "s" && g.ate - g.de >= q20) m.niveisS.push_back(nivelDb(r.sinal, g.de + q10 / 2, g.ate - q10 / 2));
    if (oclusivaSurda(g.fone) && i > 0 && i + 1 < r.segs.size() && vogal(r.segs[i - 1].fone) &&
        vogal(r.segs[i + 1].fone)) {
      ++m.oclusivas;
      // The closure may lie at the end of the vowel before the stop's own
      // segment (eSpeak NG times a stop from its burst).
      size_t antes = std::min<size_t>(g.de - r.segs[i - 1].de, 4 * q10);
      bool fechada = fechamentoAntesDaExplosao(r.sinal, g.de - antes, g.de, g.ate, limiar);
      m.comFechamento += fechada;
      if (!fechada && m.detalhe) {
        // The failing stop's 5 ms levels, from the vowel before to the one after.
        std::fprintf(stderr, "stop %s in \"%s\" at %.3f s (%s%s%s, %.0f ms), limit %.0f dB:", g.fone.c_str(),
                     f.utf8.c_str(), static_cast<double>(g.de) / r.sinal.taxa, r.segs[i - 1].fone.c_str(),
                     g.fone.c_str(), r.segs[i + 1].fone.c_str(), ms, limiar);
        const size_t q5 = q10 / 2;
        for (size_t a = g.de - antes; a + q5 <= std::min(g.ate + 2 * q5, r.sinal.x.size()); a += q5)
          std::fprintf(stderr, "%s%.0f", a == g.de ? " |" : " ", nivelDb(r.sinal, a, a + q5));
        std::fprintf(stderr, "\n");
      }
    }
    if (g.fone == "k" || g.fone == "p")
      for (size_t de = g.de; de + q20 <= g.ate; de += q10) m.falsoTom += periodicoEntre(r.sinal, de, 300, 480, limiar);
  }
}

// The diphone voice's unit measures, on the laid 8-bit units.
struct MedidasUnidades {
  std::vector<double> vozSilabas;  // ms of voicing in each unit with a vowel, tracked on the unit alone
  std::vector<double> vozSilabasNoFluxo;  // the same tracked in the sentence
  int juncoes = 0, juncoes8 = 0, juncoes16 = 0;
  std::vector<double> passos, distJuncao, distDentro;
  std::vector<double> niveisS, niveisVogais;
  int oclusivas = 0, comFechamento = 0, falsoTom = 0;
  std::vector<std::string> piores;  // joins with the largest steps
  std::vector<std::string> curtas;  // units with a vowel voiced under 25 ms
};

void medirUnidades(const std::vector<Pedaco> &pedacos, double fatorTempo, MedidasUnidades &m, bool juncoes) {
  Fluxo fl = fluxoDe(pedacos);
  Sinal s = sinalDe8Bits(fl.bytes, TAXA_DIFONE);
  std::vector<QuadroF0> f0 = rastrearF0(s);
  const double limiar = limiarSilencio(s);
  auto vozeadoEm = [&](size_t amostra) {
    size_t i = static_cast<size_t>(std::lround(static_cast<double>(amostra) / TAXA_DIFONE * 100 - 1.25));
    return i < f0.size() && f0[i].vozeado;
  };
  const size_t q10 = static_cast<size_t>(TAXA_DIFONE / 100);
  const Segmento *anterior = nullptr;
  for (const Segmento &u : fl.unidades) {
    if (temVogal(u.fone)) {
      // The vowel's level: the unit's voiced frames.
      int n = 0;
      double energia = 0;
      for (size_t a = u.de; a + q10 <= u.ate; a += q10)
        if (vozeadoEm(a + q10 / 2)) ++n, energia += std::pow(10.0, nivelDb(s, a, a + q10) / 10);
      if (n > 0) m.niveisVogais.push_back(10 * std::log10(energia / n));
      // The unit's own voicing, tracked on it alone between silences: in
      // the stream, the tracker's 25 ms window straddles the join to the
      // next unit (another recording, another phase) and finds no period
      // there, which charged a unit cut short with its neighbour's join.
      const size_t margem = 3 * q10;
      std::vector<uint8_t> so(2 * margem + (u.ate - u.de), 128);
      std::copy(fl.bytes.begin() + static_cast<long>(u.de), fl.bytes.begin() + static_cast<long>(u.ate),
                so.begin() + static_cast<long>(margem));
      int proprios = 0;
      for (const QuadroF0 &q : rastrearF0(sinalDe8Bits(so, TAXA_DIFONE))) {
        double centro = q.t * TAXA_DIFONE;
        proprios += q.vozeado && centro >= margem && centro < margem + (u.ate - u.de);
      }
      m.vozSilabas.push_back(proprios * 10.0 * fatorTempo);
      m.vozSilabasNoFluxo.push_back(n * 10.0 * fatorTempo);
      if (proprios * 10.0 * fatorTempo < 25)
        m.curtas.push_back(u.fone + " (" + std::to_string(proprios * 10) + " of " +
                           std::to_string((u.ate - u.de) * 1000 / TAXA_DIFONE) + " ms voiced)");
    }
    if (u.fone == "$S") m.niveisS.push_back(nivelDb(s, u.de, u.ate));
    if (juncoes && u.fone.size() > 1 && std::strchr("PTK", u.fone[1]) && temVogal(u.fone) && anterior &&
        terminaEmVogal(anterior->fone) && anterior->ate == u.de) {
      ++m.oclusivas;
      size_t antes = std::min<size_t>(u.de - anterior->de, 4 * q10);
      m.comFechamento += fechamentoAntesDaExplosao(s, u.de - antes, u.de, std::min(u.ate, u.de + 5 * q10), limiar);
    }
    if (juncoes && u.fone.size() > 1 && (u.fone[1] == 'K' || u.fone[1] == 'P'))
      for (size_t a = u.de; a + 2 * q10 <= u.ate && !vozeadoEm(a + q10); a += q10)
        m.falsoTom += periodicoEntre(s, a, 300, 480, limiar);
    if (juncoes && anterior && anterior->ate == u.de && terminaEmVogal(anterior->fone) && comecaEmVogal(u.fone)) {
      std::vector<uint8_t> a(fl.bytes.begin() + static_cast<long>(anterior->de), fl.bytes.begin() + static_cast<long>(anterior->ate));
      std::vector<uint8_t> b(fl.bytes.begin() + static_cast<long>(u.de), fl.bytes.begin() + static_cast<long>(u.ate));
      int passo = passoNaJuncao(a, b);
      ++m.juncoes;
      m.juncoes8 += passo >= 8;
      m.juncoes16 += passo >= 16;
      m.passos.push_back(passo);
      if (passo >= 16) m.piores.push_back(anterior->fone + "+" + u.fone + " " + std::to_string(passo));
      double dj = distanciaEspectral(s, u.de, u.de);
      if (dj > 0) m.distJuncao.push_back(dj);
    }
    // Inside a unit: two windows meeting at its middle.
    if (juncoes && temVogal(u.fone) && u.ate - u.de >= 600) {
      double dd = distanciaEspectral(s, (u.de + u.ate) / 2, (u.de + u.ate) / 2);
      if (dd > 0) m.distDentro.push_back(dd);
    }
    if (!u.fone.empty()) anterior = &u;
    else anterior = nullptr;
  }
}

// ---------------------------------------------------------------- table

std::string fmt(const char *f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
std::string veredito(bool ok) { return ok ? " PASS" : " FAIL"; }
double mediana(const std::vector<double> &v) { return percentil(v, 0.5); }
double media(const std::vector<double> &v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

struct Linha {
  std::string medida, espeak, difone, orvia, objetivo;
};

void imprimir(const std::vector<Linha> &linhas) {
  auto largura = [](const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  size_t w[4] = {0, 0, 0, 0};
  for (const Linha &l : linhas) {
    w[0] = std::max(w[0], largura(l.medida));
    w[1] = std::max(w[1], largura(l.espeak));
    w[2] = std::max(w[2], largura(l.difone));
    w[3] = std::max(w[3], largura(l.orvia));
  }
  auto celula = [&](const std::string &s, size_t n) { return s + std::string(n - largura(s) + 2, ' '); };
  for (const Linha &l : linhas)
    std::printf("%s%s%s%s%s\n", celula(l.medida, w[0]).c_str(), celula(l.espeak, w[1]).c_str(),
                celula(l.difone, w[2]).c_str(), celula(l.orvia, w[3]).c_str(), l.objetivo.c_str());
}

int run(int argc, char **argv) {
  fs::path lista = KALEVO_SOM_FRASES;
  size_t maximo = SIZE_MAX;
  bool detalhe = false;
  ambiente.build = KALEVO_BUILD_DIR;
  ambiente.kalevoFala = KALEVO_FALA_PROGRAMA;
  static const option opcoes[] = {{"lista", required_argument, nullptr, 'l'},
                                  {"frases", required_argument, nullptr, 'n'},
                                  {"build", required_argument, nullptr, 'b'},
                                  {"detalhe", no_argument, nullptr, 'd'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "h", opcoes, nullptr)) != -1;) {
    switch (c) {
      case 'l': lista = optarg; break;
      case 'n': {
        char *fim = nullptr;
        long n = std::strtol(optarg, &fim, 10);
        if (!fim || *fim || n < 1) falhar(std::string("--frases needs a positive number: ") + optarg);
        maximo = static_cast<size_t>(n);
        break;
      }
      case 'b':
        ambiente.build = optarg;
        ambiente.kalevoFala = ambiente.build / "bin" / "kalevo-fala";
        break;
      case 'd': detalhe = true; break;
      case 'h':
        std::printf("usage: qualidade_som [--lista FILE] [--frases N] [--build DIR] [--detalhe]\n");
        return 0;
      default: return 1;
    }
  }
  if (optind < argc) falhar(std::string("unexpected argument: ") + argv[optind]);
  ambiente.etc = ambiente.build / "etc";
  if (!fs::exists(ambiente.etc / "KALEVO.INI")) falhar("no " + (ambiente.etc / "KALEVO.INI").string() + " (build the project)");
  if (access(ambiente.kalevoFala.c_str(), X_OK) != 0) falhar("no kalevo-fala at " + ambiente.kalevoFala.string());
  {
    int status = 0;
    rodar("espeak-ng --version >/dev/null 2>&1", status);
    if (status != 0) falhar("espeak-ng is not installed (the reference voice)");
  }
  std::vector<Frase> frases = lerFrases(lista, maximo);

  char modelo[] = "/tmp/qualidade-som-XXXXXX";
  if (!mkdtemp(modelo)) falhar("cannot make a temporary folder");
  pastaTemporaria = modelo;
  std::atexit(limpar);

  // The three voices.
  iniciarEspeak();
  Medidas mE, mO, mD[6];
  mO.detalhe = detalhe;
  for (size_t i = 0; i < frases.size(); ++i) {
    Render r = renderEspeak(frases[i]);
    medirFrase(frases[i], r, vogalEspeak, mE);
  }
  double wpmLento = wpmEspeak(frases, 80), wpmRapido = wpmEspeak(frases, 450);
  // The segment times hold when the lines' durations add up to the WAV.
  double phoTotal = 0, wavTotal = 0, piorDiferenca = 0;
  for (size_t i = 0; i < frases.size(); ++i) {
    Render r = renderOrvia(frases[i], i);
    double pho = r.segs.empty() ? 0 : static_cast<double>(r.segs.back().ate) / r.sinal.taxa;
    double wav = static_cast<double>(r.sinal.x.size()) / r.sinal.taxa;
    phoTotal += pho, wavTotal += wav, piorDiferenca = std::max(piorDiferenca, std::fabs(pho - wav));
    if (detalhe) std::fprintf(stderr, "orvia %zu: pho %.3f s, wav %.3f s\n", i, pho, wav);
    medirFrase(frases[i], r, vogalOrvia, mO);
  }
  Difone d = renderDifone(frases);
  for (int v = 1; v <= 5; ++v)
    for (size_t i = 0; i < frases.size(); ++i) medirFrase(frases[i], d.capturas[v][i], nullptr, mD[v]);
  MedidasUnidades u3, u5;
  for (const auto &p : d.unidades[VELOCIDADE_PADRAO]) medirUnidades(p, 1.0, u3, true);
  // The wave player shortens what the units lay: by 1.5 at the fast rate,
  // by half when it drops every other pitch period.
  double fator5 = (d.rapido[5] ? 1 / 1.5 : 1.0) * (d.cortaPeriodos[5] ? 0.5 : 1.0);
  for (const auto &p : d.unidades[5]) medirUnidades(p, fator5, u5, false);

  // Prompt recordings.
  std::vector<double> prompts;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(ambiente.build / "share/kalevo/zolkar/som/retenza", ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("RZ", 0) != 0 || !n.ends_with(".wav")) continue;
    WavContents w;
    std::string erro;
    if (!readWavFile(e.path().string(), w, erro)) falhar("prompt recording: " + erro);
    prompts.push_back(sonoridadeDb(sinalDe(w)));
  }
  if (prompts.empty()) falhar("no prompt recordings RZ*.wav in " + (ambiente.build / "share/kalevo/zolkar/som/retenza").string());

  // The table.
  const Medidas &D = mD[VELOCIDADE_PADRAO];
  std::vector<Linha> t;
  int nAfirm = 0, nPerg = 0, nSem = 0;
  for (const Frase &f : frases) (f.tipo == Tipo::Pergunta ? nPerg : f.tipo == Tipo::Afirmacao ? nAfirm : nSem)++;
  std::printf("qualidade_som: %zu sentences (%d statements, %d yes/no questions, %d without a final sign), %d words\n",
              frases.size(), nAfirm, nPerg, nSem, mE.palavras);
  std::printf("diphone voice at VELOCIDADE %d unless said; Orvia at the server's speed 0; eSpeak NG pt-br at its default rate\n",
              VELOCIDADE_PADRAO);
  std::printf("silence: 10 ms frames %.0f dB below the sentence's 95th-percentile frame level; pitch: YIN 60-500 Hz\n\n",
              SILENCIO_ABAIXO_DB);
  t.push_back({"measure", "eSpeak NG", "diphone", "Orvia", "goal"});
  t.push_back({"-------", "---------", "-------", "-----", "----"});
  if (mE.comprimento <= 0) falhar("eSpeak NG said nothing audible for the sentences");
  double relD = D.comprimento / mE.comprimento, relO = mO.comprimento / mE.comprimento;
  t.push_back({"spoken length / eSpeak NG's", fmt("1.00 (%.1f s)", mE.comprimento), fmt("%.2f", relD) + veredito(relD <= 1.25),
               fmt("%.2f", relO) + veredito(relO >= 0.85 && relO <= 1.15), "diphone <= 1.25; Orvia 0.85-1.15"});
  auto silencios = [](const Medidas &m) { return std::to_string(m.silencios.contagem) + fmt(" (%.1f s)", m.silencios.segundos); };
  t.push_back({"silences >= 30 ms between words", silencios(mE), silencios(D) + veredito(D.silencios.contagem <= 1.5 * mE.silencios.contagem),
               silencios(mO), "diphone <= 1.5 x eSpeak NG's count"});
  auto digitais = [](const Medidas &m) { return std::to_string(m.silencios.digitais) + fmt(" (%.1f s)", m.silencios.segundosDigitais); };
  t.push_back({"  of which digital silence (runs >= 30 ms)", digitais(mE), digitais(D), digitais(mO), "(reported)"});
  t.push_back({"vowel voiced time, median (ms)", fmt("%.0f", mediana(mE.vozVogais)),
               fmt("%.0f (syllable units)", mediana(u3.vozSilabas)), fmt("%.0f", mediana(mO.vozVogais)) + veredito(mediana(mO.vozVogais) >= 70),
               "Orvia >= 70"});
  auto tonicas = [](const Medidas &m) {
    if (m.durTonicas.empty() || m.durAtonas.empty()) return std::string("-");
    return fmt("%.0f", media(m.durTonicas)) + fmt(" vs %.0f", media(m.durAtonas));
  };
  t.push_back({"stressed vs unstressed vowel duration (ms)", tonicas(mE), "- (units carry no stress)",
               tonicas(mO) + (mO.durTonicas.empty() ? " FAIL" : veredito(media(mO.durTonicas) > media(mO.durAtonas))),
               "Orvia: stressed longer"});
  auto ocl = [](int c, int n) { return std::to_string(c) + " of " + std::to_string(n); };
  t.push_back({"p t k between vowels, closure before burst", ocl(mE.comFechamento, mE.oclusivas),
               ocl(u3.comFechamento, u3.oclusivas), ocl(mO.comFechamento, mO.oclusivas) + veredito(mO.comFechamento == mO.oclusivas),
               "Orvia: every one"});
  t.push_back({"false pitch (300-480 Hz) inside k and p (frames)", std::to_string(mE.falsoTom), std::to_string(u3.falsoTom),
               std::to_string(mO.falsoTom) + veredito(mO.falsoTom == 0), "Orvia: 0"});
  t.push_back({"F0 range in a statement, median (st)", fmt("%.1f", mediana(mE.faixas)), fmt("%.1f", mediana(D.faixas)),
               fmt("%.1f", mediana(mO.faixas)) + veredito(mediana(mO.faixas) >= 4), "Orvia >= 4"});
  t.push_back({"statement end below its median (st), with '.'", fmt("%.1f", mediana(mE.finaisPonto)), fmt("%.1f", mediana(D.finaisPonto)),
               fmt("%.1f", mediana(mO.finaisPonto)) + veredito(mediana(mO.finaisPonto) >= 3), "Orvia >= 3"});
  auto fim = [](const std::vector<double> &v) { return v.empty() ? std::string("-") : fmt("%.1f", mediana(v)); };
  t.push_back({"statement end below its median (st), no final sign", fim(mE.finaisSemSinal), fim(D.finaisSemSinal),
               fim(mO.finaisSemSinal) + (mO.finaisSemSinal.empty() ? "" : veredito(mediana(mO.finaisSemSinal) >= 3)),
               "Orvia >= 3"});
  auto sobem = [](const Medidas &m) {
    return m.perguntas ? std::to_string(m.perguntasSobem) + " of " + std::to_string(m.perguntas) : std::string("-");
  };
  t.push_back({"yes/no questions with a final rise >= 2 st", sobem(mE), sobem(D),
               sobem(mO) + (mO.perguntas ? veredito(mO.perguntasSobem >= 0.95 * mO.perguntas) : ""), "Orvia >= 95 %"});
  t.push_back({"vowel-to-vowel joins with a step >= 8 LSB", "-",
               ocl(u3.juncoes8, u3.juncoes) + veredito(u3.juncoes8 == 0), "-", "diphone: none"});
  t.push_back({"  with a step >= 16 LSB; median step", "-", ocl(u3.juncoes16, u3.juncoes) + fmt("; %.0f LSB", mediana(u3.passos)), "-",
               "(reported)"});
  t.push_back({"spectral distance across joins / inside units (dB)", "-",
               fmt("%.1f", media(u3.distJuncao)) + fmt(" / %.1f", media(u3.distDentro)), "-", "(reported)"});
  auto nivelS = [](const std::vector<double> &s, const std::vector<double> &v) {
    return s.empty() || v.empty() ? std::string("-") : fmt("%.1f", mediana(v) - mediana(s));
  };
  double sD = mediana(u3.niveisVogais) - mediana(u3.niveisS);
  t.push_back({"/s/ level below the median vowel level (dB)", nivelS(mE.niveisS, mE.niveisVogais),
               nivelS(u3.niveisS, u3.niveisVogais) + veredito(!u3.niveisS.empty() && sD >= 6 && sD <= 10),
               nivelS(mO.niveisS, mO.niveisVogais), "diphone 6-10"});
  auto ppm = [](const Medidas &m) { return m.comprimento > 0 ? m.palavras * 60 / m.comprimento : 0.0; };
  std::string taxas;
  for (int v = 1; v <= 5; ++v) taxas += (v > 1 ? " " : "") + fmt("%.0f", ppm(mD[v]));
  double w1 = ppm(mD[1]), w5 = ppm(mD[5]);
  t.push_back({"speaking rate (wpm): eSpeak -s 80 / 175 / 450; speeds 1-5",
               fmt("%.0f", wpmLento) + fmt(" / %.0f", ppm(mE)) + fmt(" / %.0f", wpmRapido),
               taxas + veredito(std::min(w1, w5) <= 130 && std::max(w1, w5) >= 280), fmt("%.0f", ppm(mO)),
               "diphone spans 130 to 280"});
  int curtas5 = 0, curtasNoFluxo5 = 0;
  for (double v : u5.vozSilabas) curtas5 += v < 25;
  for (double v : u5.vozSilabasNoFluxo) curtasNoFluxo5 += v < 25;
  t.push_back({"syllable units with < 25 ms voicing at speed 5", "-", ocl(curtas5, static_cast<int>(u5.vozSilabas.size())) + veredito(curtas5 == 0),
               "-", "diphone: none"});
  t.push_back({"  the same tracked across the units' joins", "-",
               ocl(curtasNoFluxo5, static_cast<int>(u5.vozSilabasNoFluxo.size())), "-", "(reported)"});
  t.push_back({"clipped samples", std::to_string(mE.noLimite) + veredito(mE.noLimite == 0),
               std::to_string(D.noLimite) + veredito(D.noLimite == 0), std::to_string(mO.noLimite) + veredito(mO.noLimite == 0), "0"});
  double lE = mediana(mE.sonoridade), lD = mediana(D.sonoridade), lO = mediana(mO.sonoridade), lP = mediana(prompts);
  double lMin = std::min({lD, lO, lP}), lMax = std::max({lD, lO, lP});
  t.push_back({"loudness, RMS of the audible part (dBFS)", fmt("%.1f", lE), fmt("%.1f", lD) + veredito(lMax - lMin <= 3),
               fmt("%.1f", lO) + veredito(lMax - lMin <= 3), fmt("prompts RZ*.wav %.1f; voices and prompts within 3 dB", lP)});
  t.push_back({"DC offset of the diphone units (LSB): largest; units > 1", "-",
               fmt("%.2f", d.maiorDc) + "; " + ocl(d.acimaDe1, d.unidadesVistas) + veredito(d.acimaDe1 == 0), "-", "diphone: none > 1"});
  imprimir(t);
  std::printf("\nOrvia segment times: the lines' durations x %.1f add up to %.2f s, the WAVs last %.2f s (at most %.0f ms apart in a sentence)\n",
              ORVIA_FATOR_DURACAO, phoTotal, wavTotal, piorDiferenca * 1000);
  std::printf("speed 5 in the wave player:%s%s\n", d.rapido[5] ? " the fast rate (unit voicing / 1.5)" : " normal rate",
              d.cortaPeriodos[5] ? ", every other pitch period dropped (unit voicing / 2)" : "");
  if (detalhe) {
    std::printf("\nper sentence: audible length (s), silences, F0 range / end against the median / final rise (st)\n");
    auto fr = [](const PorFrase &p) {
      char b[96];
      if (p.entonacao.valida)
        std::snprintf(b, sizeof b, "%5.2f %2d %4.1f/%+5.1f/%4.1f", p.comprimento, p.silencios, p.entonacao.faixa,
                      p.entonacao.final, p.entonacao.subida);
      else
        std::snprintf(b, sizeof b, "%5.2f %2d    (no pitch)    ", p.comprimento, p.silencios);
      return std::string(b);
    };
    std::printf("%3s  %-28s  %-28s  %-28s  %s\n", "", "eSpeak NG", "diphone", "Orvia", "sentence");
    for (size_t i = 0; i < frases.size(); ++i)
      std::printf("%3zu  %-28s  %-28s  %-28s  %s\n", i + 1, fr(mE.frases[i]).c_str(), fr(D.frases[i]).c_str(),
                  fr(mO.frases[i]).c_str(), frases[i].utf8.c_str());
    std::printf("\njoins with a step >= 16 LSB:");
    for (const std::string &p : u3.piores) std::printf(" %s;", p.c_str());
    std::printf("\nunits voiced under 25 ms at speed 5:");
    for (const std::string &c : u5.curtas) std::printf(" %s", c.c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) { return runGuarded("qualidade_som", [&] { return run(argc, argv); }); }
