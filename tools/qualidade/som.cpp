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
#include <atomic>
#include <mutex>
#include <thread>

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
// The speed whose captures and laid units feed the main diphone figures: renderDifone keeps the
// captured sentences only at this speed, measures the database's units there, and keeps laid units
// at this speed and at 5.
constexpr int VELOCIDADE_PADRAO = 3;
// Sample rate used for the 8-bit units: laid bytes become signals at this rate and byte counts
// become milliseconds, e.g. 11025 / 100 gives 110 samples for 10 ms after truncation.
constexpr double TAXA_DIFONE = 11025;

// std::exit runs the atexit handlers, so once run has registered limpar, every failure also
// removes the temporary folder.
[[noreturn]] void falhar(const std::string &porque) {
  std::fprintf(stderr, "qualidade_som: %s\n", porque.c_str());
  std::exit(1);
}

// Stays empty until run has made the folder; limpar checks this, so an early exit removes nothing.
fs::path pastaTemporaria;
void limpar() {
  std::error_code ec;
  if (!pastaTemporaria.empty()) fs::remove_all(pastaTemporaria, ec);
}

// Formats a single double with the printf pattern given; snprintf truncates anything past 63
// characters.
std::string fmt(const char *f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// A question that opens with a question word asks for information and
// falls like a statement; the others ask yes or no and rise.
enum class Tipo { Afirmacao, Pergunta, PerguntaAberta, SemSinal };

struct Frase {
  std::string utf8;
  Tipo tipo = Tipo::Afirmacao;
  // Whitespace-separated tokens holding at least one ASCII letter or digit or a non-ASCII byte, so
  // a lone "-" is not counted.
  int palavras = 0;
  // 0 for the corpus drawn from fortunes, 1 for the fixed list; it picks the Resultado and the
  // per-table columns of Difone's byte totals.
  int tabela = 0;
};

// Lowercases byte by byte, so the bytes of UTF-8 sequences go through tolower one at a time; the
// lists below are written in lowercase to match.
std::string minusculas(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Question words, possibly after a preposition ("De onde", "Com quem"), and
// the tags that turn a question-word question back into one that rises
// ("Onde fica, n\xc3\xa9?"). Written apart from the voice's own lists, so that
// the measure does not borrow the rule it checks.
bool abreComPalavraInterrogativa(const std::string &frase) {
  // Matched as literal prefixes after each preposition, so two-word entries such as "por que" need
  // exactly one space between the words.
  static const char *const palavras[] = {"que",    "qu\xc3\xaa", "quem",    "qual",    "quais",  "quando",
                                         "onde",   "aonde",      "donde",   "como",    "por que", "porque",
                                         "quanto", "quanta",     "quantos", "quantas", "o que",  "do que",
                                         "no que", "ao que",     "pelo que", "cad\xc3\xaa"};
  // The empty entry comes first so that a question word opening the sentence directly is also
  // tried.
  static const char *const preposicoes[] = {"", "a ", "de ", "em ", "com ", "para ", "pra ", "por ", "at\xc3\xa9 ", "desde "};
  std::string f = minusculas(frase);
  for (const char *pre : preposicoes) {
    // compare with the prefix's own length tests that the lowercased sentence starts with it; the
    // empty prefix always passes.
    if (f.compare(0, std::strlen(pre), pre) != 0) continue;
    for (const char *p : palavras) {
      size_t n = std::strlen(pre) + std::strlen(p);
      // The word must be followed by a byte that is neither an ASCII letter or digit nor part of a
      // UTF-8 sequence: "Onde fica?" matches at "onde" with f[4] a space, while "Quero ir?" fails
      // on the 'r' after "que". A sentence that is only the word does not match.
      if (f.compare(std::strlen(pre), std::strlen(p), p) == 0 && f.size() > n &&
          !std::isalnum(static_cast<unsigned char>(f[n])) && !(f[n] & 0x80))
        return true;
    }
  }
  return false;
}
// Compared with the lowercased end of the sentence, comma and question mark included, so "Onde
// fica, né?" counts as tagged and is classed as a yes/no question.
bool terminaEmEtiqueta(const std::string &frase) {
  static const char *const etiquetas[] = {", n\xc3\xa9?",    ", n\xc3\xa3o?",   ", n\xc3\xa3o \xc3\xa9?", ", certo?",
                                          ", verdade?", ", hein?", ", t\xc3\xa1?",     ", viu?"};
  std::string f = minusculas(frase);
  for (const char *e : etiquetas)
    if (f.ends_with(e)) return true;
  return false;
}

// Sentences one a line (UTF-8): "." a statement, "?" a question, no final
// sign a statement without punctuation; blank lines and "#" lines skipped.
std::vector<Frase> frasesDe(std::istream &in, size_t maximo, int tabela) {
  std::vector<Frase> v;
  // Stops once maximo sentences are kept; skipped blank and "#" lines do not count toward the
  // limit.
  for (std::string l; std::getline(in, l) && v.size() < maximo;) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    Frase fr;
    fr.utf8 = l;
    fr.tabela = tabela;
    // Any last character other than '.' or '?' (for example '!') gives SemSinal. "De onde vem?"
    // gives PerguntaAberta; "Onde fica, né?" and "Vamos?" give Pergunta.
    fr.tipo = l.back() == '.' ? Tipo::Afirmacao : l.back() != '?' ? Tipo::SemSinal
              : abreComPalavraInterrogativa(l) && !terminaEmEtiqueta(l) ? Tipo::PerguntaAberta
                                                                        : Tipo::Pergunta;
    std::istringstream ws(l);
    for (std::string w; ws >> w;)
      fr.palavras += std::any_of(w.begin(), w.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80); });
    v.push_back(fr);
  }
  return v;
}

std::vector<Frase> lerFrases(const fs::path &arquivo, size_t maximo, int tabela) {
  std::ifstream f(arquivo, std::ios::binary);
  // A list that cannot be opened or yields no sentence ends the program with status 1.
  if (!f) falhar("cannot read the sentence list " + arquivo.string());
  std::vector<Frase> v = frasesDe(f, maximo, tabela);
  if (v.empty()) falhar("no sentences in " + arquivo.string());
  return v;
}

std::string rodar(const std::string &cmd, int &status);
std::string aspas(const std::string &s);

// The large corpus, drawn from the installed fortunes by the script's fixed
// rule; pares > 0 keeps that many statement-question pairs, evenly spaced.
std::vector<Frase> frasesDoCorpus(const fs::path &script, const fs::path &pasta, size_t pares, std::string &regra) {
  int status = 0;
  // The script's stderr is merged into the captured output so that a failure message can be
  // reported with the status.
  std::string saida = rodar("sh " + aspas(script.string()) + " " + aspas(pasta.string()) + " 2>&1", status);
  if (status != 0) falhar("the corpus cannot be drawn from " + pasta.string() + ": " + saida);
  std::istringstream in(saida);
  // The first output line is the selection rule, used in the corpus table's title; the sentences
  // follow it.
  std::getline(in, regra);
  if (regra.rfind("# ", 0) == 0) regra.erase(0, 2);
  // All drawn sentences get tabela 0; they are taken as alternating statement and question, pair k
  // at positions 2k and 2k+1.
  std::vector<Frase> todas = frasesDe(in, SIZE_MAX, 0);
  if (todas.size() < 2) falhar("no sentences drawn from " + pasta.string());
  // An odd last sentence belongs to no pair; it is kept only when every sentence is returned
  // below.
  size_t total = todas.size() / 2;
  if (pares == 0 || pares >= total) return todas;
  std::vector<Frase> v;
  for (size_t k = 0; k < pares; ++k) {
    // Pairs evenly spaced over the corpus: with 100 pairs and pares 3, i is 0, 33 and 66, keeping
    // sentences 0-1, 66-67 and 132-133.
    size_t i = k * total / pares;
    v.push_back(todas[2 * i]);
    v.push_back(todas[2 * i + 1]);
  }
  return v;
}

// One rendered sentence and, when known, its segments.
struct Segmento {
  std::string fone;
  // Half-open range [de, ate) in samples of the rendered signal.
  size_t de = 0, ate = 0;  // samples
  int tonico = -1;         // 1 stressed, 0 unstressed, -1 unknown
};

struct Render {
  Sinal sinal;
  std::vector<Segmento> segs;
  // Samples at either end of the output range, counted by each renderer on its own terms.
  size_t noLimite = 0;  // clipped samples
};

// ---------------------------------------------------------------- eSpeak NG

