/*
 * Reads a phoneme-to-IPA table and prints phoneme sequences as lines of words. parseIpaTable fills
 * IpaTable::ipaOf from text, and phonemeLines may then use it to spell each phoneme in IPA, or
 * without a table joins the phoneme names with hyphens.
 */
#include "fonemas.h"

#include "uttsPortug.h"

bool parseIpaTable(std::string_view text, IpaTable &table, std::string &error) {
  table.ipaOf.clear();
  int number = 0;
  // Each entry line is a name, blanks, then the IPA; blank lines and those starting with ';' are
  // skipped, and a later duplicate name overwrites an earlier one.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Every line counts, skipped ones included, so error messages point at the real line.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == ';') continue;
    line.remove_prefix(first);
    size_t gap = line.find_first_of(" \t");
    // A name with no IPA after it fails the whole parse, leaving the lines already read in the
    // table.
    size_t ipaStart = gap == std::string_view::npos ? gap : line.find_first_not_of(" \t", gap);
    if (ipaStart == std::string_view::npos) {
      error = "linha " + std::to_string(number) + ": falta o IPA do fonema";
      return false;
    }
    std::string_view ipa = line.substr(ipaStart);
    ipa = ipa.substr(0, ipa.find_last_not_of(" \t") + 1);
    table.ipaOf[std::string(line.substr(0, gap))] = std::string(ipa);
  }
  if (table.ipaOf.empty()) {
    error = "a tabela n\xe3o tem fonemas";
    return false;
  }
  return true;
}

std::vector<std::string> phonemeLines(const std::vector<std::string> &phonemes, const IpaTable *ipa) {
  std::vector<std::string> lines;
  std::string line, word;
  auto endWord = [&] {
    if (word.empty()) return;
    if (!line.empty()) line += ' ';
    line += word;
    word.clear();
  };
  auto endClause = [&] {
    endWord();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (std::string_view p : phonemes) {
    if (p.empty() || p[0] == ';') {  // a word's end, a word's heading
      endWord();
      continue;
    }
    if (p == "__") continue;            // the utterance's silence
    if (p[0] == '_' && p.size() == 2) {  // the pause of a sign
      endClause();
      continue;
    }
    bool stressed = false;
    // Any mix of leading stress and boundary marks is stripped; the phoneme counts as stressed if
    // one of them is the stress mark.
    while (!p.empty() && (p[0] == STRESS_MARK || p[0] == BOUNDARY_MARK)) {
      stressed |= p[0] == STRESS_MARK;
      p.remove_prefix(1);
    }
    if (p.empty()) continue;
    // With a table, the IPA stress mark goes before each stressed phoneme and names missing from
    // the table pass through unchanged; without one, phonemes are hyphen-joined and stress is an
    // apostrophe.
    if (ipa) {
      if (stressed) word += "\xcb\x88";  // U+02C8
      auto found = ipa->ipaOf.find(p);
      word += found == ipa->ipaOf.end() ? std::string(p) : found->second;
    } else {
      if (!word.empty()) word += '-';
      if (stressed) word += '\'';
      word += p;
    }
  }
  // The last clause is flushed here, and clauses left empty are never added as lines.
  endClause();
  return lines;
}
