#include "klsdlaudio.h"

#include <SDL.h>
#include <dlfcn.h>

namespace {

bool started = false;
void (*closers[4])() = {};
int closerCount = 0;

// libasound prints every failed probe of its configuration on stderr (dozens
// of lines for a machine with no card); the player says the one line that
// matters instead. Loaded the way SDL loads it, so both share the handler.
void ignoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

void quietAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
  void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;  // no ALSA: nothing to quiet
  auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler) setHandler(ignoreAlsaError);
}

}  // namespace

bool sdlAudioStart() {
  if (started) return true;
  quietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  started = true;
  return true;
}

bool sdlAudioStarted() { return started; }

void sdlAudioStop() {
  for (int i = 0; i < closerCount; ++i) closers[i]();
  if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  started = false;
}

void sdlAudioOnStop(void (*closeDevice)()) {
  for (int i = 0; i < closerCount; ++i)
    if (closers[i] == closeDevice) return;
  if (closerCount < 4) closers[closerCount++] = closeDevice;
}
