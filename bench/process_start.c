// What a second process costs a program that has written some memory, the
// three ways a guardian could start: fork(); clone() sharing the memory
// (CLONE_VM), the child waiting on a pipe; and that clone executing this
// program afresh at once. For each: how long the start takes, how long the
// farewell and the reaping take, and the CPU of parent and child together,
// per run, against the same work without a second process.
// Usage: process_start [RUNS] [MIB]   (default 200 runs, 4 MiB written)
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum way { NONE, FORK, SHARE, SHARE_THEN_EXEC, WAYS };
static const char* const names[WAYS] = {"no second process", "fork",
                                        "clone sharing memory",
                                        "clone sharing memory, exec at once"};

static int pipe_ends[2];
static char* self;

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static double seconds_ms(struct timeval t) {
  return (double)t.tv_sec * 1e3 + (double)t.tv_usec / 1e3;
}

static double cpu_ms(void) {
  struct rusage self_use;
  struct rusage children;
  getrusage(RUSAGE_SELF, &self_use);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds_ms(self_use.ru_utime) + seconds_ms(self_use.ru_stime) +
         seconds_ms(children.ru_utime) + seconds_ms(children.ru_stime);
}

// The shared-memory children use raw system calls only: errno is shared.
static int wait_sharing(void* unused) {
  (void)unused;
  char byte;
  syscall(SYS_close, pipe_ends[1]);
  syscall(SYS_read, pipe_ends[0], &byte, 1);
  syscall(SYS_exit, 0);
  return 0;
}

static int exec_sharing(void* unused) {
  (void)unused;
  char* argv[] = {self, "child", NULL};
  syscall(SYS_dup3, pipe_ends[0], 3, 0);
  syscall(SYS_execve, "/proc/self/exe", argv, environ);
  syscall(SYS_exit, 127);
  return 127;
}

int main(int argc, char* argv[]) {
  if (argc == 2 && strcmp(argv[1], "child") == 0) {
    char byte;
    return read(3, &byte, 1) < 0;
  }
  const int runs = argc > 1 ? atoi(argv[1]) : 200;
  const size_t size = (size_t)(argc > 2 ? atoi(argv[2]) : 4) << 20;
  self = argv[0];
  char* memory = malloc(size);
  const size_t stack_size = (size_t)16 * 1024;
  char* stack = mmap(NULL, stack_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == NULL || stack == MAP_FAILED || runs <= 0) return 1;
  memset(memory, 1, size);
  printf("%d runs of each, %zu MiB written before and after each start\n", runs,
         size >> 20);
  double base_cpu = 0;
  for (int way = NONE; way < WAYS; ++way) {
    double start_us = 0;
    double end_us = 0;
    const double cpu_before = cpu_ms();
    for (int run = 0; run < runs; ++run) {
      if (pipe2(pipe_ends, O_CLOEXEC) != 0) return 1;
      const double t0 = now_us();
      pid_t child = 0;
      if (way == FORK) {
        child = fork();
        if (child == 0) {
          char byte;
          close(pipe_ends[1]);
          _exit(read(pipe_ends[0], &byte, 1) < 0);
        }
      } else if (way == SHARE || way == SHARE_THEN_EXEC) {
        child = clone(way == SHARE ? wait_sharing : exec_sharing,
                      stack + stack_size, CLONE_VM | SIGCHLD, NULL);
      }
      if (child < 0) {
        printf("%-36s refused here\n", names[way]);
        break;
      }
      const double t1 = now_us();
      memset(memory, run, size);  // what the program does meanwhile
      usleep(2000);
      const double t2 = now_us();
      close(pipe_ends[1]);
      close(pipe_ends[0]);
      if (child > 0) waitpid(child, NULL, 0);
      const double t3 = now_us();
      start_us += t1 - t0;
      end_us += t3 - t2;
    }
    const double cpu = (cpu_ms() - cpu_before) / runs;
    if (way == NONE) base_cpu = cpu;
    printf("%-36s start %7.1f us, end %7.1f us, CPU %+.3f ms a run\n",
           names[way], start_us / runs, end_us / runs, cpu - base_cpu);
  }
  return 0;
}
