/*
 * Turns written forms in Windows-1252 text into spoken Portuguese words: dates, times, fractions,
 * ranges, digit groups, ordinals, money, amounts with units, years, Roman numerals, addresses,
 * titles, abbreviations and lone signs. A built-in data file is converted from UTF-8 and parsed
 * once by load into sections of key and word pairs kept in the single forms object. Its number
 * entries become the NumberWordTables that klextenso's functions read. expandWrittenForms walks
 * the text left to right and, at each word start, tries an address, a number form, a currency
 * prefix, then Roman numerals, titles and abbreviations. Anything not matched is copied byte by
 * byte. Both public functions call load first, so every lookup sees parsed data.
 */
#include "klformas.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "klcodepage.h"
#include "klextenso.h"

// The data file, built in by CMake (formas_dados.cpp).
extern const char *const KALEVO_FORMAS_DADOS;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The parsed data file. Each section keeps its pairs in file order, so a lookup finds the first of
// any repeated key.
struct Forms {
  bool loaded = false;
  std::map<std::string, Entries> sections;
  // Longest first, so that "US$" is tried before "$" and "km/h" before "km".
  Entries currencies, units;
  // The number words of [numeros], in the tables klextenso reads.
  std::vector<std::string> words;
  // Ten slots per table, indexed as NumberWordTables expects; the pointers refer into the strings
  // held by words.
  const char *units_[10] = {}, *teens[10] = {}, *tens[10] = {}, *hundreds[10] = {};
  const char *unitsFeminine[10] = {}, *hundredsFeminine[10] = {};
  NumberWordTables tables{};
};

// Shared state: written only by load and buildNumberTables, read by every helper below.
Forms forms;

// Strips blanks, tabs and the carriage return of a CRLF line end from both sides; other characters
// are kept.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
  return std::string(s.substr(a, b - a));
}

// "quil\xf4metros_por_hora" -> "quil\xf4metros por hora".
std::string spaced(std::string words) {
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

// Linear scan of one section in file order; nullptr when either the section or the key is absent.
const std::string *find(const char *section, std::string_view key) {
  auto s = forms.sections.find(section);
  if (s == forms.sections.end()) return nullptr;
  for (const auto &[k, w] : s->second)
    if (k == key) return &w;
  return nullptr;
}

// Falls back to the key itself, so a missing entry such as ("palavras", "virgula") is spoken as
// "virgula".
std::string word(const char *section, const std::string &key) {
  const std::string *w = find(section, key);
  return w ? spaced(*w) : key;
}

// "one many" -> one of the two; a single word is both.
std::string oneOrMany(const std::string &pair, bool many) {
  // Splits at the first blank only and turns underscores into blanks afterwards, so a multiword
  // form must join its words with underscores. For example, "real reais" gives "reais" when many.
  size_t blank = pair.find(' ');
  if (blank == std::string::npos) return spaced(pair);
  return spaced(many ? pair.substr(blank + 1) : pair.substr(0, blank));
}

// Places each [numeros] key by its value: "7" goes to units[7] with its second word in
// unitsFeminine[7], "13" to teens[3], "40" to tens[4], "100" to hundreds[0], "101" to hundreds[1]
// and "300" to hundreds[3]. Keys of any other shape are ignored.
void buildNumberTables() {
  // operator[] creates an empty section when the file has none, which leaves every slot empty.
  const Entries &numbers = forms.sections["numeros"];
  // Each entry stores exactly two strings, so this reserve keeps the vector from reallocating. A
  // reallocation would move the strings and leave the c_str pointers kept in the tables dangling.
  forms.words.reserve(2 * numbers.size());
  auto keep = [](const std::string &w) { return forms.words.emplace_back(w).c_str(); };
  for (const auto &[key, pair] : numbers) {
    int v = std::atoi(key.c_str());
    const char *m = keep(oneOrMany(pair, false)), *f = keep(oneOrMany(pair, true));
    if (v < 10) forms.units_[v] = m, forms.unitsFeminine[v] = f;
    else if (v < 20) forms.teens[v - 10] = m;
    else if (v < 100 && v % 10 == 0) forms.tens[v / 10] = m;
    else if (v == 100) forms.hundreds[0] = forms.hundredsFeminine[0] = m;
    else if (v == 101) forms.hundreds[1] = forms.hundredsFeminine[1] = m;
    else if (v < 1000 && v % 100 == 0) forms.hundreds[v / 100] = m, forms.hundredsFeminine[v / 100] = f;
  }
  // Every slot the file leaves unset gets an empty string, so the tables hold no null pointers.
  for (auto *table : {forms.units_, forms.teens, forms.tens, forms.hundreds, forms.unitsFeminine, forms.hundredsFeminine})
    for (int i = 0; i < 10; ++i)
      if (!table[i]) table[i] = "";
  // Built only after the arrays are filled. The arrays live inside the global forms object, so the
  // pointers stay valid.
  forms.tables = {forms.units_, forms.teens, forms.tens, forms.hundreds, forms.unitsFeminine, forms.hundredsFeminine};
}

// Sets loaded before parsing, so every later call returns at once. Each line is a "[section]"
// header, a "#" comment, or a key with optional words after the first blank or tab.
void load() {
  if (forms.loaded) return;
  forms.loaded = true;
  // Converted to Windows-1252 so keys compare byte for byte with the text being expanded.
  std::string data = utf8ToCp1252(KALEVO_FORMAS_DADOS);
  std::string section;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string line = trim(std::string_view(data).substr(at, end - at));
    // Steps past the newline. On the last line end equals the size, so the loop stops.
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // Lines before any header go to the section with the empty name.
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    size_t blank = line.find_first_of(" \t");
    std::string key = line.substr(0, blank);
    // A key with nothing after it gets empty words.
    std::string words = blank == std::string::npos ? "" : trim(std::string_view(line).substr(blank));
    forms.sections[section].emplace_back(key, words);
  }
  // stable_sort keeps file order among keys of equal length, so the first listed of two
  // equal-length symbols wins.
  auto longestFirst = [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); };
  forms.currencies = forms.sections["moedas"];
  forms.units = forms.sections["unidades"];
  std::stable_sort(forms.currencies.begin(), forms.currencies.end(), longestFirst);
  std::stable_sort(forms.units.begin(), forms.units.end(), longestFirst);
  buildNumberTables();
}

