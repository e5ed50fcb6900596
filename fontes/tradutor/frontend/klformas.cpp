/*
 * Rewrites Windows-1252 text so that written forms become words, leaving numbers as digits. On the
 * first call, load converts the built-in data file from UTF-8 and parses it into named sections of
 * key and words pairs. It also keeps the abbreviation and currency sections as lists ordered
 * longest key first. expandWrittenForms then walks the text once, and at each word start tries, in
 * order: an address, a form that begins with a number, a currency symbol before an amount, and an
 * abbreviation. Anything else is copied, with typographic quotes and dashes reworded. All lookups
 * go through word, which falls back to the key itself when the data lacks it.
 */
#include "klformas.h"

#include <algorithm>
#include <map>
#include <vector>

#include "klcodepage.h"

// The data file, built in by CMake (formas_dados.cpp).
extern const char *const KALEVO_FORMAS_DADOS;

namespace {

using Section = std::map<std::string, std::string>;

// The loaded flag and all tables are global and never reset, so the data is parsed once a run.
struct Forms {
  bool loaded = false;
  std::map<std::string, Section> sections;
  // Abbreviations, longest first, so that "Sra." is tried before "Sr.".
  std::vector<std::pair<std::string, std::string>> abbreviations;
  std::vector<std::pair<std::string, std::string>> currencies;  // symbol, "one many"
};

Forms forms;

// Strips spaces, tabs and carriage returns at both ends, so lines ending in CR LF parse like lines
// ending in LF.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
  return std::string(s.substr(a, b - a));
}

void load() {
  if (forms.loaded) return;
  forms.loaded = true;
  std::string data = utf8ToCp1252(KALEVO_FORMAS_DADOS);
  std::string section;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string line = trim(std::string_view(data).substr(at, end - at));
    // Steps past the newline; on a last line without one, end equals the size and the loop ends.
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // A bracketed line names the section; lines before any header go to the section with an empty
    // name.
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // The key is the text before the first blank and the words are the trimmed rest; a line
    // without a blank is skipped. A repeated key overwrites the section's map but is appended
    // again to the lists.
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    std::string key = line.substr(0, blank), words = trim(std::string_view(line).substr(blank));
    forms.sections[section][key] = words;
    if (section == "abreviaturas") forms.abbreviations.emplace_back(key, words);
    if (section == "moedas") forms.currencies.emplace_back(key, words);
  }
  // Stable sorting keeps the file's order among keys of equal length.
  auto longestFirst = [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); };
  std::stable_sort(forms.abbreviations.begin(), forms.abbreviations.end(), longestFirst);
  std::stable_sort(forms.currencies.begin(), forms.currencies.end(), longestFirst);
}

// With a missing section or key, the key is returned: word("palavras", "e") gives "e" when the
// data lacks it.
std::string word(const char *section, const std::string &key) {
  auto s = forms.sections.find(section);
  if (s == forms.sections.end()) return key;
  auto w = s->second.find(key);
  return w == s->second.end() ? key : w->second;
}

// "one many" -> one of the two.
std::string oneOrMany(const std::string &pair, bool many) {
  // Splits at the first space, so "real reais" gives "reais" for many; a value without a space
  // serves for both.
  size_t blank = pair.find(' ');
  if (blank == std::string::npos) return pair;
  return many ? pair.substr(blank + 1) : pair.substr(0, blank);
}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isLetter(uint8_t c) {
  // Letters are ASCII letters, every byte from 0xC0 except 0xD7 and 0xF7, and the listed bytes
  // below 0xA0.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0x8A ||
         c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}
bool isWordChar(uint8_t c) { return isDigit(c) || isLetter(c); }

// Reading past the end gives 0, a non-word character, so every lookahead stays in range and the
// end of the text ends a word.
uint8_t at(std::string_view s, size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; }

// Digits from i; the count of them.
size_t digitsAt(std::string_view s, size_t i) {
  size_t n = 0;
  while (isDigit(at(s, i + n))) n++;
  return n;
}

int value(std::string_view digits) {
  int v = 0;
  // Only the first six digits count, keeping the int in range: "1234567" gives 123456.
  for (char c : digits.substr(0, 6)) v = v * 10 + (c - '0');
  return v;
}

std::string withoutLeadingZeros(std::string_view digits) {
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') i++;
  return std::string(digits.substr(i));
}

