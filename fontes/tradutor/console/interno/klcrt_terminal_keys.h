// The terminal's key bytes turned into the key-down, character and key-up
// events a window gives. Pure: no terminal, no clock. The caller feeds the
// bytes as they are read and calls terminalKeysTimeout when no byte has come
// for TERMINAL_ESCAPE_TIMEOUT_MS while bytes are pending (a lone Escape, or
// Alt with "[" or "O", look like the start of a sequence until then).
//
// Understood: the sequences of xterm (normal and application cursor keys,
// modifiers as ";m"), the Linux console (ESC [ [ A..E), rxvt (~ ^ $ @),
// tmux and screen, xterm's modifyOtherKeys and CSI u; Alt as an ESC prefix;
// Ctrl with a letter as its control byte; UTF-8 or an 8-bit code page whose
// upper half is Latin-1. Anything else is consumed and dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "klcrt_backend.h"

enum : size_t { TERMINAL_KEY_PENDING = 32 };
enum : unsigned { TERMINAL_ESCAPE_TIMEOUT_MS = 40 };

struct TerminalKeyDecoder {
  uint8_t pending[TERMINAL_KEY_PENDING];
  size_t count = 0;
  bool utf8 = true;  // false: bytes 160-255 are Latin-1 characters
  bool discarding = false;  // the rest of an over-long sequence is dropped
};

using TerminalKeySink = void (*)(const ConsoleEvent &event, void *context);

void terminalKeysFeed(TerminalKeyDecoder &decoder, const uint8_t *bytes, size_t n, TerminalKeySink sink,
                      void *context);
void terminalKeysTimeout(TerminalKeyDecoder &decoder, TerminalKeySink sink, void *context);
inline bool terminalKeysPending(const TerminalKeyDecoder &decoder) { return decoder.count > 0; }