// Character classes of the Windows-1252 code page. 0xD7 and 0xF7 are excluded because they are
// signs, not letters.
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isUpper(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool isLower(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c != 0xF7); }
// Adds a few letters that this code page places in the 0x80–0x9F range.
bool isLetter(uint8_t c) { return isUpper(c) || isLower(c) || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F; }
bool isWordChar(uint8_t c) { return isDigit(c) || isLetter(c); }

// Returns 0 past the end. 0 is neither digit nor letter, so every scan below stops at the end
// without its own bounds check.
uint8_t at(std::string_view s, size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; }

// Adding 32 lowers both ASCII and the 0xC0–0xDE capitals, because their lower forms sit 32 higher
// in this code page.
std::string lower(std::string_view w) {
  std::string out(w);
  for (char &ch : out)
    if (isUpper(static_cast<uint8_t>(ch))) ch = static_cast<char>(ch + 32);
  return out;
}

size_t digitsAt(std::string_view s, size_t i) {
  size_t n = 0;
  while (isDigit(at(s, i + n))) n++;
  return n;
}

size_t lettersAt(std::string_view s, size_t i) {
  size_t n = 0;
  while (isLetter(at(s, i + n))) n++;
  return n;
}

// Reads at most 15 digits, which always fits in uint64_t. The input is taken to be digits only.
uint64_t value(std::string_view digits) {
  uint64_t v = 0;
  for (char c : digits.substr(0, 15)) v = v * 10 + static_cast<uint64_t>(c - '0');
  return v;
}

// Also true at the end of the text, since at gives 0 there.
bool endsWord(std::string_view s, size_t i) { return !isWordChar(at(s, i)); }

bool listed(const char *section, std::string_view key) { return find(section, key) != nullptr; }

// Whether a noun is feminine: its own list, then the list of masculine ones
// that look feminine, then the endings. A plural is looked up singular.
bool isFeminine(std::string_view written) {
  std::string w = lower(written);
  if (w.size() < 2) return false;
  std::vector<std::string> forms_{w};
  // An ending only counts when the word is longer than it, so a word equal to an ending is not
  // reduced.
  auto endsIn = [&](const char *e) { return w.size() > std::string_view(e).size() && w.ends_with(e); };
  if (endsIn("\xf5" "es")) forms_.push_back(w.substr(0, w.size() - 3) + "\xe3o");
  if (endsIn("\xe3" "es")) forms_.push_back(w.substr(0, w.size() - 3) + "\xe3o");
  if (endsIn("ns")) forms_.push_back(w.substr(0, w.size() - 2) + "m");
  if (endsIn("es")) forms_.push_back(w.substr(0, w.size() - 2));
  if (endsIn("s")) forms_.push_back(w.substr(0, w.size() - 1));
  for (const std::string &f : forms_)
    if (listed("masculinos", f)) return false;
  for (const std::string &f : forms_)
    if (listed("femininos", f)) return true;
  for (const auto &[ending, unused] : forms.sections["terminacoes"])
    for (const std::string &f : forms_)
      if (f.size() > ending.size() && f.ends_with(ending)) return true;
  return false;
}

