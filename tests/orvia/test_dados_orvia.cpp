// The Orvia data files as installed: they load, the rules read Portuguese as
// the voice expects it, and the diphone list is the voice's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "klregras.h"
#include "support/tempdir.h"
#include "uttsCadeia.h"
#include "uttsPortug.h"

namespace {

// LoadOrviaData of the folder's portug.*, its messages shown on stderr after
// what it said there itself, as a program that loads the data shows them.
bool loadData(const std::string &folder, std::string &error) {
  StringList messages;
  bool loaded = LoadOrviaData(folder, "portug", error, messages);
  for (const std::string &message : messages) std::fprintf(stderr, "%s\n", message.c_str());
  return loaded;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t u32(const std::string &b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t u16(const std::string &b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// The voice's phoneme names and its units as "left-right", read from the
// header, the phoneme table and the diphone table (fontes/mbrola/VOZ.md).
struct Voice {
  std::vector<std::string> phonemes;
  std::set<std::string> units;
};

Voice readVoice() {
  Voice v;
  std::string b = readFile(KALEVO_VOZ_MBROLA);
  if (b.size() < 68 || b.compare(0, 8, "KLMBVOZ1") != 0) return v;
  uint32_t phonemeCount = u32(b, 16), diphoneCount = u32(b, 20);
  size_t table = 68, diphones = table + size_t(phonemeCount) * 8;
  if (diphones + size_t(diphoneCount) * 24 > b.size()) return v;
  for (uint32_t i = 0; i < phonemeCount; ++i) v.phonemes.push_back(b.substr(table + i * 8, 8).c_str());
  for (uint32_t i = 0; i < diphoneCount; ++i) {
    uint16_t l = u16(b, diphones + i * 24), r = u16(b, diphones + i * 24 + 2);
    if (l < phonemeCount && r < phonemeCount) v.units.insert(v.phonemes[l] + "-" + v.phonemes[r]);
  }
  return v;
}

class OrviaData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    loaded = loadData(KALEVO_ORVIA_DADOS, error);
    loadError = error;
  }
  static bool loaded;
  static std::string loadError;
};
bool OrviaData::loaded = false;
std::string OrviaData::loadError;

TEST_F(OrviaData, AllFiveFilesLoad) {
  EXPECT_TRUE(loaded) << loadError;
  EXPECT_GT(OrviaExceptionCount(), 0u);
}

// Every phoneme a rule can write is one the voice has, so the timing stage
// never needs a filler for a name it does not know; and no replacement is
// cut short by the 11 bytes the transcription reads.
TEST_F(OrviaData, RulesWriteOnlyTheVoicesPhonemes) {
  ASSERT_TRUE(loaded) << loadError;
  Voice voice = readVoice();
  ASSERT_FALSE(voice.phonemes.empty()) << KALEVO_VOZ_MBROLA;
  std::set<std::string> names(voice.phonemes.begin(), voice.phonemes.end());
  size_t rules = 0;
  for (int key = 32; key < 256; ++key)
    for (const LetterRule *r = FirstOrviaRule(static_cast<unsigned char>(key)); r; r = r->next) {
      ++rules;
      std::string text(r->replacement.view());
      EXPECT_LE(text.size(), 11u) << "rule for " << std::string(r->focus.view());
      EXPECT_FALSE(r->focus.empty());
      std::istringstream parts(text);
      for (std::string name; std::getline(parts, name, '&');) {
        if (!name.empty() && name[0] == BOUNDARY_MARK) name.erase(0, 1);
        EXPECT_TRUE(names.count(name)) << "\"" << name << "\" in the rule for " << std::string(r->focus.view());
      }
    }
  EXPECT_GT(rules, 100u);
  for (const char *letter :
       {"A", "B",    "C",    "\xc7", "D",    "E",    "F",    "G",    "H",    "I",    "J",    "K",   "L",
        "M", "N",    "O",    "P",    "Q",    "R",    "S",    "T",    "U",    "V",    "W",    "X",   "Y",
        "Z", "\xc1", "\xc2", "\xc3", "\xc9", "\xca", "\xcd", "\xd3", "\xd4", "\xd5", "\xda", "\xdc"})
    EXPECT_NE(FirstOrviaRule(static_cast<unsigned char>(letter[0])), nullptr) << letter;
}

// The phoneme lines of a few words, stress and syllable marks included; words
// are separated by " | ". Each call is one utterance, so the cross-word link
// runs over it.
std::string transcribe(const std::string &text) {
  StringList tokens;
  std::istringstream words(text);
  for (std::string w; words >> w;) tokens.push_back("555|" + w);
  std::string out;
  for (const std::string &line : TranscribeTokens(tokens)) {
    if (line.empty() || line == "__") continue;
    if (line[0] == ';') {
      if (!out.empty()) out += " |";
      continue;
    }
    out += (out.empty() ? "" : " ") + line;
  }
  return out;
}

// Words that show each rule family, as the voice expects them (> is the stress
// mark).
TEST_F(OrviaData, WordsAsTheVoiceSaysThem) {
  ASSERT_TRUE(loaded) << loadError;
  // clang-format off
  const struct {
    const char *text;
    const char *lines;  // ^ is the syllable mark
  } cases[] = {
      // nasal vowels and diphthongs
      {"campo", "^k >an ^p w"},
      {"cantam", "^k >an ^t @"},
      {"m\xe3" "e", "^m >an y"},
      {"p\xe3" "es", "^p >an y s2"},
      {"ontem", ">on ^t en"},
      {"cama", "^k >an ^m a"},
      {"cant\xe1vamos", "^k an ^t >a ^v a ^m w s2"},
      {"n\xe3o", "^n @"},
      // coda r and s
      {"mar", "^m >a r2"},
      {"porta", "^p >oo r ^t a"},
      {"casas", "^k >a ^z a s2"},
      {"mesmo", "^m >e z ^m w"},
      {"sexta", "^s >e s2 ^t a"},
      // lh, nh
      {"filho", "^f >i ^lh w"},
      {"banho", "^b >an ^nh w"},
      // final e and o, and the word e
      {"gente", "^j >en ^t y"},
      {"livros", "^l >i ^v r w s2"},
      {"e", "i"},
      // x, c cedilla
      {"caixa", "^k >a y ^x a"},
      {"exemplo", "e ^z >en ^p l w"},
      {"t\xe1xi", "^t >a k ^s i"},
      {"cabe\xe7" "a", "^k a ^b >e ^s a"},
      // qu, gu
      {"quase", "^k w >a ^z y"},
      {"aqui", "a ^k >i"},
      {"guerra", "^g >ee ^rr a"},
      {"\xe1gua", ">a ^g w a"},
      // r
      {"rato", "^rr >a ^t w"},
      {"honra", ">on ^rr a"},
      {"caro", "^k >a ^r w"},
      {"prato", "^p r >a ^t w"},
      // a glide after an accented syllable; the exception list
      {"hist\xf3ria", "i s2 ^t >oo ^r y a"},
      {"pode", "^p >oo ^d y"},
      {"muito", "^m w >in ^t w"},
      // a final r or s before a vowel links to it
      {"mar azul", "^m >a r | a ^z >u w"},
      {"mar calmo", "^m >a r2 | ^k >a w ^m w"},
      {"mais amigos", "^m >a y z | a ^m >i ^g w s2"},
  };
  // clang-format on
  for (const auto &c : cases) {
    std::string lines = c.lines;
    std::replace(lines.begin(), lines.end(), '^', BOUNDARY_MARK);
    EXPECT_EQ(transcribe(c.text), lines) << c.text;
  }
}

// The pitch at a sentence's end, from the targets the timing stage writes
// for the synthesizer: a yes/no question ends at least 2 st above the
// median of its targets and a statement 3 st below it, as heard on a large
// corpus. A question that opens with a question word falls like a
// statement, wherever the word stands from the end, unless a tag ends it.
TEST_F(OrviaData, SentenceEndsRiseForYesNoQuestionsAndFallOtherwise) {
  ASSERT_TRUE(loaded) << loadError;
  // The last target's distance from the median target, in semitones.
  auto endAgainstMedian = [](const std::string &text) {
    std::vector<double> hertz;
    for (const std::string &line : RunOrviaStages(text, 0.8).lines) {
      if (line.empty() || line[0] == ';' || line[0] == '_') continue;
      std::istringstream in(line);
      std::string name;
      int ms = 0, position = 0, hz = 0;
      in >> name >> ms;
      while (in >> position >> hz) hertz.push_back(hz);
    }
    if (hertz.size() < 2) return 0.0;
    double last = hertz.back();
    std::nth_element(hertz.begin(), hertz.begin() + hertz.size() / 2, hertz.end());
    return 12 * std::log2(last / hertz[hertz.size() / 2]);
  };
  // clang-format off
  const struct {
    const char *text;
    bool rises;
  } cases[] = {
      {"Voc\xea comprou um carro novo?", true},
      {"Falhou ao definir hora de modifica\xe7\xe3o?", true},  // stressed on its last sound
      {"Tenho que trabalhar?", true},
      {"Foi s\xf3 eu?", true},                                  // a last word without stress
      {"\xc9 voc\xea, n\xe3o \xe9?", true},                      // a tag
      {"Ele comprou um carro novo.", false},
      {"O rapaz vai trabalhar amanh\xe3.", false},
      {"Foi s\xf3 eu.", false},
      {"Ele comprou um carro novo", false},                      // no final sign
      {"Quem chegou?", false},
      {"Onde est\xe1?", false},
      {"Como vai?", false},
      // question words out of the phrasing's sight, prepositions, tags
      {"Que horas s\xe3o?", false},
      {"Quem chegou ontem?", false},
      {"Por que voc\xea saiu?", false},
      {"Como vai voc\xea?", false},
      {"O que aconteceu com o carro novo?", false},
      {"Quantas pessoas vieram para a festa?", false},
      {"De onde voc\xea vem?", false},
      {"Com quem?", false},
      {"Por que n\xe3o?", false},                               // "n\xe3o" without a comma is no tag
      {"Bom dia. Quando voc\xea chega?", false},               // the second sentence's first word
      {"Quem chegou? Voc\xea viu o carro?", true},             // only the sentence that opens with it
      {"Voc\xea vem, n\xe3o \xe9?", true},
      {"Quem chegou, n\xe9?", true},
      {"Quem chegou, n\xe3o?", true},
      {"Onde fica o banco, hein?", true},
      {"Quando voc\xea chega, certo?", true},
  };
  // clang-format on
  for (const auto &c : cases) {
    double end = endAgainstMedian(c.text);
    if (c.rises)
      EXPECT_GE(end, 2.0) << c.text;
    else
      EXPECT_LE(end, -3.0) << c.text;
  }
}

// The timing stage looks each pair of phonemes up in portug.dfn: it must list
// the voice's units, no more and no fewer.
TEST_F(OrviaData, DiphoneListIsTheVoicesUnits) {
  Voice voice = readVoice();
  ASSERT_FALSE(voice.units.empty()) << KALEVO_VOZ_MBROLA;
  auto nameChar = [](char c) {
    return c == '2' || c == '@' || c == '_' || std::isalpha(static_cast<unsigned char>(c));
  };
  std::set<std::string> listed;
  size_t lines = 0;
  std::istringstream in(readFile(std::string(KALEVO_ORVIA_DADOS) + "/portug.dfn"));
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a == std::string::npos) continue;
    line = line.substr(a, b - a + 1);
    if (std::strchr("!*;", line[0])) continue;
    size_t i = 0;
    while (i < line.size() && nameChar(line[i])) ++i;
    std::string first = line.substr(0, i);
    if (i < line.size()) ++i;
    while (i < line.size() && !nameChar(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && nameChar(line[j])) ++j;
    listed.insert(first + "-" + line.substr(i, j - i));
    ++lines;
  }
  EXPECT_EQ(lines, listed.size()) << "a unit is listed twice";
  EXPECT_EQ(listed, voice.units);
}

}  // namespace

