/*
 * Reads SSML or plain text in one left-to-right pass into a list of Trecho runs. lerSsml gathers
 * plain text into a buffer, flushes it through texto at each tag, and hands each tag's inside to
 * tag, which changes the Leitor's state. That state is a stack of prosody factors, the list of
 * open tags whose closing undoes something, a count of nested spelling say-as, and a skip flag for
 * sub and desc. entidade decodes entities both in text and in attribute values, and texto merges
 * neighbouring text of the same kind and prosody into one run.
 */
#include "ssml.h"

#include "klcodepage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// pilha starts with one default Prosodia, so back() is always valid, and closing a prosody never
// pops that first one.
struct Leitor {
  std::string_view s;
  size_t pos = 0;
  std::vector<Trecho> trechos;
  std::vector<Prosodia> pilha{Prosodia{}};
  // Every non-empty opening tag is pushed, unknown ones too, so that a closing tag finds its
  // match; "say-as*" marks a say-as that spells.
  std::vector<std::string> abertos;  // the tags whose end changes the state
  int soletrando = 0;
  bool pulando = false;  // inside a tag whose content is not said
  // Counts nested sub and desc, so that pulando clears only when the outermost one closes.
  int pulandoNivel = 0;
};

// An entity at s[pos] ('&'); pos moves past it. Unknown: the '&' alone.
std::string entidade(std::string_view s, size_t &pos) {
  size_t fim = s.find(';', pos);
  // No ';' within 10 characters of the '&' leaves a literal '&' and moves one byte on, so "&foo
  // bar" gives "&" and then the text "foo bar".
  if (fim == std::string_view::npos || fim - pos > 10) return ++pos, "&";
  std::string_view nome = s.substr(pos + 1, fim - pos - 1);
  std::string out;
  if (nome == "amp") out = "&";
  else if (nome == "lt") out = "<";
  else if (nome == "gt") out = ">";
  else if (nome == "quot") out = "\"";
  else if (nome == "apos") out = "'";
  else if (nome.size() > 1 && nome[0] == '#') {
    // "#65" and "#x41" both give "A"; empty digits, trailing non-digits, zero and values above
    // 0x10FFFF fall back to a literal '&'.
    bool hex = nome[1] == 'x' || nome[1] == 'X';
    std::string digitos(nome.substr(hex ? 2 : 1));
    char *resto = nullptr;
    unsigned long c = digitos.empty() ? 0 : std::strtoul(digitos.c_str(), &resto, hex ? 16 : 10);
    if (digitos.empty() || *resto || c == 0 || c > 0x10FFFF) return ++pos, "&";
    appendUtf8(out, static_cast<uint32_t>(c));
  } else {
    return ++pos, "&";
  }
  pos = fim + 1;
  return out;
}

std::string decodificar(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') out += entidade(s, i);
    else out += s[i++];
  }
  return out;
}

// The value of attribute name in a tag's inside, decoded; "" when absent.
std::string atributo(std::string_view tag, std::string_view nome) {
  size_t i = 0;
  while ((i = tag.find(nome, i)) != std::string_view::npos) {
    // The name must follow whitespace, so "name" inside "data-name" is passed over; only plain
    // spaces are allowed around '='.
    bool inicio = i > 0 && (tag[i - 1] == ' ' || tag[i - 1] == '\t' || tag[i - 1] == '\n' || tag[i - 1] == '\r');
    size_t j = i + nome.size();
    while (j < tag.size() && tag[j] == ' ') ++j;
    if (inicio && j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && tag[j] == ' ') ++j;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        // A quoted value runs to its matching quote, or to the end of the tag when that quote
        // never comes.
        size_t fim = tag.find(tag[j], j + 1);
        if (fim == std::string_view::npos) fim = tag.size();
        return decodificar(tag.substr(j + 1, fim - j - 1));
      }
      size_t fim = tag.find_first_of(" \t/>", j);
      return decodificar(tag.substr(j, fim == std::string_view::npos ? std::string_view::npos : fim - j));
    }
    // Not this occurrence: the search goes on after it.
    i = j;
  }
  return "";
}