// Trimmed because klextenso's results can end in a scale word's trailing space.
std::string numberWords(uint64_t n, bool feminine = false) {
  return trim(wholeNumberWords(n, forms.tables, feminine));
}

std::string yearOf(uint64_t n) { return trim(yearWords(n, forms.tables)); }

// Each digit on its own: telephones, CEP, CPF.
void appendDigits(std::string_view digits, std::string &out) {
  for (char d : digits) {
    if (!isDigit(static_cast<uint8_t>(d))) continue;
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += d;
  }
}

// The word that starts at i after blanks; empty when none.
std::string_view wordAfter(std::string_view s, size_t i) {
  while (at(s, i) == ' ') i++;
  // min keeps substr from throwing when the blanks run to the end; lettersAt gives 0 there.
  return s.substr(std::min(i, s.size()), lettersAt(s, i));
}

// The word before i (a word start), across blanks; empty when none.
std::string_view wordBefore(std::string_view s, size_t i) {
  // Only blanks are skipped backwards. In "em, 1985" the comma stops the scan, so the result is
  // empty.
  size_t end = i;
  while (end > 0 && s[end - 1] == ' ') end--;
  size_t start = end;
  while (start > 0 && isLetter(static_cast<uint8_t>(s[start - 1]))) start--;
  return s.substr(start, end - start);
}

// An amount from i: 1.500,00 or 3,5 or 20. Its whole part without the
// thousands points, its decimal digits ("" for none); its length.
struct Amount {
  // Bytes of the text taken, including thousands points and the decimal comma.
  size_t length = 0;
  std::string whole, decimals;
  // Set when at least one ".ddd" group was joined.
  bool thousands = false;
};

// Trace "1.500,00": n is 1 and whole is "1"; ".500" makes it "1500" with length 5; ",00" gives
// decimals "00" and length 8. Groups are joined only after a lead of up to 3 digits, and the size
// test caps whole at 15 digits. A decimal run longer than 6 digits leaves the comma untaken.
Amount amountAt(std::string_view s, size_t i) {
  Amount a;
  size_t n = digitsAt(s, i);
  if (n == 0 || n > 15) return a;
  a.whole.assign(s.substr(i, n));
  a.length = n;
  if (n <= 3)
    while (at(s, i + a.length) == '.' && digitsAt(s, i + a.length + 1) == 3 && a.whole.size() < 13) {
      a.whole.append(s.substr(i + a.length + 1, 3));
      a.length += 4;
      a.thousands = true;
    }
  if (at(s, i + a.length) == ',') {
    size_t c = digitsAt(s, i + a.length + 1);
    if (c > 0 && c <= 6) {
      a.decimals.assign(s.substr(i + a.length + 1, c));
      a.length += 1 + c;
    }
  }
  return a;
}

// Each leading zero is read on its own while at least one digit remains: "05" gives the zero word
// then "cinco", and "00" gives the zero word then numberWords(0).
std::string decimalWords(const std::string &decimals) {
  std::string out;
  size_t z = 0;
  while (z + 1 < decimals.size() && decimals[z] == '0') out += word("numeros", "0") + " ", z++;
  return out + numberWords(value(decimals.substr(z)));
}

// Only the whole part agrees with a feminine noun; the decimals stay masculine.
std::string amountWords(const Amount &a, bool feminine) {
  std::string out = numberWords(value(a.whole), feminine);
  if (!a.decimals.empty()) out += " " + word("palavras", "virgula") + " " + decimalWords(a.decimals);
  return out;
}

// "1,0" is not one, so its unit stays plural.
bool isOne(const Amount &a) { return value(a.whole) == 1 && a.decimals.empty(); }

// The scale word after an amount ("mil", "milh\xf5es"); its value, 0 if none.
uint64_t scaleAt(std::string_view s, size_t i, size_t &length) {
  size_t gap = at(s, i) == ' ' ? 1 : 0;
  std::string_view w = s.substr(std::min(i + gap, s.size()), lettersAt(s, i + gap));
  const std::string *scale = find("escalas", lower(w));
  // An empty word must not count, even if the section had a matching key.
  if (!scale || w.empty()) return 0;
  length = gap + w.size();
  return value(*scale);
}

