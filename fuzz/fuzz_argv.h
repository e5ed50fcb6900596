// What the command-line fuzz targets share: the input cut at NUL bytes into
// an argument list after the program's name, and a parser run on a copy of
// it (getopt reorders argv).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline std::vector<std::string> argumentsOf(const char *program, const uint8_t *data, size_t size) {
  std::vector<std::string> arguments{program};
  std::string bytes(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  for (size_t nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1)
    arguments.push_back(bytes.substr(at, nul - at));
  if (at < bytes.size()) arguments.push_back(bytes.substr(at));
  return arguments;
}

template <class Parser>
auto parseCopy(const std::vector<std::string> &arguments, Parser parser) {
  std::vector<std::string> copies = arguments;
  std::vector<char *> argv;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parser(static_cast<int>(copies.size()), argv.data());
}

inline bool isArgument(const std::vector<std::string> &arguments, const std::string &word) {
  for (const std::string &a : arguments)
    if (a == word) return true;
  return false;
}