// An amount of money from i: 1.500,00 or 3,5 or 20. Integer part without the
// thousands dots, the cents as a number (-1: none); its length.
size_t amountAt(std::string_view s, size_t i, std::string &whole, int &cents) {
  size_t n = digitsAt(s, i);
  if (n == 0) return 0;
  whole.assign(s.substr(i, n));
  size_t len = n;
  // Thousands: groups of three digits after a dot.
  while (at(s, i + len) == '.' && digitsAt(s, i + len + 1) == 3) {
    whole.append(s.substr(i + len + 1, 3));
    len += 4;
  }
  cents = -1;
  if (at(s, i + len) == ',') {
    size_t c = digitsAt(s, i + len + 1);
    // Three or more digits after the comma give no cents, and the comma is not consumed.
    if (c == 1 || c == 2) {
      cents = value(s.substr(i + len + 1, c)) * (c == 1 ? 10 : 1);
      len += 1 + c;
    }
  }
  whole = withoutLeadingZeros(whole);
  return len;
}

std::string money(const std::string &units, const std::string &whole, int cents) {
  std::string out;
  // With a zero whole part and some cents, only the cents are said. Cents of 0 or -1 say only the
  // whole part. A whole part of "1" takes the singular unit.
  bool noWhole = whole == "0" && cents > 0;
  if (!noWhole) out = whole + " " + oneOrMany(units, whole != "1");
  if (cents > 0) {
    if (!out.empty()) out += " " + word("palavras", "e") + " ";
    out += std::to_string(cents) + " " + (cents == 1 ? word("centavos", "um") : word("centavos", "muitos"));
  }
  return out;
}

std::string ordinal(int n, bool feminine) {
  auto pick = [&](int k) { return oneOrMany(word("ordinais", std::to_string(k)), feminine); };
  // Numbers up to 10 are looked up directly; 23 is read as the word for 20, then the word for 3.
  // Callers pass at most two digits.
  if (n <= 10) return pick(n);
  int tens = n / 10 * 10, units = n % 10;
  return units == 0 ? pick(tens) : pick(tens) + " " + pick(units);
}

bool endsWord(std::string_view s, size_t i) { return !isWordChar(at(s, i)); }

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
  // An e-mail address needs an @ that is not first, a word character right after it, and a dot
  // somewhere after it.
  bool mail = atSign != std::string_view::npos && atSign > 0 && token.find('.', atSign) != std::string_view::npos &&
              isWordChar(at(token, atSign + 1));
  return web || mail ? token.size() : 0;
}

void spellAddress(std::string_view token, std::string &out) {
  if (token.substr(0, 8) == "https://") token.remove_prefix(8);
  else if (token.substr(0, 7) == "http://") token.remove_prefix(7);
  std::string piece;
  // Each piece between signs is spoken as written, except that "www" takes its word from the data.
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
  if (!out.empty() && out.back() == ' ') out.pop_back();
}

