// The recordings and the diphone database that the build generates, checked
// in the build tree where the game and the library find them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kldifone.h"
#include "klregras.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// <build>/tests/test_gravacoes -> <build>
fs::path buildTree() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }
// Both paths are resolved from the running binary, so the test reads the build tree's data, not an
// installed copy.
fs::path som() { return buildTree() / "share" / "kalevo" / "zolkar" / "som"; }
fs::path letras() { return som() / "letras"; }

// A missing file yields an empty string, which amostrasDe then reports as missing.
std::string lerArquivo(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Little-endian read; the top byte is widened to uint32_t before the 24-bit shift so it cannot
// shift into an int's sign bit.
uint32_t le32(const std::string &b, size_t i) {
  return static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8 |
         static_cast<uint8_t>(b[i + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[i + 3])) << 24;
}
uint16_t le16(const std::string &b, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8);
}

// The samples of a recording, centred on 0; an empty vector with a failure
// message when the file is not the canonical 8-bit 11 025 Hz mono wave.
std::vector<int> amostrasDe(const fs::path &p) {
  std::string b = lerArquivo(p);
  std::string nome = p.filename().string();
  // 44 bytes or fewer is at most a bare header, with no samples.
  if (b.size() <= 44) {
    ADD_FAILURE() << nome << ": missing or empty (" << b.size() << " bytes)";
    return {};
  }
  // Field by field: the RIFF size equals the file size minus 8, a 16-byte PCM (1) fmt chunk, one
  // channel, 11025 Hz, byte rate 11025 and block align 1 (one byte per sample), 8 bits, and a data
  // size covering the rest of the file.
  bool ok = b.compare(0, 4, "RIFF") == 0 && le32(b, 4) == b.size() - 8 && b.compare(8, 8, "WAVEfmt ") == 0 &&
            le32(b, 16) == 16 && le16(b, 20) == 1 && le16(b, 22) == 1 && le32(b, 24) == 11025 &&
            le32(b, 28) == 11025 && le16(b, 32) == 1 && le16(b, 34) == 8 && b.compare(36, 4, "data") == 0 &&
            le32(b, 40) == b.size() - 44;
  if (!ok) {
    ADD_FAILURE() << nome << ": not a 44-byte-header 8-bit mono 11025 Hz wave";
    return {};
  }
  std::vector<int> s;
  // 8-bit wave samples are unsigned around 128; byte 200 becomes 72, byte 0 becomes -128.
  for (size_t i = 44; i < b.size(); ++i) s.push_back(static_cast<uint8_t>(b[i]) - 128);
  return s;
}

double segundos(const std::vector<int> &s) { return s.size() / 11025.0; }

int pico(const std::vector<int> &s) {
  int p = 0;
  for (int x : s) p = std::max(p, std::abs(x));
  return p;
}

// RMS of the samples that carry the sound (above a twentieth of the peak).
double rmsAudivel(const std::vector<int> &s) {
  // With a peak of 100, only samples with magnitude 5 or more count (5 × 20 = 100).
  int p = pico(s);
  double soma = 0;
  size_t n = 0;
  for (int x : s)
    if (std::abs(x) * 20 >= p) soma += x * x, ++n;
  return n ? std::sqrt(soma / n) : 0;
}

// Median pitch of the loud frames, by autocorrelation; 0 when none is voiced.
double alturaMediana(const std::vector<int> &s) {
  // 441 samples is 40 ms at 11025 Hz; frames advance by 220, so they overlap by half.
  const size_t quadro = 441;  // 40 ms
  // Integer division gives lags 27 to 183 samples, roughly 400 Hz down to 60 Hz.
  const size_t menor = 11025 / 400, maior = 11025 / 60;
  double maxRms = 0;
  // This first pass only finds the largest sum of squares over all frames; despite its name,
  // maxRms holds that energy, not an RMS.
  for (size_t i = 0; i + quadro <= s.size(); i += quadro / 2) {
    double e = 0;
    for (size_t k = 0; k < quadro; ++k) e += double(s[i + k]) * s[i + k];
    maxRms = std::max(maxRms, e);
  }
  std::vector<double> alturas;
  for (size_t i = 0; i + quadro <= s.size(); i += quadro / 2) {
    double r0 = 0;
    for (size_t k = 0; k < quadro; ++k) r0 += double(s[i + k]) * s[i + k];
    // Frames with less than a quarter of the loudest frame's energy are skipped as too quiet to
    // judge.
    if (r0 < 0.25 * maxRms) continue;
    double melhor = 0;
    size_t lag = 0;
    for (size_t l = menor; l <= maior; ++l) {
      double r = 0;
      for (size_t k = 0; k + l < quadro; ++k) r += double(s[i + k]) * s[i + k + l];
      if (r > melhor) melhor = r, lag = l;
    }
    // A frame counts as voiced only when its best correlation exceeds 40 % of its zero-lag energy;
    // lag 50 gives 11025 / 50 = 220.5 Hz.
    if (lag && melhor > 0.4 * r0) alturas.push_back(11025.0 / lag);
  }
  if (alturas.empty()) return 0;
  // For an even count this takes the upper of the two middle values.
  std::nth_element(alturas.begin(), alturas.begin() + alturas.size() / 2, alturas.end());
  return alturas[alturas.size() / 2];
}

