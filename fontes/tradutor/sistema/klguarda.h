// The body of every program's main: whatever it throws ends the program
// with a message naming the program and status 1, never an abort.
#pragma once

#include <cstdio>
#include <exception>

template <typename Body>
int runGuarded(const char *program, Body body) {
  try {
    return body();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}
