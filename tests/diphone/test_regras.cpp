/*
 * Tests two loader pairs: LoadRules and LoadExceptions for the translator, and LoadOrviaRules and
 * LoadOrviaExceptions, which keep their own tables. Rule lines read left(focus)right=replacement.
 * FindRule returns the first matching rule searched from the focus byte's key at a 1-based word
 * position, while Orvia's rules hang in per-key lists walked through next. Exceptions map a word
 * to a substitute, and LookUpException rewrites its argument in place. TearDown releases both rule
 * tables and Orvia's exceptions, and the translator's exceptions are emptied by the next
 * LoadRules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klregras.h"
#include "support/tempdir.h"

namespace {

// The replacement of the rule FindRule picks, or "none".
std::string chosen(const std::string &word, int pos) {
  const LetterRule *rule = FindRule(word, pos);
  // The replacement is copied out because the string returned must outlive the rule tables.
  return rule ? std::string(rule->replacement.view()) : "none";
}

std::vector<std::string> orviaList(unsigned char key) {
  std::vector<std::string> replacements;
  // Follows the next links from the key's first rule, so the vector shows Orvia's list in order.
  for (const LetterRule *rule = FirstOrviaRule(key); rule; rule = rule->next)
    replacements.emplace_back(rule->replacement.view());
  return replacements;
}

class Rules : public ::testing::Test {
 protected:
  TempDir dir;
  // A failing ASSERT here returns only from this helper, and the test body goes on.
  void loadRules(const std::string &text) { ASSERT_TRUE(LoadRules(dir.write("regras.rgr", text))); }
  void loadExceptions(const std::string &text) {
    ASSERT_TRUE(LoadExceptions(dir.write("portug.exc", text)));
  }
  void TearDown() override {
    ReleaseRules();
    ReleaseOrviaRules();
    ClearOrviaExceptions();
  }
};

}  // namespace

TEST_F(Rules, LinesSplitIntoCappedFields) {
  // Orvia's loader caps left, focus and right at 5 bytes and the replacement at 20. It ends a
  // field at '|' and keeps blanks but drops a trailing CR. The last line has no LF at all.
  ASSERT_TRUE(LoadOrviaRules(dir.write("portug.nrl",
                                       "LLLLLLL(BCDEFGH)RRRRRRR=123456789012345678901234|comment\n"
                                       "(C)=  x  \r\n"
                                       "(D)abc\n"
                                       "xy(E\n"
                                       "(F)=a|b=c\n"
                                       ";(G)=comment line\n"
                                       "(G)=g\n"
                                       "no parenthesis at all\n"
                                       "\n"
                                       "()=empty focus\n"
                                       "(\x1f)=below the keys\n"
                                       "(\xff)=top key\r")));
  const LetterRule *b = FirstOrviaRule('B');
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->left.view(), "LLLLL");
  EXPECT_EQ(b->focus.view(), "BCDEF");
  EXPECT_EQ(b->right.view(), "RRRRR");
  // The 24 digits are cut to 20; the text after '|' is dropped.
  EXPECT_EQ(b->replacement.view(), "12345678901234567890");
  EXPECT_EQ(orviaList('C'), std::vector<std::string>{"  x  "});
  // Lines that break the grammar are damaged: told and skipped.
  EXPECT_EQ(FirstOrviaRule('D'), nullptr);
  EXPECT_EQ(FirstOrviaRule('E'), nullptr);
  // The '|' ends the replacement before the second '=' is reached.
  EXPECT_EQ(orviaList('F'), std::vector<std::string>{"a"});
  // In this loader a leading ';' makes the line a comment; the translator's loader reads it as a
  // left context instead.
  EXPECT_EQ(orviaList('G'), std::vector<std::string>{"g"});
  EXPECT_EQ(orviaList(0xff), std::vector<std::string>{"top key"});
  // No list is made from the line without parentheses, from '(' or ')', from a byte below 0x20, or
  // from the empty focus.
  for (int key : {int('n'), int('('), int(')'), 0x1f, 0}) EXPECT_EQ(FirstOrviaRule(key), nullptr) << key;

  // The translator's loader: 11-byte replacements, and ';' is a left context.
  loadRules("(A)=123456789012345\n;(B)=semicolon\n(\xc1)=no list\n(a)=no list\n");
  // The translator caps replacements at 11 bytes, so 15 digits become 11.
  EXPECT_EQ(chosen("a", 1), "12345678901");
  EXPECT_EQ(chosen(";b", 2), "semicolon");
  // No rule is found for a focus of 0xC1 or a lower-case letter.
  EXPECT_EQ(chosen("\xc1", 1), "none");
}

TEST_F(Rules, ContextSymbols) {
  struct Case {
    const char *rule, *word;
    int pos;
    bool matches;
  } cases[] = {
      // focus
      {"(A~)=x", "a~", 1, true},
      {"(Ab)=x", "ab", 1, false},
      {"(AB)=x", "a", 1, false},
      {"(A)=x", "bAb", 2, true},
      // right context
      {"(A)#=x", "bai", 2, true},
      {"(A)#=x", "ba'", 2, true},
      {"(A)#=x", "bab", 2, false},
      {"(A)#=x", "ba", 2, false},
      {"(A)#B=x", "baieb", 2, true},
      {"(A)#%=x", "baie", 2, true},
      {"(A)%=x", "ba", 2, true},
      {"(A)%=x", "bab", 2, false},
      {"(A)&%=x", "bal", 2, true},
      {"(A)&=x", "baz", 2, true},
      {"(A)&=x", "baL", 2, false},
      {"(A)&=x", "bat", 2, false},
      {"(A)*T=x", "bat", 2, true},
      {"(A)*=x", "baR", 2, true},
      {"(A)*=x", "bar", 2, false},
      {"(A)*=x", "bal", 2, false},
      {"(A)*=x", "bae", 2, false},
      {"(A)*=x", "ba", 2, false},
      {"(A)+%=x", "bae", 2, true},
      {"(A)+%=x", "bai'", 2, true},
      {"(A)+X=x", "baex", 2, true},
      {"(A)+=x", "bao", 2, false},
      {"(A)[=x", "ba", 2, true},
      {"(A)[T=x", "bat", 2, true},
      {"(A)[=x", "bah", 2, false},
      {"(A)[=x", "bae", 2, false},
      {"(A)\\%=x", "bas", 2, true},
      {"(A)\\%=x", "ba", 2, true},
      {"(A)\\T=x", "bat", 2, true},
      {"(A)\\%=x", "bat", 2, false},
      {"(A)T=x", "bat", 2, true},
      {"(A)t=x", "bat", 2, false},
      {"(A)]_|=x", "ba]_|", 2, true},
      {"(A)]=x", "bao", 2, false},
      // left context
      {"#(A)=x", "ia", 2, true},
      {"#(A)=x", "i'a", 3, true},
      {"#(A)=x", "ba", 2, false},
      {"#(A)=x", "a", 1, false},
      {"X#(A)=x", "xiea", 4, true},
      {"%#(A)=x", "iea", 3, true},
      {"%(A)=x", "a", 1, true},
      {"%(A)=x", "ba", 2, false},
      {"X](A)=x", "xoa", 3, true},
      {"X](A)=x", "xo'a", 4, true},
      {"](A)=x", "e'a", 3, false},
      {"](A)=x", "'a", 2, false},
      {"](A)=x", "a", 1, false},
      {"%_(A)=x", "a", 1, true},
      {"X_(A)=x", "xea", 3, true},
      {"X_(A)=x", "xe~a", 4, true},
      {"_(A)=x", "ba", 2, false},
      {"|(A)=x", "na", 2, true},
      {"|(A)=x", "sa", 2, true},
      {"|(A)=x", "Na", 2, false},
      {"|(A)=x", "a", 1, false},
      {"B(A)=x", "ba", 2, true},
      {"b(A)=x", "ba", 2, false},
      {"&*+[\\(A)=x", "&*+[\\a", 6, true},
      {"+(A)=x", "ea", 2, false},
      {"[(A)=x", "ba", 2, false},
  };
  // Each load replaces the previous single rule. The position is 1-based and points at the focus's
  // first byte; for example, "i'a" at 3 points at 'a'.
  for (const Case &c : cases) {
    loadRules(std::string(c.rule) + "\n");
    EXPECT_EQ(chosen(c.word, c.pos) == "x", c.matches) << c.rule << " on " << c.word << " at " << c.pos;
  }
}

TEST_F(Rules, KeysAndOrder) {
  // Three A rules in file order, so the first whose contexts match is the one chosen.
  loadRules("(A)%=final\n(A)=any\n(A)B=hidden\n(B)=b\n");
  // The 'a' is last in "ba", so the end-of-word context of the first rule matches.
  EXPECT_EQ(chosen("ba", 2), "final");
  EXPECT_EQ(chosen("ab", 1), "any");  // first match wins, the later rule is hidden
  EXPECT_EQ(chosen("B", 1), "b");
  // Bytes with no rules, including bytes above 0x7F and '~', give no rule.
  for (const char *word : {"{", "\x1f", "\xe1", "~"}) EXPECT_EQ(chosen(word, 1), "none") << word;
  // Position 0 and a position past the word's 2 bytes give no rule.
  EXPECT_EQ(chosen("ab", 0), "none");
  EXPECT_EQ(chosen("ab", 3), "none");
  ReleaseRules();
  EXPECT_EQ(chosen("ba", 2), "none");
}

TEST_F(Rules, KeySplitIntoTwoBlocks) {
  const std::string text = "(A)%=first\n(B)=b\n(A)=second\n";
  // For "ab" only the first A block is searched: "(A)%" fails because a is not last, and "second"
  // is never reached.
  loadRules(text);
  EXPECT_EQ(chosen("ab", 1), "none");  // the second A block hangs off B's list
  EXPECT_EQ(chosen("b", 1), "b");
  // Orvia's loader joins each rule to its own key's list.
  ASSERT_TRUE(LoadOrviaRules(dir.write("portug.nrl", text)));
  // Here both A rules sit in one list, in file order.
  EXPECT_EQ(orviaList('A'), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(orviaList('B'), std::vector<std::string>{"b"});
}

TEST_F(Rules, UnreadableFilesFail) {
  std::filesystem::create_directory(dir.file("folder"));
  // Both an absent path and a directory fail for all four loaders.
  for (const std::string &path : {dir.file("absent"), dir.file("folder")}) {
    EXPECT_FALSE(LoadRules(path)) << path;
    EXPECT_FALSE(LoadExceptions(path)) << path;
    EXPECT_FALSE(LoadOrviaRules(path)) << path;
    EXPECT_FALSE(LoadOrviaExceptions(path)) << path;
  }
}

// A rule file with no rule in it, or far too large to be one, is refused
// as damaged (not as missing), saying why.
TEST_F(Rules, RuleFilesWithoutRulesOrTooLargeFail) {
  struct Case {
    const char *what;
    std::string text;
    const char *detail;
  } cases[] = {
      {"empty", "", "holds no rule"},
      {"only line ends", "\n\r\n\n", "holds no rule"},
      {"only damaged lines", "A)=a\n", "1 of 1 lines are damaged"},
  };
  for (const Case &c : cases) {
    // Loading a good file first lets the check after the failed load show the old rules were
    // dropped too.
    loadRules("(A)=a\n");
    RuleFileFault fault;
    EXPECT_FALSE(LoadRules(dir.write("regras.rgr", c.text), &fault)) << c.what;
    // These faults are damage, not absence.
    EXPECT_FALSE(fault.missing) << c.what;
    EXPECT_EQ(fault.detail, c.detail) << c.what;
    EXPECT_EQ(chosen("a", 1), "none") << c.what;
    fault = {};
    // The leading comment line counts neither as a rule nor as a line, so "1 of 1" still holds.
    EXPECT_FALSE(LoadOrviaRules(dir.write("portug.nrl", ";only a comment\n" + c.text), &fault)) << c.what;
    EXPECT_EQ(fault.detail, c.detail) << c.what;
  }
  std::string huge = dir.write("huge.rgr", "(A)=a\n");
  // Resized to 4 GiB with no data; the size check must refuse it.
  std::filesystem::resize_file(huge, 1ull << 32);
  for (bool (*load)(const std::string &, RuleFileFault *) : {LoadRules, LoadExceptions, LoadOrviaRules}) {
    RuleFileFault fault;
    EXPECT_FALSE(load(huge, &fault));
    EXPECT_EQ(fault.detail, "larger than 16 MB");
  }
}

TEST_F(Rules, ExceptionLinesAndLookup) {
  loadExceptions("casa=KAza\n"
                 "dia=DIa|comment\r\n"
                 "\n"
                 "\r\n"
                 "mesm=wrong\n"
                 "semigual\n"
                 "a=b=c|d\n"
                 " com= blanks \n"
                 "=empty\n"
                 "ma\xe7\xe3=massa~\n");
  // The entries kept are casa, dia, mesm, a, " com" and the one for 0xE7 0xE3; blank lines count
  // for nothing.
  EXPECT_EQ(ExceptionCount(), 6u);  // without "semigual" and "=empty", which are damaged
  struct Case {
    const char *word, *result;
  } cases[] = {
      {"casa", "KAza"},     {"casas", "KAzas"},  {"casam", "KAzam"},     {"casasms", "KAzasms"},
      {"dia", "DIa"},       {"dias", "DIas"},    {"mesmos", "mesmos"},   {"semigual", "semigual"},
      {"semigual|", "semigual|"}, {"a", "b=c"},        {" com", " blanks "},   {"com", "com"},
      {"ms", "ms"},         {"ma\xe7\xe3s", "massa~s"}, {"Casa", "Casa"}, {"cas", "cas"},
  };
  // A prefix match keeps a rest of s and m bytes, as in casasms, but mesmos keeps its word since
  // its rest "os" has another letter. Matching is case-sensitive ("Casa"), and the substitute runs
  // from the first '=' to '|', blanks included (" blanks ").
  for (const Case &c : cases) {
    std::string word = c.word;
    LookUpException(word);
    EXPECT_EQ(word, c.result) << c.word;
  }
}

TEST_F(Rules, ExceptionEdges) {
  // Lines are read up to 255 bytes; the rest is skipped, and a line that
  // fills all 255 bytes still splits within them.
  std::string word(200, 'w');
  // The line is 302 bytes, and its first 255 hold 200 'w', '=' and 54 's'. The cut therefore
  // leaves 54 's' as the substitute and drops "|x".
  std::string longLine = word + "=" + std::string(99, 's') + "|x";
  // 200 + 1 + 54 = 255 bytes, exactly the limit.
  std::string fullLine = std::string(200, 'f') + "=" + std::string(54, 'g');
  // The first 255 of 300 bytes hold no '='; the other 45 are skipped, not read as a line of their
  // own.
  std::string noEquals(300, 'n');
  loadExceptions("x=1\nx=2\nb=0\nx=3\nc=0\n" + longLine + "\n" + fullLine + "\n" + noEquals + "\nz=last\n");
  std::string lookup = word;
  ASSERT_TRUE(LookUpException(lookup));
  EXPECT_EQ(lookup, std::string(54, 's'));
  lookup = std::string(200, 'f');
  ASSERT_TRUE(LookUpException(lookup));
  EXPECT_EQ(lookup, std::string(54, 'g'));
  lookup = std::string(255, 'n') + "|";
  EXPECT_FALSE(LookUpException(lookup));  // a line without '=' is damaged and skipped
  lookup = "z";
  // The entry after the skipped rest is still read, so the skipped bytes did not swallow the next
  // line.
  EXPECT_TRUE(LookUpException(lookup));
  EXPECT_EQ(lookup, "last");
  lookup = "x";
  LookUpException(lookup);
  EXPECT_EQ(lookup, "1");  // of equal words, the first in the file

  // 15 001 entries: the first 15 000 are kept.
  std::string text;
  // 15 001 entries, one past the limit checked below.
  for (int i = 1; i <= 15001; ++i) text += "p" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  loadExceptions(text);
  EXPECT_EQ(ExceptionCount(), 15000u);
  for (int i : {1, 7777, 15000, 15001}) {
    std::string w = "p" + std::to_string(i);
    // The return value tells whether an entry matched.
    EXPECT_EQ(LookUpException(w), i <= 15000) << i;
  }

  // Loading rules empties the exception list; a failed load leaves it empty.
  loadRules("(A)=a\n");
  EXPECT_EQ(ExceptionCount(), 0u);
  loadExceptions("x=1\n");
  EXPECT_FALSE(LoadExceptions(dir.file("absent.exc")));
  EXPECT_EQ(ExceptionCount(), 0u);
}

TEST_F(Rules, OrviaExceptionsAreUpperCasedAndKeptApart) {
  loadExceptions("casa=kaza\n");
  // Both words and substitutes are upper-cased with AnsiUpperCase, so 0xFF 0x9A becomes 0x9F 0x8A
  // and x becomes X.
  ASSERT_TRUE(LoadOrviaExceptions(dir.write("orvia.exc", "casa=kaza\nma\xe7\xe3=mass\xe3\n\xff\x9a=x\n")));
  ASSERT_TRUE(LoadOrviaRules(dir.write("portug.nrl", "(A)=a\n")));
  EXPECT_EQ(OrviaExceptionCount(), 3u);  // loading Orvia's rules leaves its exceptions
  // The translator's list still holds only its own entry.
  EXPECT_EQ(ExceptionCount(), 1u);
  struct Case {
    const char *word, *result;
  } cases[] = {
      {"CASAS", "KAZAS"}, {"CASAMS", "KAZAMS"}, {"casas", "casas"}, {"CASAs", "CASAs"},
      {"MA\xc7\xc3", "MASS\xc3"}, {"\x9f\x8a", "X"}, {"SM", "SM"},
  };
  // Only upper-case input matches, and the kept rest must be upper-case too: "casas" and "CASAs"
  // are left alone.
  for (const Case &c : cases) {
    std::string word = c.word;
    LookUpOrviaException(word);
    EXPECT_EQ(word, c.result) << c.word;
  }
  std::string word = "casas";
  LookUpException(word);
  // The translator's list still maps lower-case words.
  EXPECT_EQ(word, "kazas");
  ClearOrviaExceptions();
  EXPECT_EQ(OrviaExceptionCount(), 0u);
}

TEST(AnsiUpperCase, Windows1252Letters) {
  // This follows Windows-1252: 0xFF goes to 0x9F, and 0x9A, 0x9C and 0x9E go to 0x8A, 0x8C and
  // 0x8E. 0xF7, the division sign among the lower-case letters, stays as it is, as do 0xDF and
  // 0xB5.
  const unsigned char pairs[][2] = {{'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {0xe7, 0xc7},
                                    {0xe3, 0xc3}, {0xfe, 0xde}, {0xf7, 0xf7}, {0xff, 0x9f}, {0x9a, 0x8a},
                                    {0x9c, 0x8c}, {0x9e, 0x8e}, {0xdf, 0xdf}, {0xb5, 0xb5}};
  for (const auto &p : pairs) EXPECT_EQ(AnsiUpperCase(p[0]), p[1]) << int(p[0]);
}