struct EspeakColeta {
  // Filled only by aoSintetizar and reset by renderEspeak before each sentence; since it is one
  // global, eSpeak renders must not overlap, which run enforces with a mutex.
  std::vector<float> amostras;
  // Each phoneme event's name and the sample at which it starts; segments are cut between
  // consecutive starts.
  std::vector<std::pair<std::string, size_t>> fones;  // name, first sample
} coleta;

// Converts each 16-bit sample to a float in [-1, 1) and records phoneme events until the list
// terminator; wav can be null on a call that carries only events. Returning 0 lets synthesis go
// on.
int aoSintetizar(short *wav, int n, espeak_EVENT *e) {
  for (int i = 0; wav && i < n; ++i) coleta.amostras.push_back(wav[i] / 32768.0f);
  for (; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
    if (e->type == espeakEVENT_PHONEME) {
      // The name is copied from the event's 8-byte field into a 9-byte buffer whose last byte
      // stays zero, so an 8-byte name still ends.
      char nome[9] = {};
      std::memcpy(nome, e->id.string, 8);
      coleta.fones.emplace_back(nome, static_cast<size_t>(e->sample));
    }
  return 0;
}

// Only the first character of the eSpeak phoneme name is tested, so names with further characters
// after a vowel letter count as vowels.
bool vogalEspeak(const std::string &f) { return !f.empty() && std::strchr("aAeEiIoOuU&@", f[0]); }
// Whole names are matched against this set, unlike vogalEspeak.
bool vogalOrvia(const std::string &f) {
  static const std::set<std::string> v = {"a", "e", "ee", "i", "o", "oo", "u", "@", "an", "en", "in", "on", "un"};
  return v.count(f) != 0;
}

// Replaced by espeak_Initialize's return value, the output sample rate in Hz.
int taxaEspeak = 22050;

void iniciarEspeak() {
  // Synchronous output delivers all audio and events through the callback during espeak_Synth and
  // espeak_Synchronize; the phoneme-events flag is needed for espeakEVENT_PHONEME to be sent.
  taxaEspeak = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
  if (taxaEspeak <= 0) falhar("espeak-ng cannot start (is espeak-ng-data installed?)");
  if (espeak_SetVoiceByName("pt-br") != EE_OK) falhar("espeak-ng has no pt-br voice");
  espeak_SetSynthCallback(aoSintetizar);
}

Render renderEspeak(const Frase &f) {
  coleta = {};
  // The size passed includes the terminating zero byte of the string.
  if (espeak_Synth(f.utf8.c_str(), f.utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) !=
          EE_OK ||
      espeak_Synchronize() != EE_OK)
    falhar("espeak-ng failed on: " + f.utf8);
  Render r;
  r.sinal.taxa = taxaEspeak;
  r.sinal.x = std::move(coleta.amostras);
  // Clipping is counted at the two extremes of 16-bit audio: -32768 maps to -1.0 and 32767 to
  // 32767/32768.
  for (float x : r.sinal.x) r.noLimite += x <= -1.0f || x >= 32767 / 32768.0f;
  for (size_t i = 0; i < coleta.fones.size(); ++i) {
    Segmento s;
    s.fone = coleta.fones[i].first;
    s.de = coleta.fones[i].second;
    // Each phoneme ends where the next starts and the last at the end of the signal; events at the
    // same sample give zero-length segments, dropped on the next line.
    s.ate = i + 1 < coleta.fones.size() ? coleta.fones[i + 1].second : r.sinal.x.size();
    if (s.ate > s.de) r.segs.push_back(s);
  }
  // Stress from the phoneme string, when its phonemes are the events'.
  std::vector<std::string> nomes;
  const void *p = f.utf8.c_str();
  // espeak_TextToPhonemes advances p clause by clause and sets it to null after the last, so the
  // loop gathers the whole sentence; the mode value puts a space between phonemes, so splitting on
  // whitespace gives one name per phoneme.
  while (p) {
    const char *t = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, ' ' << 8);
    std::istringstream in(t ? t : "");
    for (std::string w; in >> w;) nomes.push_back(w);
  }
  std::vector<Segmento *> fala;
  // Segments whose names start with '_' are pauses with no counterpart in the phoneme string, so
  // only the rest are lined up with the names.
  for (Segmento &s : r.segs)
    if (s.fone[0] != '_') fala.push_back(&s);
  // Stress is assigned only when both lists have the same length; otherwise every tonico stays -1.
  if (fala.size() == nomes.size()) {
    bool iguais = true;
    for (size_t i = 0; i < fala.size() && iguais; ++i) {
      std::string n = nomes[i];
      int tonico = 0;
      while (!n.empty() && (n[0] == '\'' || n[0] == ',')) tonico |= n[0] == '\'', n.erase(0, 1);
      iguais = n == fala[i]->fone;
      if (vogalEspeak(n)) fala[i]->tonico = tonico;
    }
    // One mismatching name means the two lists may be out of step, so every stress read from this
    // sentence is discarded.
    if (!iguais)
      for (Segmento *s : fala) s->tonico = -1;
  }
  return r;
}

// ---------------------------------------------------------------- Orvia

