// X11 additions to the SDL window (klcrt_sdl_x11.cpp).
#pragma once

#include <SDL.h>

// Names the window "Retenza" for window managers and screen readers
// (_NET_WM_NAME); nothing under another video driver.
void nameWindowForScreenReaders(SDL_Window *window);
