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

std::string NamespaceRefusal(int error) {
  std::string call = std::string("unshare: ") + std::strerror(error);
  switch (error) {
    case EPERM:
    case EACCES:
      return "the system or its container allows no new namespaces (" + call +
             "; see sysctl kernel.unprivileged_userns_clone, or the "
             "container's seccomp profile)";
    case ENOSPC:
    case EUSERS:
      return "the limit on namespaces is reached (" + call +
             "; see sysctl user.max_user_namespaces and "
             "user.max_net_namespaces)";
    case EINVAL:
      return "this kernel makes no namespaces (" + call + ")";
    default:
      return call;
  }
}

bool EnterPrivateNetwork(std::string* why) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  // Root with CAP_SYS_ADMIN needs no user namespace, and may sit in a
  // chroot, where they are refused; anyone else needs one to own the network
  // namespace, root in a container without that capability too.
  const bool network_alone = uid == 0 && unshare(CLONE_NEWNET) == 0;
  if (!network_alone && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    *why = NamespaceRefusal(errno);
    return false;
  }
  // The user stays who they are inside; the namespace's capabilities, which
  // bring the loopback interface up below, end with the next exec.
  const auto map = [](unsigned id) {
    return std::to_string(id) + " " + std::to_string(id) + " 1";
  };
  if (!network_alone && !(WriteFile("/proc/self/setgroups", "deny") &&
                          WriteFile("/proc/self/uid_map", map(uid)) &&
                          WriteFile("/proc/self/gid_map", map(gid)))) {
    *why = Failure("user namespace mapping");
    return false;
  }
  // A new network namespace has only a loopback interface, and it is down.
  return BringUpLoopback(why);
}

bool BringUpLoopback(std::string* why) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = Failure("socket");
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up && (request.ifr_flags & IFF_UP) == 0) {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) *why = Failure("bringing up the loopback interface");
  close(fd);
  return up;
}

}  // namespace ptzsim