std::string aspas(const std::string &s) {
  // Quotes for sh: each ' inside becomes '\'' so the word it's becomes 'it'\''s' and reaches the
  // command as one argument.
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// Returns the command's stdout; status is pclose's wait status, nonzero on any failure, and only a
// popen failure ends the program here.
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
  // The sentence index in the file name keeps parallel renders from writing the same WAV.
  fs::path wav = pastaTemporaria / ("orvia" + std::to_string(indice) + ".wav");
  std::string base = "KALEVO_SYSDIR=" + aspas(ambiente.etc.string()) + " KALEVO_DISPLAY=headless " +
                     aspas(ambiente.kalevoFala.string()) + " -v orvia ";
  int status = 0;
  // The voice runs twice per sentence: once writing the WAV (stderr kept for the error message)
  // and once with --stages for the phonemes and segment lines.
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
  // Points at the list the following lines go to; a "# " header other than the two known ones
  // stops collecting until the next header.
  std::vector<std::string> *atual = nullptr;
  std::istringstream in(etapas);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("# ", 0) == 0) {
      atual = l == "# fonemas" ? &fonemas : l == "# linhas MBROLA" ? &linhas : nullptr;
      continue;
    }
    // Blank lines and lines starting with ';' are not counted, so the two lists can correspond one
    // for one.
    if (atual && !l.empty() && l[0] != ';') atual->push_back(l);
  }
  const std::string tonica = ">", fronteira = "\xc2\xa8";  // as kalevo-fala writes them, UTF-8
  // Running time in milliseconds of the scaled durations; each segment starts where the last one
  // ended.
  double t = 0;
  for (size_t i = 0; i < linhas.size(); ++i) {
    std::istringstream li(linhas[i]);
    std::string nome;
    double ms = 0;
    // Lines without a name and a number are skipped and add no time.
    if (!(li >> nome >> ms)) continue;
    Segmento s;
    s.fone = nome;
    // Milliseconds to samples: at t = 100 ms and 22050 Hz the segment starts at sample 2205.
    s.de = static_cast<size_t>(t * r.sinal.taxa / 1000);
    // A line of 50 ms advances the time by 40 ms with the factor 0.8.
    t += ms * ORVIA_FATOR_DURACAO;
    s.ate = static_cast<size_t>(t * r.sinal.taxa / 1000);
    // Stress is read only when both lists have the same length and the segment is a vowel.
    if (linhas.size() == fonemas.size() && vogalOrvia(nome)) {
      std::string fo = fonemas[i];
      bool marcado = false;
      // Strips any mix of stress and boundary prefixes, repeating until neither is at the front:
      // "¨>a" gives "a", marked stressed.
      for (bool mudou = true; mudou;) {
        mudou = false;
        if (fo.rfind(tonica, 0) == 0) fo.erase(0, tonica.size()), marcado = mudou = true;
        if (fo.rfind(fronteira, 0) == 0) fo.erase(0, fronteira.size()), mudou = true;
      }
      // The stress is kept only if what remains is the segment's name; otherwise it stays -1.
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

// The voiced time of a unit tracked on it alone, between silences: in a
// stream the tracker's 25 ms window straddles the join to the next unit
// (another recording, another phase) and finds no period there.
double vozPropria(const uint8_t *a, size_t n) {
  // 3 × 11025 / 100 gives a 330-sample margin, about 30 ms, of value 128 (the 8-bit zero) on each
  // side of the unit.
  const size_t margem = static_cast<size_t>(3 * TAXA_DIFONE / 100);
  std::vector<uint8_t> so(2 * margem + n, 128);
  std::copy(a, a + n, so.begin() + static_cast<long>(margem));
  int vozeados = 0;
  for (const QuadroF0 &q : rastrearF0(sinalDe8Bits(so, TAXA_DIFONE))) {
    double centro = q.t * TAXA_DIFONE;
    // Only frames whose centre falls inside the unit itself count, not those centred in the
    // padding.
    vozeados += q.vozeado && centro >= margem && centro < margem + n;
  }
  // Each voiced frame counts as 10 ms of voicing.
  return vozeados * 10.0;
}

// What the concatenation lays while a sentence is spoken.
struct Assentamento {
  std::vector<Pedaco> *pedacos = nullptr;
  // Point into Difone's per-speed, per-table totals; set by renderDifone for the sentence being
  // spoken.
  double *bytesAssentados = nullptr, *bytesGravados = nullptr;  // of the database's units
} assentamento;

// Keeps every laid stretch when pedacos is set; bytes are added up only for names starting with
// '$' that the index knows, the laid count against the unit's recorded length.
void aoAssentar(std::string_view nome, const unsigned char *a, size_t n) {
  if (assentamento.pedacos) assentamento.pedacos->push_back({std::string(nome), std::vector<uint8_t>(a, a + n)});
  if (assentamento.bytesAssentados && nome.size() > 1 && nome[0] == '$')
    if (const DiphoneIndexRecord *rec = FindDiphone(std::string(nome))) {
      *assentamento.bytesAssentados += static_cast<double>(n);
      *assentamento.bytesGravados += rec->length;
    }
}

struct Difone {
  // At VELOCIDADE 3 the captured sentences; at 3 and 5 the laid units.
  std::vector<Render> capturas;
  std::vector<std::vector<Pedaco>> unidades3, unidades5;
  // Per speed (index 1..5): each sentence's audible length (s), and per
  // table the bytes laid of the database's units against their length.
  std::vector<double> comprimentos[6];
  // Indexed [speed][tabela]; speed 0 is left unused.
  double assentados[6][2] = {}, gravados[6][2] = {};
  bool rapido[6] = {}, cortaPeriodos[6] = {};
  // DC offsets of the database's units, LSB.
  double maiorDc = 0;
  int acimaDe1 = 0, unidadesVistas = 0;
  // Each unit's voiced time as recorded, whole (ms).
  std::map<std::string, double> vozInteira;
};

uint64_t tamanhoArquivo(const fs::path &p) {
  struct stat st;
  // A file that cannot be stat'ed counts as 0 bytes.
  return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Reads each line's name up to the first tab; units that the index lacks, that have no samples or
// whose read gives none are skipped and not counted as seen.
void medirBanco(Difone &d, const fs::path &listaUnidades) {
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
    // The 8-bit units are centred on 128, so the offset is the mean's distance from it: a mean of
    // 129.5 gives 1.5, counted above 1.
    double dc = std::fabs(soma / static_cast<double>(n) - 128);
    ++d.unidadesVistas;
    d.maiorDc = std::max(d.maiorDc, dc);
    d.acimaDe1 += dc > 1;
    d.vozInteira[nome] = vozPropria(buf.data(), n);
  }
}

// The captured bytes [de, ate) of the capture file (16-bit mono).
Sinal trechoDaCaptura(const fs::path &captura, uint64_t de, uint64_t ate, const WavFormat &formato) {
  // The first sentence starts right after the file's header, so its header bytes are not read as
  // samples; ate is raised to de so the size is never negative.
  de = std::max<uint64_t>(de, WAV_HEADER_BYTES);
  ate = std::max<uint64_t>(ate, de);
  WavContents parte;
  parte.format = formato;
  parte.data.resize(ate - de);
  std::ifstream f(captura, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(de));
  // The exact byte count must be read; a shorter file ends the program.
  if (!f.read(reinterpret_cast<char *>(parte.data.data()), static_cast<std::streamsize>(parte.data.size())))
    falhar("the diphone capture is shorter than what was played");
  return sinalDe(parte);
}

// For each speed 1 to 5: loads its settings, checks that the engine starts (to report why it does
// not), starts speech, then speaks every sentence and waits for it, cutting each sentence's audio
// from the capture file's growth.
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
  // With wanted false, no speech server is used, so the sentences go through the in-process engine
  // and the capture.
  setServerOverrides(semServidor);
  SetLaidUnitListener(aoAssentar);
  // The pauses after signs are heard as silence: the capture holds them.
  setPausesPlayed(true);

  // rate stays 0 until the first sentence has been written, when the capture's header is read
  // once.
  WavFormat formato{};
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
    // Read after speech has started at this speed; fator5 and the heard-sound row depend on them.
    d.rapido[v] = waveFastRate();
    d.cortaPeriodos[v] = wavePeriodCut();
    // The database is measured once, at the default speed.
    if (v == VELOCIDADE_PADRAO) medirBanco(d, KALEVO_UNIDADES);
    for (const Frase &f : frases) {
      std::vector<Pedaco> pedacos;
      // Units are collected only at speeds 3 and 5, but laid and recorded bytes are added at every
      // speed into the current speed and table.
      assentamento = {v == VELOCIDADE_PADRAO || v == 5 ? &pedacos : nullptr, &d.assentados[v][f.tabela],
                      &d.gravados[v][f.tabela]};
      // The sentence's audio is the bytes the capture file gains between here and the end of
      // speaking.
      uint64_t antes = tamanhoArquivo(captura);
      speakText(utf8ToCp1252(f.utf8));
      while (speechBusy()) waitMessage();
      // Cleared so that no later callback writes into pedacos after it goes out of scope.
      assentamento = {};
      if (waveCaptureFailed()) falhar("the capture of the diphone voice failed");
      if (formato.rate == 0) {
        WavContents cabecalho;
        std::string e;
        if (!readWavFile(captura.string(), cabecalho, e)) falhar("the diphone voice's capture: " + e);
        formato = cabecalho.format;
      }
      Render r;
      r.sinal = trechoDaCaptura(captura, antes, tamanhoArquivo(captura), formato);
      Trecho t = trechoAudivel(r.sinal);
      d.comprimentos[v].push_back(static_cast<double>(t.ate - t.de) / r.sinal.taxa);
      if (v == VELOCIDADE_PADRAO) {
        // Clipping is counted on the 8-bit units themselves.
        for (const Pedaco &p : pedacos)
          for (uint8_t b : p.amostras) r.noLimite += b == 0 || b == 255;
        d.capturas.push_back(std::move(r));
        d.unidades3.push_back(std::move(pedacos));
      } else if (v == 5) {
        d.unidades5.push_back(std::move(pedacos));
      }
    }
    // Speech is ended before the next speed's settings are loaded.
    endSpeech();
  }
  setPausesPlayed(false);
  SetLaidUnitListener(nullptr);
  return d;
}

// The units of a sentence as one 8-bit signal with each unit's place.
struct Fluxo {
  std::vector<uint8_t> bytes;
  std::vector<Segmento> unidades;  // fone = the index name
};

// Lays the pieces end to end; segment ranges are byte offsets, which are sample indices in the
// 8-bit signal.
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
  // True when some vowel letter follows the '$': "$SA" is true, "$S" false.
  return nome.size() > 1 && nome[0] == '$' && nome.find_first_of("AEIOU", 1) != std::string::npos;
}
bool comecaEmVogal(const std::string &nome) {
  return nome.size() > 1 && nome[0] == '$' && std::strchr("AEIOU", nome[1]);
}
bool terminaEmVogal(const std::string &nome) {
  // A unit with a vowel ends in one when its last character is a vowel, W, Y or ', or its name
  // ends in CIRC or TIL, e.g. "$PACIRC".
  if (!temVogal(nome)) return false;
  char c = nome.back();
  return std::strchr("AEIOUWY'", c) || nome.ends_with("CIRC") || nome.ends_with("TIL");
}

// ---------------------------------------------------------------- measures

// One sentence's figures, for --detalhe.
struct PorFrase {
  double comprimento = 0;  // s
  int silencios = 0;
  // Copied from entonacao for the per-sentence listing, printed only when valid.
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
  // Statement and open-question ends are stored negated, so a positive value means the end lies
  // below the sentence's median.
  std::vector<double> faixas, finaisPonto, finaisSemSinal, finaisAbertas;
  int perguntas = 0, perguntasSobem = 0;
  // Each /s/ and /z/: its loudest 30 ms under the median of the loudest
  // 30 ms of the sentence's vowels (dB).
  std::vector<double> sAbaixo, zAbaixo;
  // The earlier measure: RMS of the whole s segments and of the vowels.
  std::vector<double> niveisS, niveisVogais;
  size_t noLimite = 0;
  std::vector<double> sonoridade;  // per sentence, dBFS
  int palavras = 0;
  bool detalhe = false;  // print each stop that fails
};