// Money: "dois reais e cinquenta centavos", "um milh\xe3o de reais".
std::string money(const std::string &units, const Amount &a, uint64_t scale, const std::string &scaleWord) {
  uint64_t whole = value(a.whole);
  if (scale > 0) {
    // 2,5 mil is 2500; 2,555 mil is read as written.
    uint64_t tenth = 1;
    for (size_t k = 0; k < a.decimals.size(); ++k) tenth *= 10;
    if (scale % tenth != 0) return amountWords(a, false) + " " + scaleWord + " " + word("palavras", "de") + " " + oneOrMany(units, true);
    whole = whole * scale + value(a.decimals) * (scale / tenth);
    bool de = whole >= 1000000 && whole % 1000000 == 0;
    return numberWords(whole) + " " + (de ? word("palavras", "de") + " " : "") + oneOrMany(units, true);
  }
  std::string out;
  int cents = -1;
  // One decimal digit counts tens of cents: "2,5" is 50 cents. More than two decimals cannot be
  // cents and are read as a plain amount before the plural currency.
  if (a.decimals.size() == 1) cents = static_cast<int>(value(a.decimals)) * 10;
  else if (a.decimals.size() == 2) cents = static_cast<int>(value(a.decimals));
  if (cents < 0 && !a.decimals.empty()) return amountWords(a, false) + " " + oneOrMany(units, true);
  // A zero whole with cents drops the whole part: "0,50" reads only the cents. A zero amount with
  // no cents still says zero with the plural currency, since only 1 takes the singular.
  if (!(whole == 0 && cents > 0)) {
    bool de = whole >= 1000000 && whole % 1000000 == 0;
    out = numberWords(whole) + " " + (de ? word("palavras", "de") + " " : "") + oneOrMany(units, whole != 1);
  }
  if (cents > 0) {
    if (!out.empty()) out += " " + word("palavras", "e") + " ";
    // The centavos section is keyed by "um" and "muitos" for its singular and plural.
    out += numberWords(static_cast<uint64_t>(cents)) + " " + (cents == 1 ? word("centavos", "um") : word("centavos", "muitos"));
  }
  return out;
}

// Splits n into its thousands, hundreds, tens and units and looks each up in ordinais: 1234 uses
// keys "1000", "200", "30" and "4". Any missing key falls back to the cardinal words of the whole
// n. 0 gives "".
std::string ordinal(int n, bool feminine) {
  std::string out;
  for (int unit : {1000, 100, 10, 1}) {
    int d = n / unit % 10 * unit;
    if (unit == 1000) d = n / 1000 * 1000;
    if (d == 0) continue;
    const std::string *w = find("ordinais", std::to_string(d));
    if (!w) return numberWords(static_cast<uint64_t>(n), feminine);
    if (!out.empty()) out += ' ';
    out += oneOrMany(*w, feminine);
  }
  return out;
}

// Day 1 is said as an ordinal and other days as cardinals. The month comes from meses by its
// number, and the year, when given, goes through yearOf.
std::string dateWords(int day, int month, std::string_view year) {
  std::string de = word("palavras", "de");
  std::string out = (day == 1 ? ordinal(1, false) : numberWords(static_cast<uint64_t>(day))) + " " + de + " " +
                    word("meses", std::to_string(month));
  if (!year.empty()) out += " " + de + " " + yearOf(value(year));
  return out;
}

// Month lengths are not checked, so 31/02 passes.
bool validDate(int day, int month) { return day >= 1 && day <= 31 && month >= 1 && month <= 12; }

// Hours are feminine: "uma hora", "duas horas", "vinte e duas".
std::string hourWords(int hours) {
  return hours == 0 ? word("numeros", "0") + " " + word("palavras", "hora") : numberWords(static_cast<uint64_t>(hours), true);
}

// 0 and 1 take the singular.
std::string hoursWord(int hours) { return word("palavras", hours <= 1 ? "hora" : "horas"); }

// A unit after the amount at i (blank or not): the unit's entry; its length.
const std::pair<std::string, std::string> *unitAt(std::string_view s, size_t i, size_t &length, const WrittenFormsVoice &voice) {
  size_t gap = at(s, i) == ' ' ? 1 : 0;
  for (const auto &unit : forms.units) {
    if (s.substr(std::min(i + gap, s.size()), unit.first.size()) != unit.first) continue;
    size_t end = i + gap + unit.first.size();
    if (isLetter(at(s, end)) || isDigit(at(s, end))) continue;
    // "km/h" is not "km" and a slash.
    if (at(s, end) == '/' && isLetter(at(s, end + 1))) continue;
    // The voice's own abbreviation ("km." in its file) is its to read.
    if (at(s, end) == '.' && at(s, end + 1) == ' ' && voice.abbreviation && !voice.writesAbbreviations && isLetter(static_cast<uint8_t>(unit.first[0])) &&
        !voice.abbreviation(unit.first).empty())
      continue;
    // A lone "h" or "m" needs the blank-free form or a blank after it.
    length = end - i;
    return &unit;
  }
  return nullptr;
}