namespace {

// What a call writes to stderr.
template <class Call>
std::string stderrOf(Call call) {
  std::fflush(stderr);
  FILE *capture = std::tmpfile();
  int saved = dup(2);
  dup2(fileno(capture), 2);
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::rewind(capture);
  std::string text;
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

}  // namespace

// The authored files load without a word; a missing or damaged one fails
// the load with the engine's message followed by that file's path.
TEST(OrviaFiles, FailuresNameTheFile) {
  std::string error;
  EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(loadData(KALEVO_ORVIA_DADOS, error)) << error; }), "");
  struct Case {
    const char *extension, *message;
    std::string damaged;
  } cases[] = {
      {".nrl", "Erro na base de dados de portugu\xeas", "(A=a\nB\n"},
      {".exc", "Erro na base de dados de portugu\xeas", "semigual\n\x01\x02=x\n"},
      {".abr", "Erro no arquivo de abreviaturas", "DR\nSR\n"},
      {".pro", "Erro no arquivo de pros\xf3" "dia", "[CHAVES]\n"},
      {".dfn", "Erro no arquivo de pros\xf3" "dia", "-a\n#b\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    for (const char *ext : {".nrl", ".exc", ".abr", ".pro", ".dfn"})
      std::filesystem::copy_file(std::string(KALEVO_ORVIA_DADOS) + "/portug" + ext, dir.file(std::string("portug") + ext));
    std::string file = dir.file(std::string("portug") + c.extension);
    std::filesystem::remove(file);
    stderrOf([&] { EXPECT_FALSE(loadData(dir.path.string(), error)) << c.extension; });
    EXPECT_EQ(error, c.message + std::string(": ") + file);
    dir.write(std::string("portug") + c.extension, c.damaged);
    std::string told = stderrOf([&] { EXPECT_FALSE(loadData(dir.path.string(), error)) << c.extension; });
    EXPECT_EQ(error.rfind(c.message + std::string(": ") + file, 0), 0u) << error;
    EXPECT_NE(told.find(file), std::string::npos) << told;
  }
}