template <class T>
void juntar(std::vector<T> &a, const std::vector<T> &b) {
  a.insert(a.end(), b.begin(), b.end());
}

// Appends lists and adds counts; called in sentence order, so frases keeps one entry per sentence
// in that order. detalhe is not carried over.
void somar(Medidas &m, const Medidas &p) {
  juntar(m.frases, p.frases);
  m.comprimento += p.comprimento;
  m.silencios.contagem += p.silencios.contagem;
  m.silencios.segundos += p.silencios.segundos;
  m.silencios.digitais += p.silencios.digitais;
  m.silencios.segundosDigitais += p.silencios.segundosDigitais;
  juntar(m.vozVogais, p.vozVogais);
  juntar(m.durTonicas, p.durTonicas);
  juntar(m.durAtonas, p.durAtonas);
  m.oclusivas += p.oclusivas, m.comFechamento += p.comFechamento, m.falsoTom += p.falsoTom;
  juntar(m.faixas, p.faixas);
  juntar(m.finaisPonto, p.finaisPonto);
  juntar(m.finaisSemSinal, p.finaisSemSinal);
  juntar(m.finaisAbertas, p.finaisAbertas);
  m.perguntas += p.perguntas, m.perguntasSobem += p.perguntasSobem;
  juntar(m.sAbaixo, p.sAbaixo);
  juntar(m.zAbaixo, p.zAbaixo);
  juntar(m.niveisS, p.niveisS);
  juntar(m.niveisVogais, p.niveisVogais);
  m.noLimite += p.noLimite;
  juntar(m.sonoridade, p.sonoridade);
  m.palavras += p.palavras;
}

bool oclusivaSurda(const std::string &f) { return f == "p" || f == "t" || f == "k"; }

// The level of the loudest 30 ms (in 5 ms steps) of [de, ate); the whole
// stretch when it is shorter.
double maisAlto30ms(const Sinal &s, size_t de, size_t ate) {
  // At 22050 Hz the window is 661 samples and the step 110, both truncated.
  const size_t janela = static_cast<size_t>(s.taxa * 0.03), passo = static_cast<size_t>(s.taxa * 0.005);
  ate = std::min(ate, s.x.size());
  // A stretch no longer than one window is measured whole.
  if (ate <= de + janela) return nivelDb(s, de, ate);
  // Floor for the maximum; any measured window above it replaces it.
  double maior = -120;
  for (size_t i = de; i + janela <= ate; i += passo) maior = std::max(maior, nivelDb(s, i, i + janela));
  return maior;
}

// Each sibilant against the median of the vowels of the same sentence.
void sibilantesContraVogais(const std::vector<std::pair<char, double>> &sibilantes, const std::vector<double> &vogais,
                            Medidas &m) {
  // Without a vowel in the sentence there is no reference, so its sibilants are not recorded.
  if (vogais.empty()) return;
  double ref = percentil(vogais, 0.5);
  // Stored as reference minus sibilant: vowels' median -20 dB and an /s/ at -28 dB give 8.
  for (auto [tipo, db] : sibilantes) (tipo == 's' ? m.sAbaixo : m.zAbaixo).push_back(ref - db);
}

// Whole-signal figures are taken for every render; segment figures need both a vowel test and
// segments, so the diphone capture, passed without one, gives only the former.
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
  // Pitch figures need a valid contour; F0 range is recorded only for statements, with or without
  // a final '.'.
  if (e.valida) {
    if (f.tipo == Tipo::Pergunta) {
      ++m.perguntas;
      // A yes/no question counts as rising when the final rise is at least 2 semitones.
      m.perguntasSobem += e.subida >= 2;
    } else if (f.tipo == Tipo::PerguntaAberta) {
      m.finaisAbertas.push_back(-e.final);
    } else {
      m.faixas.push_back(e.faixa);
      (f.tipo == Tipo::Afirmacao ? m.finaisPonto : m.finaisSemSinal).push_back(-e.final);
    }
  }
  if (!vogal || r.segs.empty()) return;
  const double limiar = limiarSilencio(r.sinal);
  // 10 and 20 ms in samples: 220 and 441 at 22050 Hz.
  const size_t q10 = static_cast<size_t>(r.sinal.taxa / 100), q20 = 2 * q10;
  std::vector<std::pair<char, double>> sibilantes;
  std::vector<double> vogais30;
  for (size_t i = 0; i < r.segs.size(); ++i) {
    const Segmento &g = r.segs[i];
    double ms = static_cast<double>(g.ate - g.de) * 1000 / r.sinal.taxa;
    if (vogal(g.fone)) {
      int vozeados = 0;
      // Voiced time of a vowel is the number of voiced frames centred inside it, 10 ms each.
      for (const QuadroF0 &q : f0) {
        size_t centro = static_cast<size_t>(q.t * r.sinal.taxa);
        vozeados += q.vozeado && centro >= g.de && centro < g.ate;
      }
      m.vozVogais.push_back(vozeados * 10.0);
      // Vowels of unknown stress (-1) go into neither duration list.
      if (g.tonico == 1) m.durTonicas.push_back(ms);
      if (g.tonico == 0) m.durAtonas.push_back(ms);
      m.niveisVogais.push_back(nivelDb(r.sinal, g.de, g.ate));
      vogais30.push_back(maisAlto30ms(r.sinal, g.de, g.ate));
    }
    if ((g.fone == "s" || g.fone == "z") && g.ate > g.de) sibilantes.emplace_back(g.fone[0], maisAlto30ms(r.sinal, g.de, g.ate));
    // /s/ of at least 20 ms, measured without its first and last 5 ms.
    if (g.fone == "s" && g.ate - g.de >= q20) m.niveisS.push_back(nivelDb(r.sinal, g.de + q10 / 2, g.ate - q10 / 2));
    // Only p, t, k with a vowel on both sides are checked; the first and last segments are never
    // counted.
    if (oclusivaSurda(g.fone) && i > 0 && i + 1 < r.segs.size() && vogal(r.segs[i - 1].fone) &&
        vogal(r.segs[i + 1].fone)) {
      ++m.oclusivas;
      // The closure may lie at the end of the vowel before the stop's own
      // segment (eSpeak NG times a stop from its burst).
      size_t antes = std::min<size_t>(g.de - r.segs[i - 1].de, 4 * q10);
      // The look-back is at most 40 ms and never reaches before the previous vowel's start.
      bool fechada = fechamentoAntesDaExplosao(r.sinal, g.de - antes, g.de, g.ate, limiar);
      m.comFechamento += fechada;
      if (!fechada && m.detalhe) {
        // The failing stop's 5 ms levels, from the vowel before to the one after.
        std::string linha = "stop " + g.fone + " in \"" + f.utf8 + "\"" +
                            fmt(" at %.3f s (", static_cast<double>(g.de) / r.sinal.taxa) + r.segs[i - 1].fone + g.fone +
                            r.segs[i + 1].fone + fmt(", %.0f ms)", ms) + fmt(", limit %.0f dB:", limiar);
        const size_t q5 = q10 / 2;
        // Prints 5 ms levels from the look-back start to 10 ms past the stop's end, with '|'
        // before the stop's first frame.
        for (size_t a = g.de - antes; a + q5 <= std::min(g.ate + 2 * q5, r.sinal.x.size()); a += q5)
          linha += (a == g.de ? " |" : " ") + fmt("%.0f", nivelDb(r.sinal, a, a + q5));
        std::fprintf(stderr, "%s\n", linha.c_str());
      }
    }
    if (g.fone == "k" || g.fone == "p")
      for (size_t de = g.de; de + q20 <= g.ate; de += q10) m.falsoTom += periodicoEntre(r.sinal, de, 300, 480, limiar);
  }
  sibilantesContraVogais(sibilantes, vogais30, m);
}

// The diphone voice's unit measures, on the laid 8-bit units.
struct MedidasUnidades {
  std::vector<double> vozSilabas;  // ms of voicing in each unit with a vowel, tracked on the unit alone
  std::vector<double> vozSilabasNoFluxo;  // the same tracked in the sentence
  std::vector<double> vozMantida;  // that voicing against the whole unit's as recorded (%)
  int juncoes = 0, juncoes8 = 0, juncoes16 = 0;
  std::vector<double> passos, distJuncao, distDentro;
  std::vector<double> niveisS, niveisVogais;
  Medidas sibilantes;  // sAbaixo, zAbaixo
  int oclusivas = 0, comFechamento = 0, falsoTom = 0;
  std::vector<std::string> piores;  // joins with the largest steps
  std::vector<std::string> curtas;  // units with a vowel voiced under 25 ms
};

