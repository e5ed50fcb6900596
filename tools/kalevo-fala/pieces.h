// The text kalevo-fala speaks, read and handed out a piece at a time, so that
// a text of any length (an endless pipe too) runs in bounded memory.
//
// A piece ends at a sentence end (".", "!" or "?" before a blank), the place
// where the speech and the Orvia front end start afresh anyway; a piece with
// no sentence end is cut at PIECE_LIMIT bytes, before its last blank where it
// has one, and never inside a UTF-8 sequence. Each piece is UTF-8 when it is
// valid UTF-8, else Windows-1252 (a byte-order mark is dropped at the start
// of the text); line ends become blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum : size_t { PIECE_LIMIT = 4096 };

// Whether the word (the bytes before a full stop) is an abbreviation, whose
// stop ends no sentence ("Sr. Silva").
using AbbreviationTest = bool (*)(std::string_view word);

// The length of the piece at the start of bytes; 0 when more bytes are
// needed to tell (never when atEnd or when bytes holds PIECE_LIMIT or more).
// signRuns: the speech counts a sign heard again across words (the fifth
// "." in a row is a click), so no cut falls between two of the same sign.
size_t pieceLength(std::string_view bytes, bool atEnd, AbbreviationTest abbreviation = nullptr,
                   bool signRuns = false);

// Whether the bytes are wholly well-formed UTF-8.
bool isUtf8(std::string_view bytes);

struct TextSource {
  int fd = -1;           // -1: the whole text is in pending
  std::string pending;   // read, not yet handed out
  bool ended = false;
  bool first = true;     // the next piece starts the text
  int error = 0;         // errno of a failed read
  AbbreviationTest abbreviation = nullptr;
  bool signRuns = false;
};

// A source over the file descriptor fd, or over text already in memory.
TextSource textFromDescriptor(int fd);
TextSource textFromBytes(std::string bytes);

// The next piece as Windows-1252 text; false at the end of the text or when
// a read fails (source.error is then set).
bool nextPiece(TextSource &source, std::string &text);