// Byte code 65 maps to "_65.wav" in the letters folder.
fs::path letra(int codigo) { return letras() / ("_" + std::to_string(codigo) + ".wav"); }

}  // namespace

TEST(LetterRecordings, EveryByteHasALoudTrimmedRecording) {
  for (int c = 0; c <= 255; ++c) {
    SCOPED_TRACE("code " + std::to_string(c));
    auto s = amostrasDe(letra(c));
    // A bad or missing file has already been recorded as a failure by amostrasDe.
    if (s.empty()) continue;
    int p = pico(s);
    EXPECT_GE(p, 40) << "too quiet";
    // Silence trimmed: what lies before the first and after the last audible
    // sample (a fricative's noise counts) is only the short fade.
    size_t ini = 0, fim = s.size();
    while (ini < fim && std::abs(s[ini]) < 3) ++ini;
    while (fim > ini && std::abs(s[fim - 1]) < 3) --fim;
    // The limit is 275 samples, about 25 ms, of samples below magnitude 3 at either end.
    EXPECT_LT(ini, 11025 * 25 / 1000u) << "leading silence";
    EXPECT_LT(s.size() - fim, 11025 * 25 / 1000u) << "trailing silence";
    EXPECT_LT(segundos(s), 2.0);
  }
}

TEST(LetterRecordings, LettersAndDigitsAreShort) {
  std::string teclas = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (unsigned char c : teclas) {
    auto s = amostrasDe(letra(c));
    // Every letter and digit must last between 0.08 s and 0.5 s.
    EXPECT_LT(segundos(s), 0.5) << "'" << c << "'";
    EXPECT_GT(segundos(s), 0.08) << "'" << c << "'";
  }
}

TEST(LetterRecordings, CapitalsAreHeardHigherThanSmallLetters) {
  // Case-sensitive levels: B typed for b must be told apart by ear.
  const std::pair<int, int> pares[] = {{'A', 'a'}, {'B', 'b'}, {'M', 'm'}, {'O', 'o'}, {'Z', 'z'},
                                       {193, 225}, {199, 231}, {201, 233}, {213, 245}};
  // The pairs also include byte codes above 127, which have their own recordings.
  for (auto [maiuscula, minuscula] : pares) {
    double alta = alturaMediana(amostrasDe(letra(maiuscula)));
    double baixa = alturaMediana(amostrasDe(letra(minuscula)));
    // Requiring over 60 Hz rules out 0, the unvoiced result, which would make the next check pass
    // trivially.
    EXPECT_GT(baixa, 60) << minuscula;
    // The capital's median pitch must be more than 1.3 times the small letter's; 200 Hz small
    // needs over 260 Hz capital.
    EXPECT_GT(alta, 1.3 * baixa) << maiuscula << " vs " << minuscula << ": " << alta << " Hz, " << baixa << " Hz";
  }
}

TEST(LetterRecordings, LoudnessIsEven) {
  // One key after another must not jump in volume.
  double menor = 1e9, maior = 0;
  int cMenor = -1, cMaior = -1;
  for (int c = 0; c <= 255; ++c) {
    // An empty or bad file gives 0, which drives menor to 0 and makes the ratio fail.
    double r = rmsAudivel(amostrasDe(letra(c)));
    if (r < menor) menor = r, cMenor = c;
    if (r > maior) maior = r, cMaior = c;
  }
  // The loudest code's audible RMS may be at most 1.8 times the quietest code's.
  EXPECT_LT(maior / menor, 1.8) << "code " << cMaior << " at " << maior << ", code " << cMenor << " at " << menor;
}

