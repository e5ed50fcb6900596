// Windows-1252, the code page of every text inside the system, and UTF-8 at
// its edges (glyphs, typed characters, files written for a terminal).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of
// the same number, as Windows does.
uint32_t cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int unicodeToCp1252(uint32_t codePoint);

std::string cp1252ToUtf8(std::string_view bytes);

// Appends a code point in UTF-8; one past U+10FFFF becomes U+FFFD.
void appendUtf8(std::string &out, uint32_t codePoint);

// Decodes UTF-8 (malformed sequences count as one U+FFFD each) and keeps the
// characters that have a Windows-1252 byte; the others are dropped.
std::string utf8ToCp1252(std::string_view text);

// Decodes one UTF-8 character at text[pos], advancing pos; U+FFFD for a
// malformed sequence (one byte consumed).
uint32_t nextUtf8(std::string_view text, size_t &pos);

// The character set of the user's locale (the terminal's), read once; empty
// when the locale cannot be set.
const std::string &terminalCharset();
// Whether the terminal takes UTF-8: a UTF-8 locale, or the C locale, which
// says nothing of the terminal.
bool terminalTakesUtf8();

// Where a message that names a path is shown.
enum class PathShownOn {
  Screen,    // Windows-1252 text for the console (and for cp1252ToUtf8 after it)
  Terminal,  // bytes written straight to stderr or a UTF-8 terminal
};

// A native path (any bytes) inside a message, never losing a character.
// Screen: each UTF-8 character Windows-1252 has, as its byte; "?" for one it
// has not ("Ж") and for control characters; a byte that is not UTF-8 is taken
// as Windows-1252 (a Latin-1 name). Terminal: the path's own bytes where they
// are text in the terminal's character set; a control character or a byte
// that is not such text as \xHH.
std::string pathInMessage(std::string_view path, PathShownOn where);