// The forms that begin with a number at i; false when none does.
bool numberForm(std::string_view s, size_t i, std::string &out, size_t &used, const WrittenFormsVoice &voice) {
  size_t n = digitsAt(s, i);
  // 2024-12-25
  if (n == 4 && at(s, i + 4) == '-' && digitsAt(s, i + 5) == 2 && at(s, i + 7) == '-' && digitsAt(s, i + 8) == 2 &&
      endsWord(s, i + 10)) {
    int month = static_cast<int>(value(s.substr(i + 5, 2))), day = static_cast<int>(value(s.substr(i + 8, 2)));
    if (validDate(day, month)) {
      out += dateWords(day, month, s.substr(i, 4));
      used = 10;
      return true;
    }
  }
  // 21/04/2025, 1/4/25, 10-12-2003, 12.05.2020
  if (n >= 1 && n <= 2) {
    uint8_t sep = at(s, i + n);
    size_t m = digitsAt(s, i + n + 1);
    // Both separators must be the same. A two-digit year is not accepted with points.
    if ((sep == '/' || sep == '-' || sep == '.') && m >= 1 && m <= 2 && at(s, i + n + 1 + m) == sep) {
      size_t y = digitsAt(s, i + n + 2 + m);
      if ((y == 4 || (y == 2 && sep != '.')) && endsWord(s, i + n + 2 + m + y)) {
        int day = static_cast<int>(value(s.substr(i, n))), month = static_cast<int>(value(s.substr(i + n + 1, m)));
        if (validDate(day, month)) {
          out += dateWords(day, month, s.substr(i + n + 2 + m, y));
          used = n + 2 + m + y;
          return true;
        }
      }
    }
    // 1/2, 3/4; 05/03, 25/12
    if (sep == '/' && m >= 1 && m <= 4 && endsWord(s, i + n + 1 + m) && at(s, i + n + 1 + m) != '/') {
      uint64_t a = value(s.substr(i, n)), b = value(s.substr(i + n + 1, m));
      const std::string *denominator = find("fracoes", std::to_string(b));
      bool leadingZero = at(s, i) == '0' || at(s, i + n + 1) == '0';
      if (denominator && !leadingZero && a >= 1 && a < b) {
        out += a == 1 && b == 2 ? oneOrMany(*denominator, false)
                                : numberWords(a) + " " + oneOrMany(*denominator, a != 1);
        used = n + 1 + m;
        return true;
      }
      if (m <= 2 && validDate(static_cast<int>(a), static_cast<int>(b))) {
        out += dateWords(static_cast<int>(a), static_cast<int>(b), "");
        used = n + 1 + m;
        return true;
      }
    }
    // 7:30, 12:00
    if (sep == ':' && m == 2 && !(at(s, i + n + 3) == ':' && isDigit(at(s, i + n + 4))) && endsWord(s, i + n + 3)) {
      int hours = static_cast<int>(value(s.substr(i, n))), minutes = static_cast<int>(value(s.substr(i + n + 1, 2)));
      if (hours <= 24 && minutes <= 59) {
        out += hourWords(hours);
        if (minutes == 0) out += " " + hoursWord(hours);
        else out += " " + word("palavras", "e") + " " + numberWords(static_cast<uint64_t>(minutes));
        used = n + 3;
        return true;
      }
    }
    // 15h30, 8h, 19h00min, 2h30min
    if (sep == 'h') {
      size_t mm = m == 2 ? 2 : 0;
      bool min = s.substr(std::min(i + n + 1 + mm, s.size()), 3) == "min";
      size_t end = i + n + 1 + mm + (min ? 3 : 0);
      int hours = static_cast<int>(value(s.substr(i, n)));
      int minutes = mm ? static_cast<int>(value(s.substr(i + n + 1, 2))) : 0;
      if ((m == 0 || m == 2) && endsWord(s, end) && hours <= 24 && minutes <= 59) {
        out += hourWords(hours) + " " + hoursWord(hours);
        if (minutes > 0) {
          out += " " + word("palavras", "e") + " " + numberWords(static_cast<uint64_t>(minutes));
          if (min) out += " " + word("palavras", "minutos");
        }
        used = end - i;
        return true;
      }
    }
  }
  // Digits joined by hyphens or points: a range, or a group of digits
  // (telephone, CEP, CPF) read digit by digit.
  {
    // Counts the digit runs and their joiners: "123.456.789-00" gives 4 groups, 2 points and 1
    // hyphen.
    size_t end = i, hyphens = 0, points = 0, groups = 0;
    while (digitsAt(s, end) > 0) {
      end += digitsAt(s, end);
      groups++;
      uint8_t c = at(s, end);
      if ((c == '-' || c == '.') && isDigit(at(s, end + 1))) {
        (c == '-' ? hyphens : points)++;
        end++;
      } else {
        break;
      }
    }
    // Only chains with a hyphen are taken here; point-only chains go on to the amount reading
    // below.
    if (hyphens > 0 && endsWord(s, end)) {
      if (hyphens == 1 && points == 0) {
        size_t left = digitsAt(s, i), right = digitsAt(s, i + left + 1);
        uint64_t l = value(s.substr(i, left)), r = value(s.substr(i + left + 1, right));
        bool years = left == 4 && right == 4 && l >= 1000 && r <= 2099;
        // "10-20" reads as a range with "a" between its ends; "1939-1945" reads as two years. A
        // leading zero, a descending pair such as "20-10", or longer runs are spelled digit by
        // digit instead.
        if (at(s, i) != '0' && at(s, i + left + 1) != '0' && l < r && ((left <= 3 && right <= 3) || years)) {
          // The ends agree with the noun after the range: "10-20 pessoas".
          bool feminine = !years && isFeminine(wordAfter(s, end));
          out += (years ? yearOf(l) : numberWords(l, feminine)) + " " + word("palavras", "a") + " " +
                 (years ? yearOf(r) : numberWords(r, feminine));
          used = end - i;
          return true;
        }
      }
      appendDigits(s.substr(i, end - i), out);
      used = end - i;
      return true;
    }
  }
  // 1º, 2ª, 100º
  if (n <= 4 && (at(s, i + n) == 0xBA || at(s, i + n) == 0xAA) && endsWord(s, i + n + 1)) {
    uint64_t k = value(s.substr(i, n));
    if (k >= 1 && k < 2000) {
      out += ordinal(static_cast<int>(k), at(s, i + n) == 0xAA);
      used = n + 1;
      return true;
    }
  }
  Amount a = amountAt(s, i);
  size_t unitProbe = 0;
  // An amount directly followed by a letter is refused unless a unit starts there, as in "10km".
  if (a.length == 0 || (isLetter(at(s, i + a.length)) && !unitAt(s, i + a.length, unitProbe, voice))) return false;
  size_t after = i + a.length;
  // 10 EUR sign after the amount
  for (const auto &[symbol, units] : forms.currencies) {
    size_t gap = at(s, after) == ' ' ? 1 : 0;
    if (s.substr(std::min(after + gap, s.size()), symbol.size()) == symbol && endsWord(s, after + gap + symbol.size())) {
      out += money(units, a, 0, "");
      used = a.length + gap + symbol.size();
      return true;
    }
  }
  // 10 km, 25 °C, 50%
  size_t unitLength = 0;
  if (const auto *unit = unitAt(s, after, unitLength, voice)) {
    // The unit is plural unless the amount is exactly 1 with no decimals. Its first word sets the
    // amount's gender, so a feminine unit makes 2 read as "duas".
    std::string unitWords = oneOrMany(unit->second, !isOne(a));
    out += amountWords(a, isFeminine(unitWords.substr(0, unitWords.find(' ')))) + " " + unitWords;
    used = a.length + unitLength;
    return true;
  }
  if (!a.decimals.empty() && !a.thousands) return false;  // 3,5: each voice reads it
  // 200 pessoas, 2 mil pessoas
  std::string_view next = wordAfter(s, after);
  bool gap = at(s, after) == ' ';
  // In "2 mil pessoas" the noun after "mil" sets the gender. Only the digits are used, so "mil" is
  // read later as ordinary text.
  if (gap && lower(next) == "mil") next = wordAfter(s, after + 1 + next.size());
  if (gap && !next.empty() && isFeminine(next) && a.decimals.empty()) {
    out += numberWords(value(a.whole), true);
    used = a.length;
    return true;
  }
  // A thousands-grouped amount is always expanded here, so its points are not left in the text.
  if (a.thousands) {
    out += amountWords(a, false);
    used = a.length;
    return true;
  }
  // em 1985, desde 2010
  uint64_t v = value(a.whole);
  // A year needs exactly four digits from 1000 to 2099 and a word from the anos section directly
  // before it, across blanks only.
  if (n == 4 && v >= 1000 && v <= 2099 && listed("anos", lower(wordBefore(s, i)))) {
    out += yearOf(v);
    used = a.length;
    return true;
  }
  // Plain numbers are left for the caller, which copies their digits.
  return false;
}

