// Runs a command where no namespace can be made, as in a container under
// the usual seccomp profile: unshare, setns and a clone that asks for a
// namespace fail with EPERM, and clone3 is not there (so that the C library
// falls back to clone, whose flags a filter can read).
// Usage: without_namespaces COMMAND [ARGUMENT]...
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

constexpr unsigned kNamespaceFlags = CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC |
                                     CLONE_NEWUSER | CLONE_NEWPID |
                                     CLONE_NEWNET | CLONE_NEWCGROUP;

constexpr sock_filter Load(unsigned offset) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}
constexpr sock_filter Return(unsigned action) {
  return BPF_STMT(BPF_RET | BPF_K, action);
}
// Skips `skip` instructions unless the accumulator equals `value`.
constexpr sock_filter UnlessEqual(unsigned value, unsigned char skip) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT]...\n", argv[0]);
    return 2;
  }
  sock_filter filter[] = {
      Load(offsetof(seccomp_data, arch)),
      // Another ABI (i386 on x86-64) is not filtered.
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      Return(SECCOMP_RET_ALLOW),
      Load(offsetof(seccomp_data, nr)),
      UnlessEqual(__NR_unshare, 1),
      Return(SECCOMP_RET_ERRNO | EPERM),
      UnlessEqual(__NR_setns, 1),
      Return(SECCOMP_RET_ERRNO | EPERM),
      UnlessEqual(__NR_clone3, 1),
      Return(SECCOMP_RET_ERRNO | ENOSYS),
      UnlessEqual(__NR_clone, 3),
      // The low half of the flags, on a little-endian machine.
      Load(offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kNamespaceFlags, 0, 1),
      Return(SECCOMP_RET_ERRNO | EPERM),
      Return(SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "%s: cannot install the filter: %s\n", argv[0],
                 std::strerror(errno));
    return 77;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1],
               std::strerror(errno));
  return 127;
}
