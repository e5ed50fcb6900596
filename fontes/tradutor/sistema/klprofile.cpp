#include "klprofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "klcodepage.h"
#include "klpath.h"

// The shipped KALEVO.INI (dados/KALEVO.INI), built into the library.
extern const char *const KALEVO_INI_DEFAULTS;

namespace {

// A profile larger than this is read only up to here: a configuration file
// is a few kilobytes, and a runaway file must not eat the memory.
constexpr size_t PROFILE_MAX_BYTES = 4 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

bool isBareName(const char *file) { return !std::strchr(file, '/') && !std::strchr(file, '\\'); }

std::string nativeName(const char *file) {
  std::string path(file);
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string inFolder(std::string dir, const char *file) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + file;
}

}  // namespace

// A settings file that exists but cannot be read would be ignored without a
// word: it is named once a run and path, like a FIFO in openRegularFile.
bool readProfileFile(const std::string &path, std::string &text) {
  OpenFailure why;
  FILE *f = openRegularFile(path, &why);
  if (!f) {
    if (why == OpenFailure::Unreadable) {
      int error = errno;
      static std::set<std::string> told;
      if (told.insert(path).second)
        std::fprintf(stderr, "%s cannot be read (%s): its settings are not used.\n",
                     pathInMessage(path, PathShownOn::Terminal).c_str(), std::strerror(error));
    }
    return false;
  }
  char block[65536];
  size_t n;
  while (text.size() < PROFILE_MAX_BYTES && (n = std::fread(block, 1, sizeof block, f)) > 0)
    text.append(block, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (text.size() > PROFILE_MAX_BYTES) text.resize(PROFILE_MAX_BYTES);
  return ok;
}

namespace {

// Finds the value of key in section; false when either is missing.
bool findValue(std::string_view text, const char *section, const char *key, std::string_view &value) {
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string_view name = line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1);
      inSection = sameName(trim(name), section);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!sameName(trim(line.substr(0, eq)), key)) continue;
    value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return true;
  }
  return false;
}

// A relative KALEVO_SYSDIR means the folder seen from where the program
// started, even while the diphone engine has another folder current.
const std::string initialDirectory = [] {
  char buffer[4096];
  return std::string(::getcwd(buffer, sizeof buffer) ? buffer : ".");
}();

}  // namespace

std::string systemDirectory() {
  const char *dir = std::getenv("KALEVO_SYSDIR");
  std::string s;
  if (dir && *dir) {
    s = dir;
    if (s[0] != '/') s = initialDirectory + "/" + s;
  } else {
    // A /usr installation keeps its settings in /etc, any other prefix
    // (/usr/local, /opt/kalevo, the build tree) in its own etc/.
    const std::string &prefix = installPrefix();
    s = prefix.empty() || prefix == "/" || prefix == "/usr" ? "/etc" : prefix + "/etc";
  }
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string userDirectory() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string s;
  if (config && config[0] == '/') {
    s = config;
  } else {
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    s = home;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    s += s == "/" ? ".config" : "/.config";
  }
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s + (s == "/" ? "kalevo" : "/kalevo");
}

bool fileExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FILE *openRegularFile(const std::string &path, OpenFailure *why) {
  OpenFailure failure;
  const char *kind = "not a regular file";
  int fd = openRegularDescriptor(path, &failure, &kind);
  if (failure == OpenFailure::NotRegular) {
    // Said once a path: the configuration file is read at every lookup.
    static std::set<std::string> told;
    if (told.insert(path).second)
      std::fprintf(stderr, "%s is %s: taken as missing.\n", pathInMessage(path, PathShownOn::Terminal).c_str(), kind);
  }
  FILE *file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && !file) {
    ::close(fd);
    failure = OpenFailure::Unreadable;
  }
  if (why) *why = failure;
  return file;
}

bool findProfileString(const char *section, const char *key, const char *file, std::string &out) {
  out.clear();
  if (!section || !key || !file) return false;
  std::string_view found;
  bool present = false;
  std::string text;
  if (!isBareName(file)) {
    present = readProfileFile(nativeName(file), text) && findValue(text, section, key, found);
  } else {
    // Key by key: the user's file, then the system's, then (for KALEVO.INI)
    // the shipped defaults, so that a file that leaves keys out still works.
    std::string user = userDirectory();
    present = !user.empty() && readProfileFile(inFolder(user, file), text) && findValue(text, section, key, found);
    if (!present) {
      text.clear();
      present = readProfileFile(inFolder(systemDirectory(), file), text) && findValue(text, section, key, found);
    }
    if (!present && sameName(file, "KALEVO.INI")) present = findBuiltInValue(section, key, found);
  }
  if (present) out.assign(found.substr(0, PROFILE_VALUE_MAX));
  return present;
}

bool findBuiltInValue(const char *section, const char *key, std::string_view &value) {
  return section && key && findValue(KALEVO_INI_DEFAULTS, section, key, value);
}

size_t getProfileString(const char *section, const char *key, const char *def, char *out, size_t size,
                        const char *file) {
  if (!out || size == 0) return 0;
  std::string found;
  std::string_view value = findProfileString(section, key, file, found) ? std::string_view(found) : def ? def : "";
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = 0;
  return n;
}

bool readRegularFile(const std::string &path, size_t maxBytes, std::string &text, OpenFailure *why) {
  text.clear();
  OpenFailure failure = OpenFailure::None;
  FILE *file = openRegularFile(path, &failure);
  if (file) {
    struct stat st;
    if (::fstat(::fileno(file), &st) == 0 && static_cast<unsigned long long>(st.st_size) > maxBytes) {
      failure = OpenFailure::TooLarge;
    } else {
      // The size may still change while we read: never hold more than the limit.
      char block[65536];
      size_t n;
      while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        if (text.size() + n > maxBytes) {
          failure = OpenFailure::TooLarge;
          break;
        }
        text.append(block, n);
      }
      if (failure == OpenFailure::None && std::ferror(file)) failure = OpenFailure::Unreadable;
    }
    std::fclose(file);
  }
  if (failure != OpenFailure::None) text.clear();
  if (why) *why = failure;
  return failure == OpenFailure::None;
}

const char *openFailureText(OpenFailure why) {
  switch (why) {
    case OpenFailure::None: return "read";
    case OpenFailure::Missing: return "missing";
    case OpenFailure::NotRegular: return "not a regular file";
    case OpenFailure::Unreadable: return "unreadable";
    case OpenFailure::TooLarge: return "too large";
  }
  return "unreadable";
}

std::string profileString(const char *section, const char *key, const char *def, const char *file) {
  char buffer[255];
  size_t n = getProfileString(section, key, def, buffer, sizeof buffer, file);
  return std::string(buffer, n);
}
