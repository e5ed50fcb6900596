// Any bytes as kalevo.reg: the registry file reader, by its bytes and
// through the system directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "minireg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  // The paths are a key with a trailing backslash, a value under that key, a bare name, a lone
  // backslash and an empty path; each one is looked up in the bytes under both roots.
  static const char *const PATHS[] = {"SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\", "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\Path",
                                      "BR4", "\\", ""};
  for (const char *path : PATHS) {
    std::string text;
    FindRegistryString(bytes, RegistryRoot::LocalMachine, path, text);
    FindRegistryString(bytes, RegistryRoot::CurrentUser, path, text);
  }
  // The folder is made once per process, and KALEVO_SYSDIR is set to it before kalevo.reg is
  // written there for ReadRegistryString.
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/kalevo-fuzz-XXXXXX";
    dir = mkdtemp(pattern);
    setenv("KALEVO_SYSDIR", dir.c_str(), 1);
  }
  FILE *f = std::fopen((dir + "/kalevo.reg").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string text;
  // Only the first path is read back through the file.
  ReadRegistryString(RegistryRoot::LocalMachine, PATHS[0], text);
  return 0;
}