void somar(MedidasUnidades &m, const MedidasUnidades &p) {
  juntar(m.vozSilabas, p.vozSilabas);
  juntar(m.vozSilabasNoFluxo, p.vozSilabasNoFluxo);
  juntar(m.vozMantida, p.vozMantida);
  m.juncoes += p.juncoes, m.juncoes8 += p.juncoes8, m.juncoes16 += p.juncoes16;
  juntar(m.passos, p.passos);
  juntar(m.distJuncao, p.distJuncao);
  juntar(m.distDentro, p.distDentro);
  juntar(m.niveisS, p.niveisS);
  juntar(m.niveisVogais, p.niveisVogais);
  somar(m.sibilantes, p.sibilantes);
  m.oclusivas += p.oclusivas, m.comFechamento += p.comFechamento, m.falsoTom += p.falsoTom;
  juntar(m.piores, p.piores);
  juntar(m.curtas, p.curtas);
}

// The fraction of a 10 ms frame's samples where the sign changes.
double cruzamentos(const Sinal &s, size_t de, size_t ate) {
  int n = 0;
  for (size_t i = de + 1; i < ate && i < s.x.size(); ++i) n += (s.x[i] >= 0) != (s.x[i - 1] >= 0);
  return ate > de + 1 ? n / static_cast<double>(ate - de - 1) : 0;
}

// fatorTempo turns the laid units' voiced time into heard time at this speed; juncoes false (speed
// 5) skips stops, false pitch and joins; a null vozInteira skips voicing kept.
void medirUnidades(const std::vector<Pedaco> &pedacos, double fatorTempo, MedidasUnidades &m, bool juncoes,
                   const std::map<std::string, double> *vozInteira) {
  Fluxo fl = fluxoDe(pedacos);
  Sinal s = sinalDe8Bits(fl.bytes, TAXA_DIFONE);
  std::vector<QuadroF0> f0 = rastrearF0(s);
  const double limiar = limiarSilencio(s);
  auto vozeadoEm = [&](size_t amostra) {
    // Sample to frame index: sample 551 (50 ms) gives round(5 - 1.25) = 4; an index past the
    // frames means unvoiced.
    size_t i = static_cast<size_t>(std::lround(static_cast<double>(amostra) / TAXA_DIFONE * 100 - 1.25));
    return i < f0.size() && f0[i].vozeado;
  };
  const size_t q10 = static_cast<size_t>(TAXA_DIFONE / 100);
  const Segmento *anterior = nullptr;
  std::vector<std::pair<char, double>> sibilantes;
  std::vector<double> vogais30;
  for (const Segmento &u : fl.unidades) {
    if (temVogal(u.fone)) {
      // The vowel's level: the unit's voiced frames.
      int n = 0;
      double energia = 0;
      for (size_t a = u.de; a + q10 <= u.ate; a += q10)
        if (vozeadoEm(a + q10 / 2)) ++n, energia += std::pow(10.0, nivelDb(s, a, a + q10) / 10);
      if (n > 0) m.niveisVogais.push_back(10 * std::log10(energia / n));
      double proprios = vozPropria(fl.bytes.data() + u.de, u.ate - u.de);
      m.vozSilabas.push_back(proprios * fatorTempo);
      m.vozSilabasNoFluxo.push_back(n * 10.0 * fatorTempo);
      // The threshold applies to the scaled time; the listing shows the unscaled voiced ms and the
      // unit's length.
      if (proprios * fatorTempo < 25)
        m.curtas.push_back(u.fone + " (" + fmt("%.0f", proprios) + " of " +
                           std::to_string((u.ate - u.de) * 1000 / TAXA_DIFONE) + " ms voiced)");
      if (vozInteira) {
        auto it = vozInteira->find(u.fone);
        // Capped at 100 %, and only for units whose whole recording has some voicing.
        if (it != vozInteira->end() && it->second > 0) m.vozMantida.push_back(100 * std::min(1.0, proprios / it->second));
      }
      // The vowel is the loudest part of a unit that holds one.
      vogais30.push_back(maisAlto30ms(s, u.de, u.ate));
    }
    // A sibilant unit, or the sibilant that opens a syllable unit: up to
    // the first frame that crosses zero as seldom as a vowel does.
    if (u.fone.size() > 1 && (u.fone[1] == 'S' || u.fone[1] == 'Z')) {
      // A bare "$S" or "$Z" is measured whole; a longer name ends at the first 10 ms frame, from
      // the second on, with under 20 % sign changes.
      size_t fim = u.ate;
      if (u.fone.size() > 2)
        for (size_t a = u.de + q10; a + q10 <= u.ate; a += q10)
          if (cruzamentos(s, a, a + q10) < 0.2) {
            fim = a;
            break;
          }
      sibilantes.emplace_back(u.fone[1] == 'S' ? 's' : 'z', maisAlto30ms(s, u.de, fim));
    }
    if (u.fone == "$S") m.niveisS.push_back(nivelDb(s, u.de, u.ate));
    // A p, t or k syllable unit laid directly after a unit ending in a vowel.
    if (juncoes && u.fone.size() > 1 && std::strchr("PTK", u.fone[1]) && temVogal(u.fone) && anterior &&
        terminaEmVogal(anterior->fone) && anterior->ate == u.de) {
      ++m.oclusivas;
      size_t antes = std::min<size_t>(u.de - anterior->de, 4 * q10);
      // The burst is looked for in at most the unit's first 50 ms.
      m.comFechamento += fechamentoAntesDaExplosao(s, u.de - antes, u.de, std::min(u.ate, u.de + 5 * q10), limiar);
    }
    if (juncoes && u.fone.size() > 1 && (u.fone[1] == 'K' || u.fone[1] == 'P'))
      for (size_t a = u.de; a + 2 * q10 <= u.ate && !vozeadoEm(a + q10); a += q10)
        m.falsoTom += periodicoEntre(s, a, 300, 480, limiar);
    // Only joins between adjacent units where a vowel ends one and starts the next.
    if (juncoes && anterior && anterior->ate == u.de && terminaEmVogal(anterior->fone) && comecaEmVogal(u.fone)) {
      std::vector<uint8_t> a(fl.bytes.begin() + static_cast<long>(anterior->de), fl.bytes.begin() + static_cast<long>(anterior->ate));
      std::vector<uint8_t> b(fl.bytes.begin() + static_cast<long>(u.de), fl.bytes.begin() + static_cast<long>(u.ate));
      int passo = passoNaJuncao(a, b);
      ++m.juncoes;
      m.juncoes8 += passo >= 8;
      m.juncoes16 += passo >= 16;
      m.passos.push_back(passo);
      // Listed as "previous+unit step" for the detail output.
      if (passo >= 16) m.piores.push_back(anterior->fone + "+" + u.fone + " " + std::to_string(passo));
      double dj = distanciaEspectral(s, u.de, u.de);
      if (dj > 0) m.distJuncao.push_back(dj);
    }
    // Inside a unit: two windows meeting at its middle.
    if (juncoes && temVogal(u.fone) && u.ate - u.de >= 600) {
      double dd = distanciaEspectral(s, (u.de + u.ate) / 2, (u.de + u.ate) / 2);
      if (dd > 0) m.distDentro.push_back(dd);
    }
    // A piece without a name breaks adjacency for the next unit.
    if (!u.fone.empty()) anterior = &u;
    else anterior = nullptr;
  }
  sibilantesContraVogais(sibilantes, vogais30, m.sibilantes);
}

// ---------------------------------------------------------------- table