// A Roman numeral of I V X L C D M; 0 when the letters are not one.
int romanValue(std::string_view r) {
  auto digit = [](char c) {
    switch (c) {
      case 'I': return 1; case 'V': return 5; case 'X': return 10; case 'L': return 50;
      case 'C': return 100; case 'D': return 500; case 'M': return 1000; default: return 0;
    }
  };
  int total = 0;
  for (size_t k = 0; k < r.size(); ++k) {
    int d = digit(r[k]);
    if (d == 0) return 0;
    int next = k + 1 < r.size() ? digit(r[k + 1]) : 0;
    total += d < next ? -d : d;
  }
  if (total <= 0 || total >= 4000) return 0;
  // Only the numeral's own spelling: "IIII" and "VX" are not numerals.
  static const char *const ROMAN[13] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
  static const int VALUES[13] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
  std::string again;
  for (int k = 0, v = total; k < 13; ++k)
    while (v >= VALUES[k]) again += ROMAN[k], v -= VALUES[k];
  return again == r ? total : 0;
}

// A capital followed by a lowercase letter, such as "Pedro".
bool isName(std::string_view w) {
  return w.size() >= 2 && isUpper(static_cast<uint8_t>(w[0])) && isLower(static_cast<uint8_t>(w[1]));
}

// A Roman numeral after a king's name or a century; false when it is a letter.
bool romanForm(std::string_view s, size_t i, std::string &out, size_t &used) {
  size_t n = lettersAt(s, i);
  std::string_view r = s.substr(i, n);
  int v = romanValue(r);
  if (v == 0 || !endsWord(s, i + n)) return false;
  std::string_view before = wordBefore(s, i);
  if (before.empty() || i == 0 || s[i - 1] != ' ') return false;
  if (listed("romanos", lower(before))) {
    out += numberWords(static_cast<uint64_t>(v));
  } else if (isName(before) && v <= 40 && (n > 1 || r == "I" || r == "V" || r == "X")) {
    bool feminine = isFeminine(before);
    out += v <= 10 ? ordinal(v, feminine) : numberWords(static_cast<uint64_t>(v), feminine);
  } else {
    return false;
  }
  used = n;
  return true;
}

