// Extras of the headless display, for tests and the virtual-time players.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "klcrt_backend.h"

// What the headless display was asked to do, for tests to look at.
struct HeadlessStats {
  unsigned windowsCreated = 0;
  std::string title;
  uint64_t drawCalls = 0, cellsDrawn = 0;
  unsigned blitScrolls = 0, invalidations = 0, beeps = 0;
  bool caretVisible = false;
  int caretX = 0, caretY = 0, caretW = 0, caretH = 0;
  bool magnifying = false;
  int magnifierSource[4] = {0, 0, 0, 0};
};

const HeadlessStats &headlessStats();

// Queues an event now, as the window system would.
void headlessInject(const ConsoleEvent &event);

// Queues an event for the moment the virtual clock reaches due.
void headlessPostAt(uint64_t due, const ConsoleEvent &event);

// A Braille display's keys may still come (its player types on it): with
// the script used up, a key wait waits for them rather than close the window.
void headlessAwaitOutsideKeys(bool awaited);

// A key script longer than this is refused: a whole session is a few
// kilobytes.
constexpr size_t KEY_SCRIPT_MAX_BYTES = 1 << 20;

// Replaces the key script by the events of text (lines of the script
// format); 0 when every line is understood, else the number of the first
// line that is not (the events before it are kept).
unsigned headlessLoadScript(std::string_view text);
