#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ptzsim {

namespace {

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

std::string Failure(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

}  // namespace

bool EnterPrivateNetwork(std::string* why) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  // An ordinary user needs a user namespace to own the network namespace;
  // root does not, and may sit in a chroot, where user namespaces are refused.
  const int flags = uid == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
  if (unshare(flags) != 0) {
    *why = Failure("unshare");
    return false;
  }
  // The user stays who they are inside; the namespace's capabilities, which
  // bring the loopback interface up below, end with the next exec.
  const auto map = [](unsigned id) {
    return std::to_string(id) + " " + std::to_string(id) + " 1";
  };
  if (uid != 0 && !(WriteFile("/proc/self/setgroups", "deny") &&
                    WriteFile("/proc/self/uid_map", map(uid)) &&
                    WriteFile("/proc/self/gid_map", map(gid)))) {
    *why = Failure("user namespace mapping");
    return false;
  }
  // A new network namespace has only a loopback interface, and it is down.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = Failure("socket");
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) *why = Failure("bringing up the loopback interface");
  close(fd);
  return up;
}

}  // namespace ptzsim
