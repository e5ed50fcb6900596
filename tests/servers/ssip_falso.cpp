// The test speech service as a program, for the shell tests:
//   ssip_falso PATH|inet [silent] [answers=N] [mute-after=N] [hang-up-at=N] [speak-ms=N]
// prints its address (as ENDERECO takes it) on one line, then serves until
// it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/ssip_falso.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ssip_falso PATH|inet [silent] [answers=N] [mute-after=N] [hang-up-at=N] [speak-ms=N]\n");
    return 2;
  }
  SsipFalso::Behaviour b;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](const char *name) { return std::atoi(a.c_str() + std::strlen(name)); };
    if (a == "silent") b.silent = true;
    else if (a.rfind("answers=", 0) == 0) b.answers = value("answers=");
    else if (a.rfind("mute-after=", 0) == 0) b.muteAfter = value("mute-after=");
    else if (a.rfind("hang-up-at=", 0) == 0) b.hangUpAtMessage = value("hang-up-at=");
    else if (a.rfind("speak-ms=", 0) == 0) b.speakMs = value("speak-ms=");
    else {
      std::fprintf(stderr, "ssip_falso: unknown %s\n", a.c_str());
      return 2;
    }
  }
  SsipFalso peer(std::strcmp(argv[1], "inet") == 0 ? "" : argv[1], b);
  if (!peer.ok) {
    std::fprintf(stderr, "ssip_falso: cannot listen on %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", peer.address.c_str());
  std::fflush(stdout);
  for (;;) pause();
}