// An e-mail or web address starting at i: its length, 0 when there is none.
size_t addressAt(std::string_view s, size_t i) {
  size_t end = i;
  while (end < s.size() && at(s, end) > ' ' && at(s, end) != '"' && at(s, end) != '(' && at(s, end) != ')') end++;
  // A sentence's own sign after the address is not part of it.
  while (end > i && std::string_view(".,;:!?").find(static_cast<char>(at(s, end - 1))) != std::string_view::npos) end--;
  std::string_view token = s.substr(i, end - i);
  if (token.size() < 5) return 0;
  bool web = token.substr(0, 4) == "www." || token.substr(0, 7) == "http://" || token.substr(0, 8) == "https://";
  size_t atSign = token.find('@');
  bool mail = atSign != std::string_view::npos && atSign > 0 && token.find('.', atSign) != std::string_view::npos &&
              isWordChar(at(token, atSign + 1));
  return web || mail ? token.size() : 0;
}

void spellAddress(std::string_view token, std::string &out) {
  if (token.substr(0, 8) == "https://") token.remove_prefix(8);
  else if (token.substr(0, 7) == "http://") token.remove_prefix(7);
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    out += (piece == "www" ? word("palavras", "www") : piece) + " ";
    piece.clear();
  };
  for (char c : token) {
    const char *name = nullptr;
    switch (c) {
      case '.': name = "ponto"; break;
      case '@': name = "arroba"; break;
      case '/': name = "barra"; break;
      case '-': name = "hifen"; break;
      case '_': name = "sublinhado"; break;
      default: break;
    }
    if (name) {
      flush();
      out += word("palavras", name) + " ";
    } else {
      piece += c;
    }
  }
  flush();
  // Only the one trailing blank left by the last piece or separator is removed.
  if (!out.empty() && out.back() == ' ') out.pop_back();
}

// Two capital hex digits, the key form of the simbolos section: '+' gives "2B".
std::string hex(uint8_t c) {
  const char *digits = "0123456789ABCDEF";
  return {digits[c >> 4], digits[c & 15]};
}

}  // namespace

// Titles are stored with their point, so a word is looked up with "." appended.
bool isWrittenFormsTitle(std::string_view word) {
  load();
  return !word.empty() && listed("titulos", std::string(word) + ".");
}

