// The page's keyboard events (DOM KeyboardEvent code and key) as the window
// gives them: Windows virtual keys and the Windows-1252 character typed.
#pragma once

#include <cstdint>
#include <string_view>

// The virtual key of a key event: letters follow the layout (key), as
// Windows' virtual keys do; the rest comes from the physical key (code).
// 0 for a key the window has no code for.
uint8_t webVirtualKey(std::string_view code, std::string_view key, bool numLock);

// The Windows-1252 character a key-down types, -1 for none: Enter,
// Backspace, Esc, Tab and the Ctrl characters as a Windows layout makes
// them; the layout's own character (key) otherwise. Alt alone types nothing;
// Ctrl with Alt is AltGr and types its character.
int webKeyChar(uint8_t virtualKey, std::string_view key, bool ctrl, bool alt);
