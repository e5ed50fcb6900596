/*
 * Spells whole numbers of up to fifteen digits as Portuguese words, three digits at a time.
 * groupToWords spells one group from the tables, scaledGroupWords adds the scale word for the
 * group's place, and wholeNumberWords joins the five groups. yearWords and numberToWords build on
 * wholeNumberWords, and numberWordFileBase turns a spelled word into a short base name.
 */
#include "klextenso.h"

#include <cstdio>

namespace {

const char *const UNITS[10] = {"zero", "um", "dois", "tres", "quatro", "cinco", "seis", "sete", "oito", "nove"};
const char *const TEENS[10] = {"dez",    "onze",      "doze",      "treze",   "quatorze",
                               "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
// Indexed by the tens digit; 0 and 1 are not used.
const char *const TENS[10] = {"",         "",         "vinte",   "trinta",  "quarenta",
                              "cinquenta", "sessenta", "setenta", "oitenta", "noventa"};
// "cem" only for a group that is exactly 100.
const char *const HUNDREDS[10] = {"cem",        "cento",      "duzentos",   "trezentos",  "quatrocentos",
                                  "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};
}  // namespace

const NumberWordTables NUMBER_WORDS = {UNITS, TEENS, TENS, HUNDREDS};

namespace {

// Indexed by group, trillions first; each word ends in a blank, so the next word can follow
// without another separator.
const char *const SCALE_SINGULAR[4] = {"trilh\xe3o ", "bilh\xe3o ", "milh\xe3o ", "mil "};
const char *const SCALE_PLURAL[4] = {"trilh\xf5" "es ", "bilh\xf5" "es ", "milh\xf5" "es ", "mil "};

const char *const GROUP_JOINER = " e ";
const char *const LAST_GROUP_JOINER = "e ";

// Longest base name numberWordFileBase returns, counting the leading "_".
constexpr size_t FILE_BASE_CAPACITY = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// One three-digit group: "121" gives "cento e vinte e um", "115" gives "cento e quinze" and "010"
// gives "dez". The result is "" for "000" or for anything that is not three digits.
std::string groupToWords(std::string_view digits, const NumberWordTables &tables, bool feminine) {
  if (digits.size() != 3 || !isDigit(digits[0]) || !isDigit(digits[1]) || !isDigit(digits[2])) return "";
  if (digits == "000") return "";
  if (digits == "100") return tables.hundreds[0];
  int h = digits[0] - '0', t = digits[1] - '0', u = digits[2] - '0';
  std::string words;
  if (h != 0) {
    words = feminine && tables.hundredsFeminine ? tables.hundredsFeminine[h] : tables.hundreds[h];
    if (t == 0 && u == 0) return words;
    words += GROUP_JOINER;
  }
  // A tens digit of 1 takes its word from the teens table, so no unit word follows it.
  if (t == 1) return words + tables.teens[u];
  if (t != 0) {
    words += tables.tens[t];
    if (u == 0) return words;
    words += GROUP_JOINER;
  }
  if (u > 0) words += feminine && tables.unitsFeminine ? tables.unitsFeminine[u] : tables.units[u];
  return words;
}

// Group 0 holds the trillions and group 4 the plain units; group 4 takes no scale word.
std::string scaledGroupWords(std::string_view digits15, int group, const NumberWordTables &tables, bool feminine) {
  if (digits15.size() != 15 || group < 0 || group > 4) return "";
  std::string_view digits = digits15.substr(static_cast<size_t>(3 * group), 3);
  // Millions and above are masculine nouns: "duas mil", "dois milh\xf5es".
  std::string words = groupToWords(digits, tables, feminine && group >= 3);
  if (group < 4 && digits != "000" && !words.empty()) {
    words += ' ';
    words += digits == "001" ? SCALE_SINGULAR[group] : SCALE_PLURAL[group];
  }
  return words;
}

std::string wholeNumberWords(uint64_t value, const NumberWordTables &tables, bool feminine) {
  if (value > 999999999999999ULL) return "";
  if (value == 0) return tables.units[0];
  char digits[16];
  std::snprintf(digits, sizeof digits, "%015llu", static_cast<unsigned long long>(value));

  std::string groups[5];
  int last = -1;
  for (int i = 0; i < 5; ++i) {
    groups[i] = scaledGroupWords(std::string_view(digits, 15), i, tables, feminine);
    if (!groups[i].empty()) last = i;
  }
  // One thousand is "mil", not "um mil", also after millions ("um milh\xe3o e
  // mil"); "um milh\xe3o" keeps its um.
  if (std::string_view(digits + 9, 3) == "001") groups[3] = SCALE_SINGULAR[3];
  // "e " goes only before the last non-empty group, because the earlier groups already end in the
  // scale word's blank. For 2023 this gives "dois mil " + "e " + "vinte e tres".
  std::string words, joiner;
  for (int i = 0; i <= last; ++i) {
    if (i == last) words += joiner;
    words += groups[i];
    if (!groups[i].empty()) joiner = LAST_GROUP_JOINER;
  }
  return words;
}

std::string yearWords(uint64_t value, const NumberWordTables &tables) {
  uint64_t hundreds = value % 1000;
  // Only a four-digit year whose last three digits are 101 to 999, and not whole hundreds, drops
  // the joining "e": 1985 gives "mil novecentos e oitenta e cinco". Years such as 1900 or 2023 are
  // spelled by wholeNumberWords.
  if (value < 1000 || value > 9999 || hundreds < 100 || hundreds % 100 == 0) return wholeNumberWords(value, tables);
  std::string thousands = wholeNumberWords(value / 1000 * 1000, tables);
  // Makes sure exactly one blank separates the thousands part ("mil ") from the rest.
  if (!thousands.empty() && thousands.back() != ' ') thousands += ' ';
  return thousands + wholeNumberWords(hundreds, tables);
}

// A negative value is spelled as "menos" followed by its magnitude. The magnitude is negated in 64
// bits, so the most negative int32_t is handled too.
std::string numberToWords(int32_t number) {
  // The magnitude of the most negative number does not fit an int32_t.
  uint64_t magnitude = number < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(number)) : static_cast<uint64_t>(number);
  std::string words = wholeNumberWords(magnitude, NUMBER_WORDS);
  return number < 0 ? "menos " + words : words;
}

// Prefixes the word with "_", turns ã and õ into a and o, and cuts the result to eight characters:
// "quatrocentos" gives "_quatroc" and "trilhão" gives "_trilhao".
std::string numberWordFileBase(std::string_view word) {
  std::string base = "_";
  // Plain truncation would give "_dezesse" for both "dezesseis" and "dezessete", so "dezessete"
  // gets its own base.
  if (word == "dezessete") {
    base += "dezeset";
  } else {
    for (char c : word) {
      if (c == '\xe3') c = 'a';
      else if (c == '\xf5') c = 'o';
      base += c;
    }
  }
  if (base.size() > FILE_BASE_CAPACITY) base.resize(FILE_BASE_CAPACITY);
  return base;
}
