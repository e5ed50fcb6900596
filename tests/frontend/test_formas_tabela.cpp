// The table of written forms (formas_tabela.tsv) as both voices read it: the
// diphone voice through the pieces speakText hears, the Orvia voice through
// its expanded text. Compared without accents, case, punctuation or extra
// blanks; a sign the diphone voice names with no pause after it counts as
// its name, a pause sign as a pause.
#include <gtest/gtest.h>

#include <fstream>

#include "klcodepage.h"
#include "kltexto.h"
#include "speech_rig.h"
#include "uttsCadeia.h"
#include "uttsPreproc.h"

namespace {

// One row of the table: the written form in Windows-1252, and for each voice the normalised
// readings, any one of which passes.
struct TableCase {
  std::string written;
  std::vector<std::string> orvia, diphone;  // normalised alternatives
};

// Windows-1252 to plain lower-case letters, digits and single blanks.
std::string normalised(std::string_view text) {
  // FROM and TO pair by position, each byte of FROM turning into the letter at the same index of
  // TO, so both must keep the same length.
  static const std::string_view FROM = "\xe0\xe1\xe2\xe3\xe4\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef\xf1\xf2\xf3\xf4\xf5\xf6\xf9\xfa\xfb\xfc";
  static const std::string_view TO = "aaaaaceeeeiiiinooooouuuu";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Upper-case ASCII, and bytes 0xC0 to 0xDE except 0xD7, become lower case by adding 32 before
    // the accent mapping.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<unsigned char>(c + 32);
    size_t k = FROM.find(static_cast<char>(c));
    if (k != std::string_view::npos) c = static_cast<unsigned char>(TO[k]);
    // Bytes at or above 0x80 that TO does not cover are kept as they are; anything else becomes a
    // single blank, never leading or doubled. For example, "R$ 3,50." gives "r 3 50": the sign,
    // blank and comma each collapse to one blank, and the trailing one is trimmed.
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80;
    if (keep) out += static_cast<char>(c);
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Splits a column on " | " and normalises each part after converting it from UTF-8; a column with
// no bar gives one alternative, and "a | b c" gives "a" and "b c".
std::vector<std::string> alternatives(const std::string &column) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t bar = column.find(" | ", at);
    out.push_back(normalised(utf8ToCp1252(column.substr(at, bar == std::string::npos ? std::string::npos : bar - at))));
    if (bar == std::string::npos) return out;
    at = bar + 3;
  }
}

// Skips empty lines, lines starting with '#' and lines without a tab. The first field is the
// written form and the second the Orvia readings; the third, when present, holds the diphone
// readings, otherwise the diphone voice must match the Orvia column.
std::vector<TableCase> readTable() {
  std::vector<TableCase> cases;
  std::ifstream in(KALEVO_FORMAS_TABELA);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    size_t tab2 = line.find('\t', tab + 1);
    std::string orvia = line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
    std::string diphone = tab2 == std::string::npos ? orvia : line.substr(tab2 + 1);
    cases.push_back({utf8ToCp1252(line.substr(0, tab)), alternatives(orvia), alternatives(diphone)});
  }
  return cases;
}

struct Piece {
  TextPieceKind kind;
  std::string piece, heard;
};
// Global because the listener is a plain function; keepPiece appends to it while speakText runs,
// and diphoneHeard clears it first.
std::vector<Piece> pieces;

void keepPiece(TextPieceKind kind, std::string_view piece, std::string_view heard) {
  pieces.push_back({kind, std::string(piece), std::string(heard)});
}

// A non-empty word with no vowel and no byte at or above 0x80 is heard letter by letter, so "br"
// becomes the names of b and r.
bool spelled(std::string_view word) {
  for (char c : word)
    if (std::string_view("aeiouAEIOU").find(c) != std::string_view::npos || static_cast<unsigned char>(c) >= 0x80) return false;
  return !word.empty();
}

// What a listener hears of the diphone voice's pieces.
std::string diphoneHeard(const std::string &written) {
  pieces.clear();
  // Set only around speakText, so pieces from any other speech stay out of the vector.
  setTextPieceListener(keepPiece);
  speakText(written);
  setTextPieceListener(nullptr);
  std::string heard;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece &p = pieces[k];
    bool pauseAfter = k + 1 < pieces.size() && pieces[k + 1].kind == TextPieceKind::Pause;
    switch (p.kind) {
      case TextPieceKind::Words: {
        std::string w;
        // The appended blank flushes the last word of the piece.
        for (char c : p.piece + " ") {
          if (c != ' ') {
            w += c;
            continue;
          }
          if (spelled(w))
            for (char letter : w) heard += CharName(static_cast<unsigned char>(letter)) + " ";
          else heard += w + " ";
          w.clear();
        }
        break;
      }
      case TextPieceKind::Number: heard += p.heard + " "; break;
      case TextPieceKind::Zero: heard += "zero "; break;
      case TextPieceKind::Minus: heard += "menos "; break;
      case TextPieceKind::Char:
        // Only these signs are dropped, and only when a pause piece follows; the pause stands for
        // them. Any other sign is heard by its name.
        if (!(pauseAfter && std::string_view(".,;:()!?").find(p.piece[0]) != std::string_view::npos))
          heard += CharName(static_cast<unsigned char>(p.piece[0])) + " ";
        break;
      case TextPieceKind::Pause:
      case TextPieceKind::Click: break;
    }
  }
  return normalised(heard);
}

bool among(const std::string &heard, const std::vector<std::string> &expected) {
  return std::find(expected.begin(), expected.end(), heard) != expected.end();
}

class WrittenFormsTable : public rig::Speaking {};

TEST_F(WrittenFormsTable, BothVoicesReadEveryForm) {
  std::vector<TableCase> cases = readTable();
  // A missing or cut file fails here instead of passing with nothing checked.
  ASSERT_GE(cases.size(), 250u);
  std::string error;
  StringList messages;
  // RunOrviaStages needs this data loaded first.
  ASSERT_TRUE(LoadOrviaData(KALEVO_ORVIA_DADOS, "portug", error, messages)) << error;
  for (const TableCase &c : cases) {
    SCOPED_TRACE(cp1252ToUtf8(c.written));
    std::string orvia = normalised(RunOrviaStages(c.written).expanded);
    EXPECT_TRUE(among(orvia, c.orvia)) << "Orvia: " << cp1252ToUtf8(orvia);
    std::string diphone = diphoneHeard(c.written);
    EXPECT_TRUE(among(diphone, c.diphone)) << "difone: " << cp1252ToUtf8(diphone);
  }
}

}  // namespace
