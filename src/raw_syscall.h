#ifndef PTZCTL_RAW_SYSCALL_H_
#define PTZCTL_RAW_SYSCALL_H_

namespace ptzctl {

#if defined(__x86_64__) || defined(__aarch64__)
inline constexpr bool kHasRawSyscall = true;

// A system call that touches no memory of the C library's, errno included:
// for a process that shares another's memory (and its thread's errno).
// Returns the kernel's result: a value, or -errno.
inline long RawSyscall(long number, long a = 0, long b = 0, long c = 0,
                       long d = 0, long e = 0) {
#if defined(__x86_64__)
  long result = 0;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return result;
#else
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  asm volatile("svc 0"
               : "+r"(x0)
               : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4)
               : "memory");
  return x0;
#endif
}
#else
inline constexpr bool kHasRawSyscall = false;
#endif

}  // namespace ptzctl

#endif  // PTZCTL_RAW_SYSCALL_H_