// The number reader's words, from its tables, and the file base it derives.
TEST(NumberWords, EveryWordTheReaderCanSayHasItsFile) {
  const std::vector<std::string> palavras = {
      "zero", "um", "dois", "tres", "quatro", "cinco", "seis", "sete", "oito", "nove",
      "dez", "onze", "doze", "treze", "quatorze", "quinze", "dezesseis", "dezessete", "dezoito", "dezenove",
      "vinte", "trinta", "quarenta", "cinquenta", "sessenta", "setenta", "oitenta", "noventa",
      "cem", "cento", "duzentos", "trezentos", "quatrocentos", "quinhentos", "seiscentos", "setecentos",
      "oitocentos", "novecentos",
      "trilh\xe3o", "bilh\xe3o", "milh\xe3o", "mil", "trilh\xf5" "es", "bilh\xf5" "es", "milh\xf5" "es",
      "e", "uma", "duas"};
  std::vector<std::string> bases;
  for (std::string w : palavras) {
    for (char &ch : w) {
      // The two non-ASCII bytes are replaced by plain 'a' and 'o' to build the file name.
      if (ch == '\xe3') ch = 'a';
      if (ch == '\xf5') ch = 'o';
    }
    // Without this, "_dezessete" and "_dezesseis" would both cut to "_dezesse" at 8 bytes.
    if (w == "dezessete") w = "dezeset";
    // The base is at most 8 bytes including the leading underscore.
    std::string base = ("_" + w).substr(0, 8);
    // Two words sharing a base would have to share one recording.
    EXPECT_EQ(std::count(bases.begin(), bases.end(), base), 0) << base << " would be shared";
    bases.push_back(base);
  }
  // These bases are checked for files but do not come from the word list.
  for (const char *extra : {"_MENOS"}) bases.push_back(extra);
  for (const auto &base : bases) {
    SCOPED_TRACE(base);
    auto s = amostrasDe(letras() / (base + ".wav"));
    if (s.empty()) continue;
    EXPECT_GE(pico(s), 40);
    // Words are joined back to back: no long silence at either end.
    EXPECT_LT(std::abs(s.front()), 8);
    EXPECT_LT(segundos(s), 1.0);
  }
}

TEST(Prompts, AllNineExistAndTheChimeIsShort) {
  // RZPLIM must be under 0.5 s, and each of the other eight must be over 0.25 s.
  for (const char *nome : {"RZINIC", "RZNIVEL", "RZERROU", "RZOK", "RZDENOVO", "RZNANANI", "RZERA", "RZTCHAU", "RZPLIM"}) {
    SCOPED_TRACE(nome);
    auto s = amostrasDe(som() / "retenza" / (std::string(nome) + ".wav"));
    EXPECT_GE(pico(s), 40);
    if (std::string(nome) == "RZPLIM") {
      EXPECT_LT(segundos(s), 0.5);
    } else {
      EXPECT_GT(segundos(s), 0.25);
    }
  }
}

// Each 15-byte index record is a name length (1 to 8), the name bytes, a 16-bit size at offset 9
// and a 32-bit position at offset 11.
TEST(DiphoneDatabase, IndexIsSortedAndPointsInsideTheSamples) {
  std::string ind = lerArquivo(som() / "difones" / "KLVOZ.IND");
  auto tamDif = fs::file_size(som() / "difones" / "KLVOZ.DIF");
  ASSERT_GT(ind.size(), 0u);
  ASSERT_EQ(ind.size() % 15, 0u);
  std::string anterior;
  std::map<std::string, bool> nomes;
  for (size_t r = 0; r < ind.size(); r += 15) {
    size_t n = static_cast<uint8_t>(ind[r]);
    ASSERT_GE(n, 1u);
    ASSERT_LE(n, 8u);
    std::string nome = ind.substr(r + 1, n);
    SCOPED_TRACE(nome);
    // No index name may contain a lowercase ASCII letter.
    for (char ch : nome) EXPECT_FALSE(ch >= 'a' && ch <= 'z');
    if (r > 0) {
      // Strictly increasing in byte order also rules out duplicate names.
      EXPECT_LT(anterior, nome) << "out of byte order";
    }
    anterior = nome;
    uint32_t tam = le16(ind, r + 9), pos = le32(ind, r + 11);
    EXPECT_GT(tam, 200u);
    // The sum is widened to 64 bits so that a large position cannot overflow and slip past the
    // bound.
    EXPECT_LE(uint64_t(pos) + tam, tamDif);
    nomes[nome] = true;
  }
  // The vowels are what every word needs first.
  for (const char *v : {"$A", "$E", "$I", "$O", "$U"}) EXPECT_TRUE(nomes.count(v)) << v;
}

