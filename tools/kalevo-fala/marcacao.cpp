#include "marcacao.h"

#include <cctype>

#include "klcodepage.h"
#include "pedacos.h"
#include "pieces.h"
#include "ssml.h"

namespace {

bool capital(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

// The pause the speech makes after a sign it does not name (kltexto's),
// kept after its name: the name alone would run on into the next words.
int pauseAfter(uint32_t c) {
  switch (c) {
    case ',': return 150;
    case ';':
    case ':': return 200;
    case '.':
    case '!':
    case '?': return 250;
    default: return 0;
  }
}

// The text with the signs named, cut after each sign that pauses.
void addWithNames(const std::string &text, const std::string &signs, std::vector<FalaSegment> &segments) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    uint32_t c = nextUtf8(text, i);
    bool named = c < 0x80 && (signs.empty() ? std::ispunct(static_cast<int>(c)) != 0
                                            : signs.find(static_cast<char>(c)) != std::string::npos);
    if (!named) {
      out.append(text, start, i - start);
      continue;
    }
    out += ' ' + nomeDoCaractere(c) + ' ';
    if (int ms = pauseAfter(c)) {
      segments.push_back({out, false, 0, false});
      segments.push_back({"", false, ms, false});
      out.clear();
    }
  }
  if (!out.empty()) segments.push_back({out, false, 0, false});
}

}  // namespace

std::vector<FalaSegment> segmentsOf(const std::string &utf8, bool markup, const std::optional<std::string> &punctuation,
                                    CapitalSign capitals) {
  std::vector<FalaSegment> segments;
  auto addText = [&](const std::string &text, bool spelled) {
    if (punctuation && !spelled) addWithNames(text, *punctuation, segments);
    else segments.push_back({text, spelled, 0, false});
  };
  // Each word that starts with a capital gets its sign before it.
  auto add = [&](const std::string &text, bool spelled) {
    if (capitals == CapitalSign::None || spelled) return addText(text, spelled);
    std::string run;
    bool wordStart = true;
    for (size_t i = 0; i < text.size();) {
      size_t start = i;
      uint32_t c = nextUtf8(text, i);
      if (wordStart && capital(c)) {
        if (capitals == CapitalSign::Word) {
          run += "mai\xc3\xba" "scula ";
        } else {
          if (!run.empty()) addText(run, false);
          run.clear();
          segments.push_back({"", false, 0, true});
        }
      }
      wordStart = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '"' || c == '(';
      run.append(text, start, i - start);
    }
    if (!run.empty()) addText(run, false);
  };
  // Windows-1252 bytes are taken as they are: the names and markup are ASCII.
  std::string text = isUtf8(utf8) ? utf8 : cp1252ToUtf8(utf8);
  if (!markup) {
    add(text, false);
    return segments;
  }
  for (const Trecho &t : lerSsml(text)) {
    switch (t.tipo) {
      case TrechoTipo::Texto: add(t.texto, false); break;
      case TrechoTipo::Soletrado: add(t.texto, true); break;
      case TrechoTipo::Pausa:
        if (t.ms > 0) segments.push_back({"", false, t.ms});
        break;
      case TrechoTipo::Marca: break;
    }
  }
  return segments;
}
