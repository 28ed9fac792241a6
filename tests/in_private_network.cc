// Runs a command in a private network namespace where the system allows it,
// and in the machine's network otherwise (after saying so).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "private_network.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT]...\n", argv[0]);
    return 2;
  }
  std::string why;
  if (!ptzsim::EnterPrivateNetwork(&why)) {
    std::fprintf(stderr, "note: no private network (%s)\n", why.c_str());
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1],
               std::strerror(errno));
  return 127;
}
