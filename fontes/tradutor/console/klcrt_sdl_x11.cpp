// The window's X11 properties that SDL does not set, apart: X11's headers
// define names (KeyPress, Window...) that the window backend uses itself.
#include "klcrt_sdl_x11.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

// On X the window's title (WM_NAME) stays the program's path; the name a
// window manager and a screen reader announce on a window switch
// (_NET_WM_NAME) is the game's. X11 is the one SDL has loaded already.
void nameWindowForScreenReaders(SDL_Window *window) {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return;
  using InternAtom = Atom (*)(Display *, const char *, Bool);
  using ChangeProperty = int (*)(Display *, Window, Atom, Atom, int, int, const unsigned char *, int);
  using Flush = int (*)(Display *);
  auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  auto change = reinterpret_cast<ChangeProperty>(dlsym(x11, "XChangeProperty"));
  auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
  if (intern && change && flush) {
    Display *display = info.info.x11.display;
    static const char NAME[] = "Retenza";
    change(display, info.info.x11.window, intern(display, "_NET_WM_NAME", False), intern(display, "UTF8_STRING", False),
           8, PropModeReplace, reinterpret_cast<const unsigned char *>(NAME), sizeof NAME - 1);
    flush(display);
  }
  dlclose(x11);
}
