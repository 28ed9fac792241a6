// Runs a command in a private network namespace where the system allows it,
// and in the machine's network otherwise, in its turn there (after saying
// so; the turn lasts while any process of the command runs), with the signals
// that end a run at their defaults: a shell that runs a test in the
// background, or nohup, leaves them ignored, and a script cannot take them
// back.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "network_turn.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT]...\n", argv[0]);
    return 2;
  }
  std::string note;
  if (!testing_support::EnterPrivateNetworkOrWaitForTurn(true, &note)) {
    std::fprintf(stderr, "note: %s\n", note.c_str());
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    std::signal(signal_number, SIG_DFL);
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1],
               std::strerror(errno));
  return 127;
}