std::string veredito(bool ok) { return ok ? " PASS" : " FAIL"; }
double mediana(const std::vector<double> &v) { return percentil(v, 0.5); }
double media(const std::vector<double> &v) {
  double s = 0;
  for (double x : v) s += x;
  // An empty list averages to 0.
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

struct Linha {
  std::string medida, espeak, difone, orvia, objetivo;
};

void imprimir(const std::vector<Linha> &linhas) {
  auto largura = [](const std::string &s) {
    size_t n = 0;
    // Width in code points: UTF-8 continuation bytes (10xxxxxx) are not counted, so accented
    // labels line up.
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
  // Pads to the column's width plus two spaces; the goal column is printed last, unpadded.
  auto celula = [&](const std::string &s, size_t n) { return s + std::string(n - largura(s) + 2, ' '); };
  for (const Linha &l : linhas)
    std::printf("%s%s%s%s%s\n", celula(l.medida, w[0]).c_str(), celula(l.espeak, w[1]).c_str(),
                celula(l.difone, w[2]).c_str(), celula(l.orvia, w[3]).c_str(), l.objetivo.c_str());
}

// One table's figures: the large corpus or the fixed list.
struct Resultado {
  std::string titulo;
  std::vector<size_t> indices;  // into the sentences
  Medidas mE, mO, mD;           // the diphone voice at VELOCIDADE 3
  MedidasUnidades u3, u5;
  double wpmLento = 0, wpmRapido = 0;
  double comprimentoD[6] = {}, assentados[6] = {}, gravados[6] = {};
  double phoTotal = 0, wavTotal = 0, piorDiferenca = 0;
};

// Runs f(0) .. f(n - 1) on the given number of threads.
template <class F>
void paraCada(size_t n, int trabalhos, F &&f) {
  // Each index is taken once by a single thread; f must tolerate being called concurrently for
  // different indices.
  std::atomic<size_t> proxima{0};
  auto laco = [&] {
    for (size_t i; (i = proxima++) < n;) f(i);
  };
  std::vector<std::thread> outros;
  // The calling thread works too, so trabalhos 1 starts no thread.
  for (int k = 1; k < trabalhos; ++k) outros.emplace_back(laco);
  laco();
  for (std::thread &t : outros) t.join();
}

// ritmoCorpus: eSpeak NG's words a minute on the large corpus when this is
// another table (0 for the corpus itself, or when it was not drawn).
void imprimirTabela(const Resultado &R, const std::vector<Frase> &frases, const Difone &d, double lP, bool detalhe,
                    double ritmoCorpus) {
  const Medidas &mE = R.mE, &mO = R.mO, &D = R.mD;
  const MedidasUnidades &u3 = R.u3, &u5 = R.u5;
  int n[4] = {};
  // Counts by the enum's order: statements, yes/no questions, question-word questions, no final
  // sign.
  for (size_t i : R.indices) ++n[static_cast<int>(frases[i].tipo)];
  std::printf("%s: %zu sentences (%d statements, %d yes/no questions, %d opening with a question word, %d without a final sign), %d words\n\n",
              R.titulo.c_str(), R.indices.size(), n[0], n[1], n[2], n[3], mE.palavras);
  std::vector<Linha> t;
  t.push_back({"measure", "eSpeak NG", "diphone", "Orvia", "goal"});
  t.push_back({"-------", "---------", "-------", "-----", "----"});
  if (mE.comprimento <= 0) falhar("eSpeak NG said nothing audible for the sentences");
  // Lengths relative to eSpeak NG's on the same sentences; zero was excluded just above.
  double relD = D.comprimento / mE.comprimento, relO = mO.comprimento / mE.comprimento;
  t.push_back({"spoken length / eSpeak NG's", fmt("1.00 (%.1f s)", mE.comprimento),
               fmt("%.2f", relD) + veredito(relD >= 1.0 && relD <= 1.2), fmt("%.2f", relO) + veredito(relO >= 0.85 && relO <= 1.15),
               "diphone 1.0-1.2; Orvia 0.85-1.15"});
  auto silencios = [](const Medidas &m) { return std::to_string(m.silencios.contagem) + fmt(" (%.1f s)", m.silencios.segundos); };
  t.push_back({"silences >= 30 ms between words", silencios(mE), silencios(D) + veredito(D.silencios.contagem <= 1.5 * mE.silencios.contagem),
               silencios(mO), "diphone <= 1.5 x eSpeak NG's count"});
  auto digitais = [](const Medidas &m) { return std::to_string(m.silencios.digitais) + fmt(" (%.1f s)", m.silencios.segundosDigitais); };
  t.push_back({"  of which digital silence (runs >= 30 ms)", digitais(mE), digitais(D), digitais(mO), "(reported)"});
  t.push_back({"vowel voiced time, median (ms)", fmt("%.0f", mediana(mE.vozVogais)),
               fmt("%.0f (syllable units)", mediana(u3.vozSilabas)), fmt("%.0f", mediana(mO.vozVogais)) + veredito(mediana(mO.vozVogais) >= 75),
               "Orvia >= 75"});
  t.push_back({"unit voicing kept at VELOCIDADE 3, median (%)", "-",
               u3.vozMantida.empty() ? "-" : fmt("%.0f", mediana(u3.vozMantida)) + veredito(mediana(u3.vozMantida) >= 70), "-",
               "diphone >= 70"});
  {
    std::string v;
    double p[6] = {};
    for (int k = 1; k <= 5; ++k) {
      // Laid bytes as a share of the recorded length, halved when the speed drops every other
      // pitch period: 90 % laid with the cut shows 45.
      p[k] = R.gravados[k] > 0 ? 100 * R.assentados[k] / R.gravados[k] * (d.cortaPeriodos[k] ? 0.5 : 1) : 0;
      v += (k > 1 ? " " : "") + fmt("%.0f", p[k]);
    }
    // Speeds 1 and 2 within 2 points of speed 3, speed 4 below it, and speed 5 no higher than 4.
    bool ok = std::fabs(p[1] - p[3]) <= 2 && std::fabs(p[2] - p[3]) <= 2 && p[4] < p[3] && p[5] <= p[4];
    t.push_back({"unit sound heard of the recorded, speeds 1-5 (%)", "-", v + veredito(ok), "-",
                 "diphone: 1-3 alike, cut only from 4"});
  }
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
  auto mf = [](const std::vector<double> &v) { return v.empty() ? std::string("-") : fmt("%.1f", mediana(v)); };
  t.push_back({"F0 range p5-p95 in a statement, median (st)", mf(mE.faixas), mf(D.faixas),
               mf(mO.faixas) + (mO.faixas.empty() ? "" : veredito(mediana(mO.faixas) >= 4)), "Orvia >= 4"});
  // "At least" goals hold for 95 % of the sentences: the 5th percentile.
  auto fim = [](const std::vector<double> &v) {
    return v.empty() ? std::string("-") : fmt("%.1f", mediana(v)) + fmt("; p5 %.1f", percentil(v, 0.05));
  };
  // The goal holds when the 5th percentile of the drops is at least 3 semitones.
  auto fimOk = [](const std::vector<double> &v) { return v.empty() ? std::string() : veredito(percentil(v, 0.05) >= 3); };
  t.push_back({"statement end below its median (st), with '.': median; p5", fim(mE.finaisPonto), fim(D.finaisPonto),
               fim(mO.finaisPonto) + fimOk(mO.finaisPonto), "Orvia p5 >= 3"});
  t.push_back({"statement end below its median (st), no final sign", fim(mE.finaisSemSinal), fim(D.finaisSemSinal),
               fim(mO.finaisSemSinal) + fimOk(mO.finaisSemSinal), "Orvia p5 >= 3"});
  auto sobem = [](const Medidas &m) {
    return m.perguntas ? std::to_string(m.perguntasSobem) + " of " + std::to_string(m.perguntas) + fmt(" (%.0f %%)", 100.0 * m.perguntasSobem / m.perguntas)
                       : std::string("-");
  };
  t.push_back({"yes/no questions with a final rise >= 2 st", sobem(mE), sobem(D),
               sobem(mO) + (mO.perguntas ? veredito(mO.perguntasSobem >= 0.95 * mO.perguntas) : ""), "Orvia >= 95 %"});
  t.push_back({"questions opening with a question word: end below median", fim(mE.finaisAbertas), fim(D.finaisAbertas),
               fim(mO.finaisAbertas) + fimOk(mO.finaisAbertas), "Orvia falls as a statement: p5 >= 3"});
  t.push_back({"vowel-to-vowel joins with a step >= 8 LSB", "-",
               ocl(u3.juncoes8, u3.juncoes) + veredito(u3.juncoes8 == 0), "-", "diphone: none"});
  t.push_back({"  with a step >= 16 LSB; median step", "-", ocl(u3.juncoes16, u3.juncoes) + fmt("; %.0f LSB", mediana(u3.passos)), "-",
               "(reported)"});
  t.push_back({"spectral distance across joins / inside units (dB)", "-",
               fmt("%.1f", media(u3.distJuncao)) + fmt(" / %.1f", media(u3.distDentro)), "-", "(reported)"});
  auto sib = [](const std::vector<double> &v) { return v.empty() ? std::string("-") : fmt("%.1f", mediana(v)) + fmt(" (%.0f)", static_cast<double>(v.size())); };
  // No sibilant measured fails the row; otherwise the median must lie in 6-10 dB.
  auto sibOk = [](const std::vector<double> &v) { return v.empty() ? std::string(" FAIL") : veredito(mediana(v) >= 6 && mediana(v) <= 10); };
  t.push_back({"/s/: loudest 30 ms under the vowels' median, same sentence (dB)", sib(mE.sAbaixo),
               sib(u3.sibilantes.sAbaixo) + sibOk(u3.sibilantes.sAbaixo), sib(mO.sAbaixo), "diphone 6-10"});
  t.push_back({"/z/: the same (dB)", sib(mE.zAbaixo), sib(u3.sibilantes.zAbaixo) + sibOk(u3.sibilantes.zAbaixo), sib(mO.zAbaixo),
               "diphone 6-10"});
  auto nivelS = [](const std::vector<double> &s, const std::vector<double> &v) {
    // Median vowel level minus median /s/ level.
    return s.empty() || v.empty() ? std::string("-") : fmt("%.1f", mediana(v) - mediana(s));
  };
  t.push_back({"  /s/ RMS against the set's median vowel RMS (earlier row)", nivelS(mE.niveisS, mE.niveisVogais),
               nivelS(u3.niveisS, u3.niveisVogais), nivelS(mO.niveisS, mO.niveisVogais), "(reported)"});
  auto ppm = [](double palavras, double segundos) { return segundos > 0 ? palavras * 60 / segundos : 0.0; };
  std::string taxas;
  // Every speed uses the word count from the eSpeak pass, since all voices speak the same
  // sentences.
  for (int v = 1; v <= 5; ++v) taxas += (v > 1 ? " " : "") + fmt("%.0f", ppm(mE.palavras, R.comprimentoD[v]));
  double w1 = ppm(mE.palavras, R.comprimentoD[1]), w5 = ppm(mE.palavras, R.comprimentoD[5]);
  // The span is a goal of the corpus's words. Another set of sentences is
  // said faster or slower by every voice alike (short words are quick), so
  // there the span is scaled by eSpeak NG's pace on it against the corpus.
  double escala = ritmoCorpus > 0 ? ppm(mE.palavras, mE.comprimento) / ritmoCorpus : 1.0;
  std::string objetivoTaxa = "diphone spans 130 to 280";
  if (ritmoCorpus > 0)
    objetivoTaxa = fmt("diphone spans %.0f", 130 * escala) + fmt(" to %.0f", 280 * escala) +
                   fmt(" (130-280 x %.2f, eSpeak NG's pace here / on the corpus)", escala);
  t.push_back({"speaking rate (wpm): eSpeak -s 80 / 175 / 450; speeds 1-5",
               fmt("%.0f", R.wpmLento) + fmt(" / %.0f", ppm(mE.palavras, mE.comprimento)) + fmt(" / %.0f", R.wpmRapido),
               taxas + veredito(std::min(w1, w5) <= 130 * escala && std::max(w1, w5) >= 280 * escala),
               fmt("%.0f", ppm(mO.palavras, mO.comprimento)), objetivoTaxa});
  int curtas5 = 0, curtasNoFluxo5 = 0;
  for (double v : u5.vozSilabas) curtas5 += v < 25;
  for (double v : u5.vozSilabasNoFluxo) curtasNoFluxo5 += v < 25;
  // An earlier goal that the span above overrules: speed 5 reaches 280
  // words a minute only by dropping every other pitch period, which halves
  // the voicing of every unit, the shortest recordings' too. A byte cut
  // cannot go as fast, since the stressed unit is never cut: every other
  // unit cut to 400 bytes and no word gap gave 211 on the corpus.
  t.push_back({"syllable units with < 25 ms voicing at speed 5", "-", ocl(curtas5, static_cast<int>(u5.vozSilabas.size())),
               "-", "(reported; earlier goal: none) the span wins: only the period cut reaches 280 wpm, and it halves units recorded with < 50 ms voiced"});
  t.push_back({"  the same tracked across the units' joins", "-",
               ocl(curtasNoFluxo5, static_cast<int>(u5.vozSilabasNoFluxo.size())), "-", "(reported)"});
  t.push_back({"clipped samples", std::to_string(mE.noLimite) + veredito(mE.noLimite == 0),
               std::to_string(D.noLimite) + veredito(D.noLimite == 0), std::to_string(mO.noLimite) + veredito(mO.noLimite == 0), "0"});
  double lE = mediana(mE.sonoridade), lD = mediana(D.sonoridade), lO = mediana(mO.sonoridade);
  // The spread covers the diphone voice, the second voice and the prompt recordings; eSpeak NG is
  // shown but not part of it.
  double lMin = std::min({lD, lO, lP}), lMax = std::max({lD, lO, lP});
  t.push_back({"loudness, RMS of the audible part (dBFS)", fmt("%.1f", lE), fmt("%.1f", lD) + veredito(lMax - lMin <= 3),
               fmt("%.1f", lO) + veredito(lMax - lMin <= 3), fmt("prompts RZ*.wav %.1f; voices and prompts within 3 dB", lP)});
  t.push_back({"DC offset of the diphone units (LSB): largest; units > 1", "-",
               fmt("%.2f", d.maiorDc) + "; " + ocl(d.acimaDe1, d.unidadesVistas) + veredito(d.acimaDe1 == 0), "-", "diphone: none > 1"});
  imprimir(t);
  std::printf("\nOrvia segment times: the lines' durations x %.1f add up to %.2f s, the WAVs last %.2f s (at most %.0f ms apart in a sentence)\n",
              ORVIA_FATOR_DURACAO, R.phoTotal, R.wavTotal, R.piorDiferenca * 1000);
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
    for (size_t k = 0; k < R.indices.size(); ++k)
      std::printf("%3zu  %-28s  %-28s  %-28s  %s\n", k + 1, fr(mE.frases[k]).c_str(), fr(D.frases[k]).c_str(),
                  fr(mO.frases[k]).c_str(), frases[R.indices[k]].utf8.c_str());
    std::printf("\njoins with a step >= 16 LSB:");
    for (const std::string &p : u3.piores) std::printf(" %s;", p.c_str());
    std::printf("\nunits voiced under 25 ms at speed 5:");
    for (const std::string &c : u5.curtas) std::printf(" %s", c.c_str());
    std::printf("\n");
  }
  std::printf("\n");
}

// Words per minute of eSpeak NG at the -s rate given, on at most 100
// sentences of the table, evenly spaced.
double wpmEspeak(const std::vector<Frase> &frases, const std::vector<size_t> &indices, int taxa) {
  // The rate is set for this pass only and put back to normal below, so later renders use the
  // default rate.
  espeak_SetParameter(espeakRATE, taxa, 0);
  double segundos = 0;
  int palavras = 0;
  size_t n = std::min<size_t>(100, indices.size());
  for (size_t k = 0; k < n; ++k) {
    // Up to 100 sentences spread over the table: with 250, k × 250 / 100 picks 0, 2, 5, 7 and so
    // on.
    const Frase &f = frases[indices[k * indices.size() / n]];
    Render r = renderEspeak(f);
    Trecho t = trechoAudivel(r.sinal);
    segundos += static_cast<double>(t.ate - t.de) / r.sinal.taxa;
    palavras += f.palavras;
  }
  espeak_SetParameter(espeakRATE, espeakRATE_NORMAL, 0);
  return segundos > 0 ? palavras * 60 / segundos : 0;
}

int run(int argc, char **argv) {
  fs::path lista = KALEVO_SOM_FRASES, fortunes = "/usr/share/games/fortunes";
  size_t maximo = SIZE_MAX, pares = 0;
  bool detalhe = false, comCorpus = true;
  // hardware_concurrency may return 0, so at least one worker is used.
  int trabalhos = std::max(1u, std::thread::hardware_concurrency());
  ambiente.build = KALEVO_BUILD_DIR;
  ambiente.kalevoFala = KALEVO_FALA_PROGRAMA;
  static const option opcoes[] = {{"lista", required_argument, nullptr, 'l'},
                                  {"frases", required_argument, nullptr, 'n'},
                                  {"corpus", required_argument, nullptr, 'c'},
                                  {"fortunes", required_argument, nullptr, 'f'},
                                  {"trabalhos", required_argument, nullptr, 'j'},
                                  {"build", required_argument, nullptr, 'b'},
                                  {"detalhe", no_argument, nullptr, 'd'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
  auto numero = [](const char *opcao, long minimo) {
    char *fim = nullptr;
    long n = std::strtol(optarg, &fim, 10);
    // Trailing characters or a value under the minimum end the program with a message.
    if (!fim || *fim || n < minimo)
      falhar(std::string(opcao) + (minimo > 0 ? " needs a positive number: " : " needs a number: ") + optarg);
    return n;
  };
  for (int c; (c = getopt_long(argc, argv, "hj:", opcoes, nullptr)) != -1;) {
    switch (c) {
      case 'l': lista = optarg; break;
      case 'n': maximo = static_cast<size_t>(numero("--frases", 1)); break;
      case 'c':
        // A number of statement-question pairs; 0 leaves the corpus out.
        pares = static_cast<size_t>(numero("--corpus", 0));
        comCorpus = pares > 0;
        break;
      case 'f': fortunes = optarg; break;
      case 'j': trabalhos = static_cast<int>(numero("--trabalhos", 1)); break;
      case 'b':
        ambiente.build = optarg;
        // --build also points the program path into the new folder.
        ambiente.kalevoFala = ambiente.build / "bin" / "kalevo-fala";
        break;
      case 'd': detalhe = true; break;
      case 'h':
        std::printf("usage: qualidade_som [--corpus PAIRS] [--fortunes DIR] [--lista FILE] [--frases N]\n"
                    "                     [--trabalhos N] [--build DIR] [--detalhe]\n");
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
  char modelo[] = "/tmp/qualidade-som-XXXXXX";
  // The cleanup is registered only after the folder exists.
  if (!mkdtemp(modelo)) falhar("cannot make a temporary folder");
  pastaTemporaria = modelo;
  std::atexit(limpar);

  // The large corpus first, then the fixed list.
  std::vector<Frase> frases;
  std::string regra;
  if (comCorpus) frases = frasesDoCorpus(KALEVO_CORPUS_SCRIPT, fortunes, pares, regra);
  // Corpus sentences come first (tabela 0), then the list (tabela 1); indices are positions in
  // this order.
  for (Frase &f : lerFrases(lista, maximo, 1)) frases.push_back(f);
  std::vector<Resultado> resultados(2);
  resultados[0].titulo = "large corpus (" + regra + ")";
  resultados[1].titulo = "fixed list " + lista.filename().string();
  for (size_t i = 0; i < frases.size(); ++i) resultados[frases[i].tabela].indices.push_back(i);
  // Without the corpus only the list's result is left, so resultadoDe sends every sentence to
  // index 0.
  if (!comCorpus) resultados.erase(resultados.begin());
  auto resultadoDe = [&](const Frase &f) -> Resultado & { return resultados[comCorpus ? f.tabela : 0]; };

  // The three voices, each sentence measured apart and the figures added in
  // the sentences' order.
  iniciarEspeak();
  // eSpeak NG and the shared coleta are used by one thread at a time; measuring runs outside the
  // lock.
  std::mutex espeak;
  std::vector<Medidas> porFrase(frases.size());
  paraCada(frases.size(), trabalhos, [&](size_t i) {
    Render r;
    {
      std::lock_guard<std::mutex> g(espeak);
      r = renderEspeak(frases[i]);
    }
    medirFrase(frases[i], r, vogalEspeak, porFrase[i]);
  });
  // Added in sentence order so each table's per-sentence rows line up with its indices.
  for (size_t i = 0; i < frases.size(); ++i) somar(resultadoDe(frases[i]).mE, porFrase[i]);
  for (Resultado &R : resultados) {
    // Run on this thread after the parallel pass, each table's sample at the slow and fast rates.
    R.wpmLento = wpmEspeak(frases, R.indices, 80);
    R.wpmRapido = wpmEspeak(frases, R.indices, 450);
  }

  // The segment times hold when the lines' durations add up to the WAV.
  std::vector<double> pho(frases.size()), wav(frases.size());
  porFrase.assign(frases.size(), Medidas{});
  paraCada(frases.size(), trabalhos, [&](size_t i) {
    Render r = renderOrvia(frases[i], i);
    // The lines' total is the last segment's end; the WAV length is compared with it per sentence.
    pho[i] = r.segs.empty() ? 0 : static_cast<double>(r.segs.back().ate) / r.sinal.taxa;
    wav[i] = static_cast<double>(r.sinal.x.size()) / r.sinal.taxa;
    porFrase[i].detalhe = detalhe;
    medirFrase(frases[i], r, vogalOrvia, porFrase[i]);
  });
  for (size_t i = 0; i < frases.size(); ++i) {
    Resultado &R = resultadoDe(frases[i]);
    somar(R.mO, porFrase[i]);
    R.phoTotal += pho[i], R.wavTotal += wav[i], R.piorDiferenca = std::max(R.piorDiferenca, std::fabs(pho[i] - wav[i]));
    if (detalhe) std::fprintf(stderr, "orvia %zu: pho %.3f s, wav %.3f s\n", i, pho[i], wav[i]);
  }

  // Runs single-threaded through the speech library; units at speeds 3 and 5 are measured
  // afterwards in parallel.
  Difone d = renderDifone(frases);
  // The wave player shortens what the units lay: by 1.5 at the fast rate,
  // by half when it drops every other pitch period.
  double fator5 = (d.rapido[5] ? 1 / 1.5 : 1.0) * (d.cortaPeriodos[5] ? 0.5 : 1.0);
  porFrase.assign(frases.size(), Medidas{});
  std::vector<MedidasUnidades> u3(frases.size()), u5(frases.size());
  paraCada(frases.size(), trabalhos, [&](size_t i) {
    medirFrase(frases[i], d.capturas[i], nullptr, porFrase[i]);
    // The capture is freed once measured to keep memory down.
    d.capturas[i] = Render{};
    medirUnidades(d.unidades3[i], 1.0, u3[i], true, &d.vozInteira);
    medirUnidades(d.unidades5[i], fator5, u5[i], false, nullptr);
  });
  for (size_t i = 0; i < frases.size(); ++i) {
    Resultado &R = resultadoDe(frases[i]);
    somar(R.mD, porFrase[i]);
    somar(R.u3, u3[i]);
    somar(R.u5, u5[i]);
    // Each table's length per speed is the sum of its sentences' audible lengths.
    for (int v = 1; v <= 5; ++v) R.comprimentoD[v] += d.comprimentos[v][i];
  }
  for (int v = 1; v <= 5; ++v)
    for (int tab = 0; tab < 2; ++tab) {
      Resultado &R = resultados[comCorpus ? tab : 0];
      // Without the corpus, the diphone byte totals of table 0 are skipped and the list's go to
      // index 0.
      if (!comCorpus && tab == 0) continue;
      R.assentados[v] += d.assentados[v][tab];
      R.gravados[v] += d.gravados[v][tab];
    }

  // Prompt recordings.
  std::vector<double> prompts;
  std::error_code ec;
  // A missing folder leaves the list empty through the error code, which ends the program just
  // below.
  for (const auto &e : fs::directory_iterator(ambiente.build / "share/kalevo/zolkar/som/retenza", ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("RZ", 0) != 0 || !n.ends_with(".wav")) continue;
    WavContents w;
    std::string erro;
    if (!readWavFile(e.path().string(), w, erro)) falhar("prompt recording: " + erro);
    prompts.push_back(sonoridadeDb(sinalDe(w)));
  }
  if (prompts.empty()) falhar("no prompt recordings RZ*.wav in " + (ambiente.build / "share/kalevo/zolkar/som/retenza").string());

  std::printf("qualidade_som: diphone voice at VELOCIDADE %d unless said; Orvia at the server's speed 0; eSpeak NG pt-br at its default rate\n",
              VELOCIDADE_PADRAO);
  std::printf("silence: 10 ms frames %.0f dB below the sentence's 95th-percentile frame level; pitch: YIN 60-500 Hz\n",
              SILENCIO_ABAIXO_DB);
  std::printf("speed 5 in the wave player:%s%s\n\n", d.rapido[5] ? " the fast rate (unit voicing / 1.5)" : " normal rate",
              d.cortaPeriodos[5] ? ", every other pitch period dropped (unit voicing / 2)" : "");
  // eSpeak NG's pace on the corpus, the reference for scaling the rate goal; 0 when there is no
  // corpus.
  double ritmoCorpus = comCorpus && resultados[0].mE.comprimento > 0
                           ? resultados[0].mE.palavras * 60 / resultados[0].mE.comprimento : 0;
  for (size_t k = 0; k < resultados.size(); ++k)
    imprimirTabela(resultados[k], frases, d, mediana(prompts), detalhe, comCorpus && k > 0 ? ritmoCorpus : 0);
  return 0;
}

}  // namespace

// Exceptions are caught by runGuarded and end the program with a message.
int main(int argc, char **argv) { return runGuarded("qualidade_som", [&] { return run(argc, argv); }); }
