// Any bytes as kalevo-fala's IPA table (dados/orvia/portug.ipa): a refusal
// always says why; a table read is never empty and turns a phoneme list,
// its own names included, into lines with nothing lost or left empty.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fonemas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  IpaTable table;
  std::string error;
  if (!parseIpaTable(text, table, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (table.ipaOf.empty() || !error.empty()) std::abort();

  // A list as the front end gives it, then the table's own names as words.
  std::vector<std::string> phonemes = {"__", ";bom", "b", "'o~", "", "_,", ";dia", "d", "'i", "a", "_."};
  for (const auto &[name, ipa] : table.ipaOf) {
    phonemes.push_back(";w");
    phonemes.push_back(name);
  }
  phonemes.push_back("_.");
  for (const IpaTable *with : {static_cast<const IpaTable *>(nullptr), static_cast<const IpaTable *>(&table)})
    for (const std::string &line : phonemeLines(phonemes, with))
      if (line.empty() || line.front() == ' ' || line.back() == ' ') std::abort();
  return 0;
}