// A data file cut at any byte: with nothing usable left it counts as missing
// and the message says why; with some left it is used, and what it lacks is
// told once with the file and the line where it ends.
TEST(OrviaFiles, EmptyOrCutFilesAreNamedWithTheirLine) {
  const std::string rules = readFile(std::string(KALEVO_ORVIA_DADOS) + "/portug.nrl");
  const std::string diphones = readFile(std::string(KALEVO_ORVIA_DADOS) + "/portug.dfn");
  // The number of the last line of text cut after its first cut bytes.
  auto lineOf = [](const std::string &text, size_t cut) {
    long ends = std::count(text.begin(), text.begin() + static_cast<long>(cut), '\n');
    return std::to_string(ends + (text[cut - 1] != '\n'));
  };
  auto copyData = [](const TempDir &dir) {
    for (const char *ext : {".nrl", ".exc", ".abr", ".pro", ".dfn"})
      std::filesystem::copy_file(std::string(KALEVO_ORVIA_DADOS) + "/portug" + ext, dir.file(std::string("portug") + ext));
  };
  auto count = [](const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  };
  size_t inRules = rules.find("\n(B") + 3;  // inside the first rule for B
  size_t inDiphones = diphones.find("\nb-a\n") + 3;  // "b-" : the pair cut after its first name
  struct Case {
    const char *extension, *content, *message, *why;
  } refused[] = {
      {".nrl", "", "Erro na base de dados de portugu\xeas", "holds no rule"},
      {".nrl", "; only a comment\n(\xc3)=an\n", "Erro na base de dados de portugu\xeas", "no rule for any letter"},
      {".abr", "", "Erro no arquivo de abreviaturas", "no abbreviation in it"},
      {".abr", "; Sr=senhor\n", "Erro no arquivo de abreviaturas", "no abbreviation in it"},
      {".dfn", "", "Erro no arquivo de pros\xf3" "dia", "no diphone in it"},
      {".dfn", "; a-b\n", "Erro no arquivo de pros\xf3" "dia", "no diphone in it"},
  };
  struct Told {
    const char *extension;
    std::string content, said;
  } used[] = {
      {".nrl", rules.substr(0, inRules),
       "line " + lineOf(rules, inRules) + ": no ')' after the focus: (B\n"},
      {".nrl", rules.substr(0, inRules - 2),
       "line " + lineOf(rules, inRules - 2) + ": the file ends here with no rule for the letters B C D F G H J"},
      {".dfn", diphones.substr(0, inDiphones), "line " + lineOf(diphones, inDiphones) + ": one phoneme name, no pair"},
      {".dfn", diphones.substr(0, inDiphones - 2),
       "line " + lineOf(diphones, inDiphones - 2) + ": the list ends here without the pairs with \"_\" of 38 phonemes"},
      {".abr", "Sr=senhor\nDr=dou", "line 2: the file ends inside this line (no line end)"},
      {".abr", "Sr=senhor\nDr=", "line 2: nothing after '='"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(std::string(c.extension) + " " + c.content);
    TempDir dir;
    copyData(dir);
    std::string file = dir.write(std::string("portug") + c.extension, c.content);
    std::string error;
    std::string told = stderrOf([&] { EXPECT_FALSE(loadData(dir.path.string(), error)); });
    EXPECT_EQ(error, c.message + std::string(": ") + file + " (" + c.why + ")");
    EXPECT_EQ(told, "");  // the message above is the one that names it
  }
  // Far larger than any such file: refused unread, in bounded memory.
  const std::pair<const char *, off_t> oversized[] = {{".nrl", 16 << 20}, {".abr", 8 << 20}, {".dfn", 16 << 20}};
  for (const auto &[extension, limit] : oversized) {
    SCOPED_TRACE(extension);
    TempDir dir;
    copyData(dir);
    std::string file = dir.file(std::string("portug") + extension);
    ASSERT_EQ(truncate(file.c_str(), limit + 1), 0);
    std::string error;
    stderrOf([&] { EXPECT_FALSE(loadData(dir.path.string(), error)); });
    EXPECT_NE(error.find(file + " (larger than " + std::to_string(limit >> 20) + " MB)"), std::string::npos) << error;
  }
  for (const Told &c : used) {
    SCOPED_TRACE(std::string(c.extension) + " " + c.said);
    TempDir dir;
    copyData(dir);
    std::string file = dir.write(std::string("portug") + c.extension, c.content);
    std::string error;
    std::string told = stderrOf([&] { EXPECT_TRUE(loadData(dir.path.string(), error)) << error; });
    EXPECT_EQ(count(told, file + " " + c.said), 1u) << told;
  }
}
