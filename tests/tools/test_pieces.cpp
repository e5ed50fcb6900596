// kalevo-fala's text in pieces: where a piece ends, and reading a stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include "../tools/kalevo-fala/pieces.h"

namespace {

bool isSr(std::string_view word) { return word == "Sr"; }

std::vector<std::string> allPieces(TextSource source) {
  std::vector<std::string> pieces;
  std::string piece;
  while (nextPiece(source, piece)) pieces.push_back(piece);
  return pieces;
}

}  // namespace

TEST(Pieces, WhereAPieceEnds) {
  struct Case {
    const char *name;
    std::string bytes;
    bool atEnd;
    size_t expected;
    bool signRuns = false;
  } cases[] = {
      {"a sentence end before a word", "Bom dia. Tudo bem?", false, 8},
      {"a question, a line end", "Bem?\r\nSim", false, 4},
      {"accented word after the end", "Fim. \xc3\x89 isso.", false, 4},
      {"no end yet: more is needed", "Bom dia. ", false, 0},
      {"no end, all read", "Bom dia", true, 7},
      {"a reply dash stays with its sentence", "Disse. - Sim. Foi", false, 13},
      {"dots in a row are one run", "Ah. . . . Foi, e", false, 9, true},
      {"speech: the same sign next waits", "Um. Dois. Tr", false, 0, true},
      {"speech: another sign next", "Um. Dois, tr", false, 3, true},
      {"speech: nothing after, all read", "Um. Dois", true, 3, true},
      {"an abbreviation ends no sentence", "O Sr. Silva. Foi", false, 12},
      {"a number after the end: the next end", "Fim. 3 mais. Bom", false, 12},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pieceLength(c.bytes, c.atEnd, isSr, c.signRuns), c.expected) << c.name;
}

TEST(Pieces, LongTextWithoutSentenceEndIsCutBounded) {
  std::string words;
  while (words.size() < 3 * PIECE_LIMIT) words += "palavra ";
  size_t cut = pieceLength(words, false);
  ASSERT_GT(cut, 0u);
  EXPECT_LE(cut, size_t(PIECE_LIMIT));
  EXPECT_EQ(words[cut], ' ') << "cut before the blank";
  EXPECT_NE(words[cut - 1], ' ');

  // No blank at all: never inside a UTF-8 sequence.
  for (size_t shift = 0; shift < 3; ++shift) {
    std::string letters(shift, 'a');
    while (letters.size() < 2 * PIECE_LIMIT) letters += "\xe2\x82\xac";  // the euro sign, 3 bytes
    size_t n = pieceLength(letters, false);
    EXPECT_GT(n, PIECE_LIMIT - 4u);
    EXPECT_LE(n, size_t(PIECE_LIMIT));
    EXPECT_NE(uint8_t(letters[n]) & 0xc0, 0x80u) << shift;
  }
  // Blanks alone keep "\r\n" whole.
  std::string blanks;
  while (blanks.size() < 2 * PIECE_LIMIT) blanks += "\r\n";
  EXPECT_EQ(pieceLength(blanks.substr(1), false) % 2, 1u) << "ends on a \\n";
}

// Each piece decides its own code page; line ends are blanks; a byte-order
// mark goes at the start only.
TEST(Pieces, CodePagePerPiece) {
  std::vector<std::string> p = allPieces(textFromBytes("\xef\xbb\xbfOl\xc3\xa1. Ol\xe1!\r\nFim.\n"));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], "Ol\xe1.");
  EXPECT_EQ(p[1], " Ol\xe1!");
  EXPECT_EQ(p[2], " Fim. ");
}

// A pipe is read as it comes, and an endless stream of NUL bytes is handed
// out in bounded pieces.
TEST(Pieces, ReadsAStreamInBoundedPieces) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string sent = "Um. Dois. " + std::string(3 * PIECE_LIMIT, '\0');
  ASSERT_EQ(write(fds[1], sent.data(), sent.size()), ssize_t(sent.size()));
  close(fds[1]);
  std::vector<std::string> p = allPieces(textFromDescriptor(fds[0]));
  close(fds[0]);
  ASSERT_GE(p.size(), 5u);
  EXPECT_EQ(p[0], "Um.");
  std::string joined;
  for (const std::string &piece : p) {
    EXPECT_LE(piece.size(), size_t(PIECE_LIMIT));
    joined += piece;
  }
  EXPECT_EQ(joined, sent);

  TextSource bad = textFromDescriptor(-1);
  std::string piece;
  EXPECT_FALSE(nextPiece(bad, piece));
  EXPECT_EQ(bad.error, EBADF);
}
