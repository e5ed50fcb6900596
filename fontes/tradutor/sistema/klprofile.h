// The system directory and INI (profile) files, in place of the Windows
// directory and the profile API.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "klarquivo.h"

// The directory that stands for the Windows directory: KALEVO_SYSDIR when
// set and not empty (relative: from the folder the program started in);
// else /etc for a program installed under /usr (or /), else <prefix>/etc of
// the running program's installation (the build tree's etc/); /etc when
// /proc cannot say. Never ends in a separator (but "/").
std::string systemDirectory();

// The user's own folder of settings: $XDG_CONFIG_HOME/kalevo when that is an
// absolute path, else $HOME/.config/kalevo; empty without either.
std::string userDirectory();

// The profile API's values are cut to its 255-byte buffer.
enum : size_t { PROFILE_VALUE_MAX = 254 };

// Looks a key up as getProfileString does and says whether it is present
// anywhere (a key with an empty value is present); out gets its value, cut
// to PROFILE_VALUE_MAX. A file that exists but cannot be read is named once
// on stderr and counts as missing.
bool findProfileString(const char *section, const char *key, const char *file, std::string &out);

// Reads a settings file whole (up to a few megabytes) into text; false when
// it is missing, not a regular file or unreadable, the last two named once
// on stderr.
bool readProfileFile(const std::string &path, std::string &text);

// A key of the shipped KALEVO.INI built into the library.
bool findBuiltInValue(const char *section, const char *key, std::string_view &value);

// Reads a value like the profile API: section and key names match without
// regard to case, the value is trimmed of blanks (and of one pair of
// enclosing quotes), and at most size - 1 bytes are copied into out, which is
// always terminated. A missing file, section or key gives def. A bare file
// name (no separator) is looked up key by key in the user's folder, then in
// the system directory, then, for KALEVO.INI, in the copy built into the
// library (the shipped defaults, whose c:\ paths mean the installed data).
// Returns the length copied.
size_t getProfileString(const char *section, const char *key, const char *def,
                        char *out, size_t size, const char *file);

// Convenience: the same with the profile API's 255-byte buffer.
std::string profileString(const char *section, const char *key, const char *def,
                          const char *file);

// Whether a file exists and is a regular file.
bool fileExists(const std::string &path);

// Opens a native path for reading in binary mode, but only a regular file: a
// FIFO, a folder or a device is never opened for reading (a FIFO would block
// the program for good). Null on failure, with the reason in why; for
// NotRegular a line naming the path also goes to stderr.
FILE *openRegularFile(const std::string &path, OpenFailure *why = nullptr);

// Reads a whole regular file into text, refusing one larger than maxBytes
// (TooLarge, text left empty) so that a runaway or damaged file never eats
// the memory. Says nothing but what openRegularFile says; false on failure,
// with the reason in why.
bool readRegularFile(const std::string &path, size_t maxBytes, std::string &text, OpenFailure *why = nullptr);

// A short phrase for a failure, for messages ("missing", "a FIFO or a
// device", "unreadable", "too large").
const char *openFailureText(OpenFailure why);
