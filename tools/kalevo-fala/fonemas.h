// kalevo-fala's -x and --ipa for the Orvia voice: the front end's phoneme
// list as one line a clause, as eSpeak NG prints it, in the voice's own
// phoneme names or in IPA from a table kept with the voice's data.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Each phoneme name of the voice and its IPA (UTF-8).
struct IpaTable {
  std::map<std::string, std::string, std::less<>> ipaOf;
};

// Reads the table's text: "name ipa" a line, ";" starts a comment line.
// False with the line that is wrong in error (Windows-1252).
bool parseIpaTable(std::string_view text, IpaTable &table, std::string &error);

// The phoneme list RunOrviaStages gives, one line a clause (a pause sign
// ends one), words apart by a blank. Without a table the voice's names,
// joined by "-" within a word, "'" before the stressed one; with a table
// their IPA, "ˈ" before the stressed one (a name missing from it is
// written as it is).
std::vector<std::string> phonemeLines(const std::vector<std::string> &phonemes, const IpaTable *ipa);
