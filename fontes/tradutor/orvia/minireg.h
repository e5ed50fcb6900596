// minireg: the registry entries the Orvia engine looks up, read from a
// text file since Linux has no registry. The file is kalevo.reg in the
// system directory, in the format of an exported registry:
//
//   REGEDIT4
//   [HKEY_LOCAL_MACHINE\SOFTWARE\TCTS\Mbrola\databases\BR4]
//   @="c:\\voz\\br4"
//   "Name"="value"
//
// Key and value names match without regard to case, as on Windows; the
// last key of the same name wins. Values keep their bytes as written.
#pragma once

#include <string>
#include <string_view>

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig };

constexpr const char *REGISTRY_FILE_NAME = "kalevo.reg";

// The string value named by path below root: the path's last '\' splits it
// into a key path and a value name (empty after a final '\': the key's
// default value). False, text untouched, when the path has no '\', the file,
// key or value is missing, the value is not a string or the file is not an
// exported registry.
bool ReadRegistryString(RegistryRoot root, std::string_view path, std::string &text);

// The same lookup in the bytes of a registry file.
bool FindRegistryString(std::string_view file, RegistryRoot root, std::string_view path, std::string &text);

// Where Linux programs keep an MBROLA database called name (a bare name):
// <data root>/mbrola/NAME/NAME, <data root>/mbrola/NAME, the same in the
// mbrola/ beside the data root (<prefix>/share/mbrola),
// /usr/share/mbrola/NAME/NAME, /usr/share/mbrola/NAME, the first that is a
// regular file. Empty when none is, or when name is a path.
std::string FindMbrolaDatabase(const std::string &name);