// Each branch takes at least one byte, so the loop always advances. Text that no branch matches is
// copied unchanged.
std::string expandWrittenForms(std::string_view s, const WrittenFormsVoice &voice) {
  load();
  std::string out;
  out.reserve(s.size() + 16);
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = at(s, i);
    uint8_t before = i > 0 ? at(s, i - 1) : 0;
    // A word starts at the beginning or after any byte that is neither digit nor letter.
    bool wordStart = i == 0 || !isWordChar(before);
    size_t used = 0;
    if (wordStart && (used = addressAt(s, i)) > 0) {
      spellAddress(s.substr(i, used), out);
      i += used;
      continue;
    }
    // (11) 91234-5678: the area code's digits, without the brackets.
    if (c == '(' && digitsAt(s, i + 1) == 2 && at(s, i + 3) == ')' && at(s, i + 4) == ' ' && digitsAt(s, i + 5) >= 4) {
      appendDigits(s.substr(i + 1, 2), out);
      i += 4;
      continue;
    }
    // A digit right after , . / : or - is the tail of something the scan did not take, such as the
    // "5" of "3,5", and is copied as it stands.
    if (wordStart && isDigit(c) && before != ',' && before != '.' && before != '/' && before != ':' && before != '-') {
      if (numberForm(s, i, out, used, voice)) {
        i += used;
        continue;
      }
      // The whole digit run is copied at once; none of its later digits is a word start.
      size_t n = digitsAt(s, i);
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    if (wordStart && !isDigit(c)) {
      bool matched = false;
      // A symbol before the amount, as in "US$ 10", with at most one blank before the amount. A
      // letter right after the amount rejects this symbol and the next one is tried. A following
      // scale word such as "milh\xf5es" is consumed with the amount.
      for (const auto &[symbol, units] : forms.currencies) {
        if (s.substr(i, symbol.size()) != symbol) continue;
        size_t gap = at(s, i + symbol.size()) == ' ' ? 1 : 0;
        size_t from = i + symbol.size() + gap;
        Amount a = amountAt(s, from);
        if (a.length == 0 || isLetter(at(s, from + a.length))) continue;
        size_t scaleLength = 0;
        uint64_t scale = scaleAt(s, from + a.length, scaleLength);
        std::string scaleWord = scale ? lower(wordAfter(s, from + a.length)) : "";
        out += money(units, a, scale, scaleWord);
        i = from + a.length + scaleLength;
        matched = true;
        break;
      }
      if (matched) continue;
    }
    // Roman numerals are tried before abbreviations, so "Pedro II" is not taken as a word.
    if (wordStart && isLetter(c)) {
      size_t n = lettersAt(s, i);
      std::string_view w = s.substr(i, n);
      if (romanForm(s, i, out, used)) {
        i += used;
        continue;
      }
      bool stop = at(s, i + n) == '.';
      // A word followed by a point is offered to the voice's abbreviation function, when the voice
      // has one.
      std::string expansion = stop && voice.abbreviation ? voice.abbreviation(w) : "";
      // D. Pedro, D. Maria: a title the voice's own table does not have.
      const std::string *title = find("titulos", std::string(w) + ".");
      // Only when the voice has no expansion, a blank follows the point and the next word looks
      // like a name. The title's gender follows that name. The blank is left for the next round.
      if (expansion.empty() && title && at(s, i + n + 1) == ' ' && isName(wordAfter(s, i + n + 1))) {
        out += oneOrMany(*title, isFeminine(wordAfter(s, i + n + 1)));
        i += n + 1;
        continue;
      }
      // n\xba 5: the number.
      if ((lower(w) == "n") && (at(s, i + 1) == 0xBA || at(s, i + 1) == 0xB0) &&
          (isDigit(at(s, i + 2)) || (at(s, i + 2) == ' ' && isDigit(at(s, i + 3))))) {
        out += word("palavras", "numero");
        i += 2;
        continue;
      }
      if (!expansion.empty()) {
        // A voice that writes abbreviations gets the expansion here. Otherwise the word and point
        // are copied for the voice to read itself. Either way the point is consumed.
        if (voice.writesAbbreviations) {
          out += expansion;
          i += n + 1;
        } else {
          out.append(w);
          out += '.';
          i += n + 1;
        }
        continue;
      }
      out.append(w);
      i += n;
      // Chegou.Depois: a sentence ends there.
      if (at(s, i) == '.' && isUpper(at(s, i + 1)) && isLower(at(s, i + 2)) && n >= 2 && isLower(static_cast<uint8_t>(w.back()))) {
        out += ". ";
        i++;
      }
      continue;
    }
    // A sign on its own: 2 + 2 = 4, Tom & Jerry, tecle #.
    bool alone = (i == 0 || before == ' ') && (i + 1 >= s.size() || at(s, i + 1) == ' ');
    if (alone) {
      // simbolos is keyed by the byte in hex, so any byte, even outside ASCII, can have a name.
      if (const std::string *name = find("simbolos", hex(c))) {
        out += spaced(*name);
        i++;
        continue;
      }
    }
    switch (c) {
      case 0x93: case 0x94: out += ' '; break;   // curly quotes are not read aloud
      case 0x91: out += ' '; break;
      case 0x92:  // d\x92\xe1gua is read as d\xe1gua; a closing quote is not read
        // An apostrophe between two letters is dropped, so "d\x92\xe1gua" joins into "d\xe1gua";
        // elsewhere it becomes a blank.
        if (!(i > 0 && isLetter(at(s, i - 1)) && isLetter(at(s, i + 1)))) out += ' ';
        break;
      case 0x96: case 0x97:                      // en and em dash: a pause
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += ", ";
        while (at(s, i + 1) == ' ') i++;
        break;
      default: out += static_cast<char>(c); break;
    }
    // Every branch of the switch takes exactly this one byte.
    i++;
  }
  return out;
}
