// SDL's audio subsystem, for the wave player's device (klwave_sdl.cpp), the
// one user of the sound card. One owner starts and stops it, so that after a
// lost sound server every device is closed and the subsystem really starts
// again: SDL counts its users, and one device left open would keep the dead
// connection alive.
#pragma once

// Starts the subsystem once (ALSA's own error lines kept off stderr); false,
// with SDL_GetError set, when no audio driver could start.
bool sdlAudioStart();
bool sdlAudioStarted();

// Closes every registered device (each owner's closer posts what it must)
// and stops the subsystem; the next sdlAudioStart begins afresh.
void sdlAudioStop();

// A device owner's closer, called by sdlAudioStop. Registering twice is
// harmless.
void sdlAudioOnStop(void (*closeDevice)());