std::string minusculas(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void texto(Leitor &l, std::string t) {
  if (l.pulando || t.empty()) return;
  TrechoTipo tipo = l.soletrando > 0 ? TrechoTipo::Soletrado : TrechoTipo::Texto;
  // Text joins the last run only when the kind and all three prosody factors match; otherwise a
  // new run starts.
  if (!l.trechos.empty() && l.trechos.back().tipo == tipo) {
    const Prosodia &a = l.trechos.back().prosodia, &b = l.pilha.back();
    if (a.rate == b.rate && a.pitch == b.pitch && a.volume == b.volume) {
      l.trechos.back().texto += t;
      return;
    }
  }
  l.trechos.push_back({tipo, std::move(t), 0, l.pilha.back()});
}

int pausaMs(std::string_view tag) {
  // "1.5s" gives 1500, "300ms" or "300" give 300, any other unit gives 0, and the result is capped
  // at 10000.
  std::string tempo = minusculas(atributo(tag, "time"));
  if (!tempo.empty()) {
    char *resto = nullptr;
    double v = std::strtod(tempo.c_str(), &resto);
    std::string_view unidade = resto;
    if (unidade == "s") v *= 1000;
    else if (unidade != "ms" && !unidade.empty()) v = 0;
    if (!std::isfinite(v) || v < 0) v = 0;
    return static_cast<int>(std::min(v, 10000.0));
  }
  std::string forca = minusculas(atributo(tag, "strength"));
  if (forca == "none") return 0;
  if (forca == "x-weak") return 100;
  if (forca == "weak") return 200;
  if (forca == "strong") return 700;
  if (forca == "x-strong") return 1000;
  // Without time, "medium", an absent strength and any unknown strength all give 400.
  return 400;
}

void tag(Leitor &l, std::string_view dentro) {
  bool fecha = !dentro.empty() && dentro[0] == '/';
  if (fecha) dentro.remove_prefix(1);
  bool vazia = !dentro.empty() && dentro.back() == '/';
  if (vazia) dentro.remove_suffix(1);
  size_t fimNome = dentro.find_first_of(" \t\r\n");
  std::string nome = minusculas(dentro.substr(0, fimNome));
  // A namespace prefix is dropped, so "ssml:break" is handled as "break".
  if (size_t dois = nome.find(':'); dois != std::string::npos) nome.erase(0, dois + 1);
  if (fecha) {
    // Closes the innermost open tag of that name, and those opened inside it.
    for (size_t i = l.abertos.size(); i-- > 0;) {
      // Closing "say-as" also matches "say-as*"; a closing tag with no open match changes nothing.
      if (l.abertos[i] != nome && l.abertos[i] != nome + "*") continue;
      // Inner tags are unwound as well, each undoing its own effect: "<prosody><sub>x</prosody>"
      // pops the prosody and ends the skip.
      while (l.abertos.size() > i) {
        const std::string &ultimo = l.abertos.back();
        if (ultimo == "prosody" && l.pilha.size() > 1) l.pilha.pop_back();
        else if (ultimo == "say-as*") --l.soletrando;
        else if (ultimo == "sub" || ultimo == "desc") {
          if (--l.pulandoNivel == 0) l.pulando = false;
        }
        l.abertos.pop_back();
      }
      break;
    }
    return;
  }
  if (nome == "break") {
    // A break inside skipped sub or desc content gives no pause, while a mark there is still kept.
    if (!l.pulando) l.trechos.push_back({TrechoTipo::Pausa, "", pausaMs(dentro), l.pilha.back()});
    return;
  }
  if (nome == "mark") {
    std::string marca = atributo(dentro, "name");
    if (!marca.empty()) l.trechos.push_back({TrechoTipo::Marca, marca, 0, l.pilha.back()});
    return;
  }
  // Other self-closing tags change nothing, for example "<prosody rate='slow'/>".
  if (vazia) return;
  if (nome == "prosody") {
    // Factors multiply the enclosing ones: rate="50%" inside rate="200%" gives 1.0.
    Prosodia p = l.pilha.back();
    if (std::string v = atributo(dentro, "rate"); !v.empty()) p.rate *= fatorProsodia("rate", v);
    if (std::string v = atributo(dentro, "pitch"); !v.empty()) p.pitch *= fatorProsodia("pitch", v);
    if (std::string v = atributo(dentro, "volume"); !v.empty()) p.volume *= fatorProsodia("volume", v);
    l.pilha.push_back(p);
    l.abertos.push_back("prosody");
  } else if (nome == "say-as") {
    std::string como = minusculas(atributo(dentro, "interpret-as"));
    bool letras = como == "characters" || como == "spell-out" || como == "letters" || como == "tts:char";
    if (letras) ++l.soletrando;
    l.abertos.push_back(letras ? "say-as*" : "say-as");
  } else if (nome == "sub") {
    // The alias is said instead of the content.
    texto(l, atributo(dentro, "alias"));
    l.pulando = true;
    ++l.pulandoNivel;
    l.abertos.push_back("sub");
  } else if (nome == "desc") {
    l.pulando = true;
    ++l.pulandoNivel;
    l.abertos.push_back("desc");
  } else if (nome == "p" || nome == "s") {
    // The space keeps the text of a paragraph or sentence from running into the text next to it.
    texto(l, " ");
    l.abertos.push_back(nome);
  } else {
    l.abertos.push_back(nome);
  }
}

}  // namespace

