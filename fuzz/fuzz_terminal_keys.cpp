// Any bytes from a terminal through the key decoder, cut into reads of any
// size, with the escape timeout passing between some of them.
//
// First byte: bit 0 UTF-8 (else Latin-1), bits 1-4 the read size less one,
// bit 7 the timeout after every other read. The rest: the bytes typed.
#include <cstdint>
#include <cstdlib>

#include "klcrt_terminal_keys.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A key-down must be followed by its character (if any), then its key-up.
struct Watch {
  bool down = false, charSeen = false;
  uint8_t code = 0;
};

void watch(const ConsoleEvent &e, void *context) {
  Watch &w = *static_cast<Watch *>(context);
  switch (e.kind) {
    case ConsoleEventKind::KeyDown:
    case ConsoleEventKind::SysKeyDown:
      check(!w.down);
      w.down = true, w.charSeen = false, w.code = e.code;
      break;
    case ConsoleEventKind::Char:
      check(!w.charSeen);
      w.charSeen = w.down;
      break;
    case ConsoleEventKind::KeyUp:
      check(w.down && e.code == w.code);
      w.down = w.charSeen = false;
      break;
    case ConsoleEventKind::Close:
    case ConsoleEventKind::FocusIn:
    case ConsoleEventKind::FocusOut:
      check(!w.down);
      break;
    default:
      check(false);  // nothing else comes from a keyboard
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  TerminalKeyDecoder decoder;
  decoder.utf8 = flags & 1;
  const size_t step = 1 + ((flags >> 1) & 15);
  Watch w;
  size_t reads = 0;
  for (size_t at = 1; at < size; at += step) {
    size_t n = size - at < step ? size - at : step;
    terminalKeysFeed(decoder, data + at, n, watch, &w);
    check(decoder.count <= TERMINAL_KEY_PENDING);
    if ((flags & 0x80) && (++reads % 2) == 0) terminalKeysTimeout(decoder, watch, &w);
  }
  terminalKeysTimeout(decoder, watch, &w);
  // After the timeout nothing is left half-read.
  check(decoder.count == 0 && !w.down);
  return 0;
}
