// Opening a file that must be a regular file, without ever waiting on a FIFO
// or reading a device. Apart so that libmbrola, which does not link the
// speech library, opens its voice the same way.
#pragma once

#include <string>

// Why a regular file could not be opened.
enum class OpenFailure { None, Missing, NotRegular, Unreadable, TooLarge };

// Opens a native path for reading as a descriptor (blocking reads), saying
// nothing: -1 when there is no regular file; *kind then says what is there
// instead ("a folder", "a FIFO", "not a regular file").
int openRegularDescriptor(const std::string &path, OpenFailure *why = nullptr, const char **kind = nullptr);
