// Paths written the Windows way in defaults and settings ("c:\zolkar\som"),
// mapped onto this system's installed data, and where the installation is.
#pragma once

#include <string>

// The folder the running program is installed under: the parent of the
// folder that holds the executable (/usr for /usr/bin/kalevo-fala and
// /usr/games/retenza, the build tree for <build>/bin/retenza). Taken once,
// from /proc/self/exe; empty when /proc cannot say.
const std::string &installPrefix();

// The data root: KALEVO_DATADIR from the environment when set and not
// empty, else <prefix>/share/kalevo beside the running program, else (no
// /proc) /usr/share/kalevo. Trailing separators are removed ("/" itself
// stays).
std::string dataDirectory();

// Turns a Windows path into a native one: both \ and / are separators, and a
// leading drive ("c:\" or "c:/", any letter) stands for the data root, so
// "c:\zolkar\som\letras" becomes <data root>/zolkar/som/letras. Any other
// path keeps its bytes, with \ turned into /.
std::string nativePath(const std::string &windowsPath);
