#include "klpath.h"

#include <unistd.h>

#include <cstdlib>

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Without /proc there is no way to see where the program is: the package's
// place is the best guess left.
constexpr const char *FALLBACK_DATA_ROOT = "/usr/share/kalevo";

void dropLastComponent(std::string &path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) path.clear();
  else path.resize(slash == 0 ? 1 : slash);
}

std::string prefixOfExecutable() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer || buffer[0] != '/') return "";
  std::string path(buffer, static_cast<size_t>(n));
  dropLastComponent(path);  // the program's file name
  dropLastComponent(path);  // bin/, games/, tests/
  return path;
}

}  // namespace

const std::string &installPrefix() {
  // Taken at the first use: an upgrade that replaces the file while the
  // program runs turns the link into "... (deleted)".
  static const std::string prefix = prefixOfExecutable();
  return prefix;
}

std::string dataDirectory() {
  const char *env = std::getenv("KALEVO_DATADIR");
  std::string dir;
  if (env && *env) dir = env;
  else if (const std::string &prefix = installPrefix(); !prefix.empty())
    dir = (prefix == "/" ? "" : prefix) + "/share/kalevo";
  else dir = FALLBACK_DATA_ROOT;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string nativePath(const std::string &windowsPath) {
  std::string path = windowsPath;
  for (char &c : path)
    if (c == '\\') c = '/';
  if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && path[2] == '/') {
    std::string root = dataDirectory();
    if (root == "/") root.clear();  // the rest of the path brings its own /
    return root + path.substr(2);
  }
  return path;
}
