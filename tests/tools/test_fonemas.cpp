/*
 * Tests two steps of the phoneme front end: parseIpaTable reads a name-to-IPA table, and
 * phonemeLines turns a front-end phoneme list into one line per clause. The list holds headings
 * starting with ';', a '>' stress mark, blanks and the pauses "__" and "_,". Without a table the
 * names are joined by '-' within a word and words by spaces; with a table each name becomes its
 * IPA. A last check loads the shipped table and the voice's unit list and requires every unit
 * phoneme to appear in the table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "fonemas.h"

namespace {

// What the front end gives for "Bom dia, tudo" (headings, marks, pauses).
const std::vector<std::string> PHONEMES = {";[XX]", "__", "", ";555|Bom", "b", ">on", "", ";555|dia", "d",
                                           ">i", "a", "", ";555|,", "_,", ";555|tudo", "t", ">u", "\xa8" "d", "w",
                                           "", "__"};

}  // namespace

TEST(FonemasOrvia, OneLineAClauseInNamesOrIpa) {
  IpaTable table;
  std::string error;
  // The table accepts ';' comments, CRLF endings and tabs or repeated spaces between the name and
  // its IPA.
  ASSERT_TRUE(parseIpaTable("; a comment\r\nb b\non\t\xc3\xb5\nd  d \n", table, error)) << error;
  // The "_," pause splits the clause, the '>' stress becomes an apostrophe, and the headings and
  // the byte before "d" leave nothing in the output.
  EXPECT_EQ(phonemeLines(PHONEMES, nullptr), (std::vector<std::string>{"b-'on d-'i-a", "t-'u-d-w"}));
  // A name missing from the table is written as it is.
  EXPECT_EQ(phonemeLines(PHONEMES, &table),
            (std::vector<std::string>{"b\xcb\x88\xc3\xb5 d\xcb\x88i" "a", "t\xcb\x88udw"}));
  // A list with only pauses and blanks gives no lines at all.
  EXPECT_TRUE(phonemeLines({"__", "", "__"}, &table).empty());
}

TEST(FonemasOrvia, ABadTableSaysItsLine) {
  IpaTable table;
  std::string error;
  EXPECT_FALSE(parseIpaTable("a a\nee\n", table, error));
  EXPECT_NE(error.find("linha 2"), std::string::npos) << error;
  // A table with no entries is refused as well.
  EXPECT_FALSE(parseIpaTable("; nothing\n", table, error));
}

// Every phoneme of the voice's units has its IPA in the table shipped.
TEST(FonemasOrvia, TheTableCoversTheVoice) {
  auto read = [](const char *name) {
    std::ifstream in(std::string(KALEVO_ORVIA_DADOS) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  IpaTable table;
  std::string error;
  ASSERT_TRUE(parseIpaTable(read("portug.ipa"), table, error)) << error;
  std::istringstream units(read("portug.dfn"));
  std::set<std::string> missing;
  for (std::string line; std::getline(units, line);) {
    if (line.empty() || line[0] == ';') continue;
    // Each unit line is "left-right"; the search starts at 1 so that a name beginning with '-' is
    // not split there.
    size_t dash = line.find('-', 1);
    // "_" is the silence and needs no IPA.
    for (std::string p : {line.substr(0, dash), line.substr(dash + 1)})
      if (p != "_" && !table.ipaOf.count(p)) missing.insert(p);
  }
  // The message operand is evaluated only on failure, so begin() is dereferenced only when the set
  // is non-empty; it reports the first missing name.
  EXPECT_TRUE(missing.empty()) << *missing.begin();
}