double fatorProsodia(std::string_view atributo, std::string_view valor) {
  std::string v = minusculas(valor);
  if (atributo == "volume") {
    if (v == "silent") return 0.0;
    if (v == "x-soft") return 0.25;
    if (v == "soft") return 0.5;
    if (v == "medium" || v == "default") return 1.0;
    if (v == "loud") return 1.5;
    if (v == "x-loud") return 2.0;
  } else {
    bool rate = atributo == "rate";
    if (v == "x-slow" || v == "x-low") return rate ? 0.5 : 0.7;
    if (v == "slow" || v == "low") return rate ? 0.75 : 0.85;
    if (v == "medium" || v == "default") return 1.0;
    if (v == "fast" || v == "high") return rate ? 1.4 : 1.15;
    if (v == "x-fast" || v == "x-high") return rate ? 2.0 : 1.3;
  }
  char *resto = nullptr;
  double n = std::strtod(v.c_str(), &resto);
  if (resto == v.c_str() || !std::isfinite(n)) return 1.0;
  std::string_view unidade = resto;
  bool relativo = v[0] == '+' || v[0] == '-';
  double f = 1.0;
  // "+20%" gives 1.2 and "150%" gives 1.5; "-6db" gives 10^(-0.3), about 0.5; pitch "2st" gives
  // about 1.12.
  if (unidade == "%") f = relativo ? 1.0 + n / 100.0 : n / 100.0;
  else if (unidade == "db") f = std::pow(10.0, n / 20.0);
  else if (unidade == "st") f = std::pow(2.0, n / 12.0);
  else if (unidade.empty() && !relativo && atributo == "rate") f = n;
  else if (unidade.empty() && atributo == "volume") f = n / 100.0;
  else return 1.0;
  // Volume stays within 0..4 and rate and pitch within 0.25..4, so "x-loud" inside "x-loud"
  // reaches 4 and stops there.
  return std::clamp(f, atributo == "volume" ? 0.0 : 0.25, 4.0);
}

std::vector<Trecho> lerSsml(std::string_view ssml) {
  Leitor l;
  l.s = ssml;
  std::string corrente;
  while (l.pos < ssml.size()) {
    char c = ssml[l.pos];
    if (c == '<') {
      texto(l, std::move(corrente));
      corrente.clear();
      // A comment is skipped whole; one that never closes takes the rest of the text with it.
      if (ssml.compare(l.pos, 4, "<!--") == 0) {
        size_t fim = ssml.find("-->", l.pos + 4);
        l.pos = fim == std::string_view::npos ? ssml.size() : fim + 3;
        continue;
      }
      // A tag ends at the first '>' outside quotes.
      size_t i = l.pos + 1;
      char aspas = 0;
      for (; i < ssml.size(); ++i) {
        if (aspas) {
          if (ssml[i] == aspas) aspas = 0;
        } else if (ssml[i] == '"' || ssml[i] == '\'') {
          aspas = ssml[i];
        } else if (ssml[i] == '>') {
          break;
        }
      }
      // The text before the cut tag has already been flushed, so only what comes after it is lost.
      if (i >= ssml.size()) break;  // a tag cut short ends the text
      std::string_view dentro = ssml.substr(l.pos + 1, i - l.pos - 1);
      // "<?xml", "<!DOCTYPE" and an empty "<>" are skipped without touching the state.
      if (!dentro.empty() && dentro[0] != '?' && dentro[0] != '!') tag(l, dentro);
      l.pos = i < ssml.size() ? i + 1 : ssml.size();
    } else if (c == '&') {
      corrente += entidade(ssml, l.pos);
    } else {
      corrente += c;
      ++l.pos;
    }
  }
  // Flushes the text that follows the last tag.
  texto(l, std::move(corrente));
  return std::move(l.trechos);
}
