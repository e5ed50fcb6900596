#include "minireg.h"

#include <cstdio>

#include "klpath.h"
#include "klprofile.h"

namespace {

constexpr const char *ROOT_NAMES[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT",
                                      "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
// A registry file larger than this is not one we wrote: it is not read.
constexpr long LARGEST_REGISTRY_FILE = 1 << 20;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A quoted string at the front of s, with its \\ and \" escapes; s is left
// after the closing quote. False for a string that does not close or has
// another escape.
bool quoted(std::string_view &s, std::string &out) {
  if (s.empty() || s.front() != '"') return false;
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out += c;
  }
  return false;
}

enum class ValueKind { NotFound, String, Other };

// One value line: its name ("" for @) and, for a string, its text. False for
// a line that is not a value at all.
bool valueLine(std::string_view line, std::string &name, ValueKind &kind, std::string &text) {
  if (line.front() == '@') {
    name.clear();
    line.remove_prefix(1);
  } else if (!quoted(line, name)) {
    return false;
  }
  line = trimmed(line);
  if (line.empty() || line.front() != '=') return false;
  line = trimmed(line.substr(1));
  if (!line.empty() && line.front() == '"') {
    if (!quoted(line, text) || !trimmed(line).empty()) return false;
    kind = ValueKind::String;
  } else {
    kind = ValueKind::Other;  // dword:, hex:, a deletion (-)
  }
  return true;
}

}  // namespace

bool FindRegistryString(std::string_view file, RegistryRoot root, std::string_view path, std::string &text) {
  size_t split = path.rfind('\\');
  if (split == std::string_view::npos) return false;
  std::string wantedKey = std::string(ROOT_NAMES[static_cast<int>(root)]) + '\\' + std::string(path.substr(0, split));
  std::string_view wantedValue = path.substr(split + 1);

  if (file.substr(0, 3) == "\xef\xbb\xbf") file.remove_prefix(3);  // a UTF-8 byte order mark
  bool headerSeen = false, inKey = false, continued = false;
  ValueKind found = ValueKind::NotFound;
  std::string value, name, lineText;
  while (!file.empty()) {
    size_t end = file.find('\n');
    std::string_view line = trimmed(file.substr(0, end));
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    if (continued) {  // the rest of a long hex value
      continued = !line.empty() && line.back() == '\\';
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (!headerSeen) {
      if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00") return false;
      headerSeen = true;
      continue;
    }
    if (line.front() == '[') {
      std::string_view key = line.back() == ']' ? line.substr(1, line.size() - 2) : std::string_view();
      while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
      inKey = !key.empty() && key.front() != '-' && sameName(key, wantedKey);
      continue;
    }
    ValueKind kind = ValueKind::NotFound;
    if (!valueLine(line, name, kind, lineText)) continue;  // a damaged line counts as no value
    if (kind == ValueKind::Other) continued = line.back() == '\\';
    if (!inKey || !sameName(name, wantedValue)) continue;
    found = kind;
    if (kind == ValueKind::String) value = lineText;
  }
  if (found != ValueKind::String) return false;
  text = value;
  return true;
}

bool ReadRegistryString(RegistryRoot root, std::string_view path, std::string &text) {
  FILE *file = openRegularFile(systemDirectory() + "/" + REGISTRY_FILE_NAME);
  if (!file) return false;
  std::string bytes;
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0 && bytes.size() <= LARGEST_REGISTRY_FILE)
    bytes.append(block, got);
  bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed || bytes.size() > LARGEST_REGISTRY_FILE) return false;
  return FindRegistryString(bytes, root, path, text);
}

std::string FindMbrolaDatabase(const std::string &name) {
  if (name.empty() || name.find_first_of("\\/") != std::string::npos) return "";
  // The data root's own mbrola/, then the one beside it in share/, where our
  // voice is installed (and built) for eSpeak NG too.
  std::string root = dataDirectory();
  std::string share = root.substr(0, root.rfind('/'));
  const std::string places[] = {root + "/mbrola/", share + "/mbrola/", "/usr/share/mbrola/"};
  for (const std::string &place : places)
    for (const std::string &candidate : {place + name + "/" + name, place + name})
      if (fileExists(candidate)) return candidate;
  return "";
}