// The forms that begin with a number at i; false when none does.
bool numberForm(std::string_view s, size_t i, std::string &out, size_t &used) {
  // On success, used is set to the number of bytes read from i; on failure, out and used are left
  // untouched.
  size_t n = digitsAt(s, i);
  // 15h30, 8h, 15h00
  if (n <= 2 && at(s, i + n) == 'h') {
    size_t m = digitsAt(s, i + n + 1);
    int hours = value(s.substr(i, n));
    // "15h30" gives n 2, m 2, hours 15 and minutes 30, with used 5; "8h" has m 0. "15h3" fails
    // because only zero or two minute digits are accepted.
    if (hours <= 24 && (m == 0 || m == 2) && endsWord(s, i + n + 1 + m)) {
      int minutes = m ? value(s.substr(i + n + 1, 2)) : 0;
      if (minutes <= 59) {
        // Hours are feminine: "uma hora", "duas horas", "vinte e duas".
        std::string h = withoutLeadingZeros(s.substr(i, n));
        // The hour word is looked up in femininos by the digits without leading zeros, so "08h"
        // uses key "8".
        out += word("femininos", h) + " " + (hours == 1 ? word("horas", "um") : word("horas", "muitos"));
        if (minutes > 0) out += " " + word("palavras", "e") + " " + std::to_string(minutes);
        used = n + 1 + m;
        return true;
      }
    }
  }
  // 21/04/2025, 1/4/25
  if (n <= 2 && at(s, i + n) == '/') {
    size_t m = digitsAt(s, i + n + 1);
    size_t y = m ? digitsAt(s, i + n + 2 + m) : 0;
    // "21/04/2025" gives n 2, m 2 and y 4, with used 10. The year must have two or four digits and
    // end the word.
    if (m >= 1 && m <= 2 && at(s, i + n + 1 + m) == '/' && (y == 2 || y == 4) && endsWord(s, i + n + 2 + m + y)) {
      int day = value(s.substr(i, n)), month = value(s.substr(i + n + 1, m));
      if (day >= 1 && day <= 31 && month >= 1 && month <= 12) {
        std::string de = word("palavras", "de");
        // Day 1 is read as the masculine ordinal. The month's key is its value, so "04" looks up
        // "4", and the year is kept as digits.
        out += (day == 1 ? ordinal(1, false) : std::to_string(day)) + " " + de + " " +
               word("meses", std::to_string(month)) + " " + de + " " +
               withoutLeadingZeros(s.substr(i + n + 2 + m, y));
        used = n + 2 + m + y;
        return true;
      }
    }
  }
  // 1º, 2ª, 23º
  if (n <= 2 && (at(s, i + n) == 0xBA || at(s, i + n) == 0xAA) && endsWord(s, i + n + 1)) {
    int k = value(s.substr(i, n));
    if (k >= 1) {
      out += ordinal(k, at(s, i + n) == 0xAA);
      used = n + 1;
      return true;
    }
  }
  // 50%, 2,5 %; 10 € (a sign after the amount)
  std::string whole;
  int cents;
  size_t len = amountAt(s, i, whole, cents);
  size_t after = i + len;
  // A single space may separate the amount from a following percent or currency sign.
  size_t gap = at(s, after) == ' ' ? 1 : 0;
  if (at(s, after + gap) == '%') {
    // The percentage keeps the amount as written, so "2,5 %" keeps "2,5" before the word.
    out += std::string(s.substr(i, len)) + " " + word("palavras", "porcento");
    used = len + gap + 1;
    return true;
  }
  for (const auto &[symbol, units] : forms.currencies) {
    // Each symbol must end a word, so a symbol that is only the start of a longer word does not
    // match.
    if (s.substr(after + gap, symbol.size()) == symbol && endsWord(s, after + gap + symbol.size())) {
      out += money(units, whole, cents);
      used = len + gap + symbol.size();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string expandWrittenForms(std::string_view s) {
  load();
  std::string out;
  out.reserve(s.size() + 16);
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = at(s, i);
    // A word start is the text's start or a position after a non-word character; it gates every
    // form below.
    bool wordStart = i == 0 || !isWordChar(at(s, i - 1));
    size_t used = 0;
    if (wordStart && (used = addressAt(s, i)) > 0) {
      spellAddress(s.substr(i, used), out);
      i += used;
      continue;
    }
    // Digits right after a comma, dot or slash are not read as a new form; they are copied as
    // plain digits.
    if (wordStart && isDigit(c) && (i == 0 || (at(s, i - 1) != ',' && at(s, i - 1) != '.' && at(s, i - 1) != '/'))) {
      if (numberForm(s, i, out, used)) {
        i += used;
        continue;
      }
      // With no form found, the whole run of digits is copied at once.
      size_t n = digitsAt(s, i);
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    if (wordStart) {
      bool matched = false;
      for (const auto &[symbol, units] : forms.currencies) {
        if (s.substr(i, symbol.size()) != symbol) continue;
        // "R$ 3,50" matches the symbol, one space and a four-byte amount. An amount that is
        // missing or does not end the word lets the next symbol be tried.
        size_t gap = at(s, i + symbol.size()) == ' ' ? 1 : 0;
        std::string whole;
        int cents;
        size_t len = amountAt(s, i + symbol.size() + gap, whole, cents);
        if (len == 0 || !endsWord(s, i + symbol.size() + gap + len)) continue;
        out += money(units, whole, cents);
        i += symbol.size() + gap + len;
        matched = true;
        break;
      }
      if (matched) continue;
      // Longer abbreviations come first, so the longest matching short form wins.
      for (const auto &[shortForm, words] : forms.abbreviations) {
        if (s.substr(i, shortForm.size()) != shortForm) continue;
        // A whole word: what follows is not a letter or digit (an
        // abbreviation without its dot must not end inside a word).
        if (isWordChar(at(s, i + shortForm.size()))) continue;
        out += words;
        i += shortForm.size();
        matched = true;
        break;
      }
      if (matched) continue;
    }
    switch (c) {
      case 0x93: case 0x94: out += ' '; break;   // curly quotes are not read aloud
      case 0x91: out += ' '; break;
      case 0x92:  // d’água is read as dágua; a closing quote is not read
        // A right single quote between two letters is dropped; anywhere else it becomes a space.
        if (!(i > 0 && isLetter(at(s, i - 1)) && isLetter(at(s, i + 1)))) out += ' ';
        break;
      case 0x96: case 0x97:                      // en and em dash: a pause
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += ", ";
        while (at(s, i + 1) == ' ') i++;
        break;
      default: out += static_cast<char>(c); break;
    }
    i++;
  }
  return out;
}
