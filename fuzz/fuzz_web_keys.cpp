// The page's key events as the browser names them: any code and key text
// (a dead key, a composed character, an emoji, bytes that are not UTF-8),
// with any modifiers, through the table that makes the window's virtual
// keys and typed characters of them.
//
// First byte: bit 0 Num Lock, bit 1 Ctrl, bit 2 Alt. Then the code, a zero
// byte, and the key (the rest).
#include <cstdint>
#include <string_view>

#include "klcrt_web_keys.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  size_t zero = rest.find('\0');
  std::string_view code = rest.substr(0, zero);
  std::string_view key = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);

  uint8_t vk = webVirtualKey(code, key, flags & 1);
  int typed = webKeyChar(vk, key, flags & 2, flags & 4);
  check(typed >= -1 && typed <= 255);
  // Ctrl without Alt types a control character, a space or nothing, never
  // the layout's character.
  if ((flags & 6) == 2) check(typed <= 32);
  return 0;
}
