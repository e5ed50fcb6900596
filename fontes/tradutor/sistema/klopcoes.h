// klopcoes: what the command lines of every program have alike: --version,
// --help, the one-line message for a bad option, and messages said in the
// terminal's character set.
//
// Messages are Windows-1252 inside the programs, like every other text, and
// are converted only when they go out.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>

enum class MessageLanguage { Portuguese, English };

// Reads the character set of the locale the environment names. Done at the
// first message anyway; main calls it first, before any thread starts, as
// setlocale is not safe while other threads run.
void readTerminalCharset();

// The Windows-1252 text in the character set of LC_CTYPE's locale: UTF-8 for
// a UTF-8 locale and for the C locale (which says nothing of the terminal,
// and where these programs have always written UTF-8); another character set
// through iconv, transliterated where it lacks a character.
std::string toTerminal(std::string_view cp1252);

// Writes the Windows-1252 text to the stream in the terminal's character
// set; false when the writing failed.
bool writeTerminal(FILE *stream, std::string_view cp1252);

// --version on standard output: "<program> (Kalevo) <release>" and the
// licence. Returns the exit status: 0, or 1 (said on stderr) when standard
// output cannot be written.
int printVersion(const char *program, MessageLanguage language = MessageLanguage::Portuguese);

// --help: the usage on standard output; 0, or 1 when it cannot be written.
// Says on stderr that the standard output could not be written (with
// errno's reason, read first thing) and gives the exit status 1.
int standardOutputFailed(const char *program, MessageLanguage language = MessageLanguage::Portuguese);

int printUsage(const char *program, std::string_view cp1252Usage,
               MessageLanguage language = MessageLanguage::Portuguese);

// "<program>: <message> (veja <program> --help)" on stderr; returns 2, the
// exit status of a bad command line.
int optionError(const char *program, std::string_view cp1252Message,
                MessageLanguage language = MessageLanguage::Portuguese);

// What getopt_long's '?' or ':' (with opterr 0 and ':' leading the short
// options) rejected, as a Windows-1252 message naming the option as typed:
// unknown, ambiguous, missing its argument, or given one it does not take.
// Call it right after getopt_long returned code.
std::string getoptError(int code, char *const *argv, const option *longOptions,
                        MessageLanguage language = MessageLanguage::Portuguese);

// A reason for errno in words, for a message that names the file it failed on.
std::string errorReason(int error, MessageLanguage language = MessageLanguage::Portuguese);