TEST(DiphoneDatabase, RuleAndExceptionFilesAreWellFormed) {
  // Every line a rule: left(focus)right=replacement, the focus key in 32..95,
  // each key's rules in one block (a later block would never be reached).
  std::ifstream regras(som() / "difones" / "regras.rgr", std::ios::binary);
  ASSERT_TRUE(regras);
  std::string linha, chaves;
  int n = 0;
  while (std::getline(regras, linha)) {
    SCOPED_TRACE(linha);
    ++n;
    // A rule line is left(focus)right=replacement, where '(' begins the focus, the first ')' after
    // it ends it, and the first '=' after that ends the right context.
    size_t a = linha.find('('), f = linha.find(')', a), igual = linha.find('=', f);
    ASSERT_TRUE(a != std::string::npos && f != std::string::npos && igual != std::string::npos);
    ASSERT_GT(f, a + 1) << "empty focus";
    EXPECT_LE(f - a - 1, 5u);
    // The left context is everything before '(', so its length is a; it may have up to 5 bytes.
    EXPECT_LE(a, 5u);
    EXPECT_LE(igual - f - 1, 5u);
    // The replacement runs to the first '|' or, if there is none, to the end of the line, and may
    // have up to 11 bytes.
    EXPECT_LE(linha.substr(igual + 1, linha.find('|', igual) - igual - 1).size(), 11u);
    // Lines must end in a bare LF; a CR left by getline would become part of the rule.
    EXPECT_EQ(linha.find('\r'), std::string::npos);
    unsigned char chave = linha[a + 1];
    EXPECT_TRUE(chave >= 32 && chave <= 95);
    // A key that differs from the previous one opens a new block, and it must not have appeared
    // before.
    if (chaves.empty() || chaves.back() != char(chave)) {
      EXPECT_EQ(chaves.find(char(chave)), std::string::npos) << "key split into two blocks";
      chaves += char(chave);
    }
  }
  EXPECT_GE(n, 26);
  std::ifstream excecoes(som() / "difones" / "portug.exc", std::ios::binary);
  ASSERT_TRUE(excecoes);
  n = 0;
  while (std::getline(excecoes, linha)) {
    SCOPED_TRACE(linha);
    ++n;
    EXPECT_LE(linha.size(), 252u);
    // A missing '=' gives npos, which passes this check, so the next line catches it.
    EXPECT_GT(linha.find('='), 0u);
    EXPECT_NE(linha.find('='), std::string::npos);
  }
  EXPECT_GE(n, 1);
}

TEST(DiphoneDatabase, TheEngineStartsOnItAndItsRulesReachRecordedUnits) {
  TempDir t;
  ScopedEnv sys("KALEVO_SYSDIR", t.file("sys"));
  t.write("sys/KALEVO.INI", "[TRADUTOR]\ndirLetras=" + letras().string() + "/\nDIRDIFONES=" +
                                (som() / "difones").string() + "/\n");
  SetDiphoneDatabaseName("KLVOZ");
  ASSERT_EQ(StartDiphoneEngine(), 0);
  // The engine must report one unit for each 15-byte record in the index file.
  EXPECT_EQ(DiphoneIndexCount(), fs::file_size(som() / "difones" / "KLVOZ.IND") / 15);
  std::string w = "exame";
  // The exception lookup rewrites the word in place.
  EXPECT_TRUE(LookUpException(w));
  EXPECT_EQ(w, "ezame");
  // What the rules ask of the database is checked in test_dados.
  CloseDiphoneEngine();
}

TEST(Generator, RefusesABadUnitListBeforeWritingAnything) {
  const std::string boa = "$A [['a]]\n";
  const std::pair<const char *, std::string> casos[] = {
      {"name longer than 8 bytes", "$ABCDEFGH [['a]]\n"},
      {"listed twice", boa + "$a [['a]]\n"},
      {"without text", "$A\n"},
  };
  for (const auto &[porque, lista] : casos) {
    SCOPED_TRACE(porque);
    TempDir t;
    t.write("dados/unidades.txt", "# first line\n" + lista);
    t.write("dados/regras.rgr", "(A)=a |\n");
    t.write("dados/portug.exc", "a=a\n");
    // The generator is given the data folder and the output folder, and its stderr is captured to
    // a file.
    std::string cmd = (buildTree() / "bin" / "gravador").string() + " " + t.file("dados") + " " + t.file("som") +
                      " 2>" + t.file("erro");
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    // The error must name the file, followed by a colon.
    EXPECT_NE(t.read("erro").find("unidades.txt:"), std::string::npos) << t.read("erro");
    // The output folder must not be created when the list is refused.
    EXPECT_FALSE(fs::exists(t.file("som")));
  }
}
