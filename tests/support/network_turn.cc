#include "network_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "private_network.h"

namespace testing_support {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "cannot wait for a turn at port 48057: %s: %s\n",
               what.c_str(), std::strerror(errno));
  std::exit(1);
}

// A directory of this user's own: $XDG_RUNTIME_DIR, or one in /tmp made
// with mode 0700 and checked, since another user could have made it first.
std::string PrivateDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  std::string directory = "/tmp/ptzctl-tests-" + std::to_string(geteuid());
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail("mkdir " + directory);
  }
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0) Fail("lstat " + directory);
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0) {
    errno = EPERM;
    Fail(directory + " is not a directory that only this user can use");
  }
  return directory;
}

}  // namespace

bool EnterPrivateNetworkOrWaitForTurn(bool inherited, std::string* note) {
  std::string why;
  if (ptzsim::EnterPrivateNetwork(&why)) return true;
  const std::string path = PrivateDirectory() + "/port-48057.lock";
  const int fd =
      open(path.c_str(),
           O_RDWR | O_CREAT | O_NOFOLLOW | (inherited ? 0 : O_CLOEXEC), 0600);
  if (fd < 0) Fail("open " + path);
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) Fail("flock " + path);
  }
  // The descriptor stays open: the turn ends with the last process that
  // holds it.
  *note = "no private network (" + why +
          "); using the machine's network, one test at a time";
  return false;
}

}  // namespace testing_support
