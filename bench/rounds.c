// Times programs against each other on a noisy machine: each round runs
// every program once, in a fresh random order, so that the machine's noise
// falls on all of them alike, and the medians can be compared as ratios.
// Prints one line per program: its name, the median, 10th and 90th
// percentile of the wall time, the median CPU time (user plus system, the
// program's own and its threads') in milliseconds, its largest peak
// resident memory in KiB, and the size of its file in bytes.
//
// Before the rounds, each program's file is dropped from the page cache and
// read back in order, a page at a time without read-ahead. How a file came
// into the cache (written by the linker, copied, read by a program's first
// start) changes how many page faults its start takes, which would otherwise
// tell apart two copies of one program. A page at a time, the cache holds
// the file in single pages, as kernels without large folios for ext4 (before
// 6.16) always do; read in large blocks, a newer kernel keeps larger folios,
// whose starts take fewer faults and map more of the file.
//
// Usage: rounds ROUNDS WARMUP NAME=COMMAND [NAME=COMMAND]...
//   COMMAND is split at spaces; standard input and output are /dev/null,
//   unless its last word is <PATH: standard input is then the file PATH.
//   A program that fails or is killed ends the measurement (status 1).
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxPrograms = 32, kMaxWords = 4096 };

struct Program {
  const char* name;
  char* argv[kMaxWords];
  const char* input;  // the file on standard input, or NULL
  double* wall_ms;
  double* cpu_ms;
  long peak_kib;
  long long file_bytes;
};

static double Milliseconds(const struct timespec* t) {
  return (double)t->tv_sec * 1e3 + (double)t->tv_nsec / 1e6;
}

static double TimevalMs(const struct timeval* t) {
  return (double)t->tv_sec * 1e3 + (double)t->tv_usec / 1e3;
}

// Runs `program` once; 0 on success.
static int RunOnce(struct Program* program, double* wall, double* cpu) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(
      &actions, 0, program->input ? program->input : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  struct timespec start;
  struct timespec end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program->argv[0], &actions, NULL,
                                 program->argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    fprintf(stderr, "rounds: cannot start %s: %s\n", program->argv[0],
            strerror(failed));
    return -1;
  }
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "rounds: %s failed (status %d)\n", program->name, status);
    return -1;
  }
  *wall = Milliseconds(&end) - Milliseconds(&start);
  *cpu = TimevalMs(&usage.ru_utime) + TimevalMs(&usage.ru_stime);
  if (usage.ru_maxrss > program->peak_kib) program->peak_kib = usage.ru_maxrss;
  return 0;
}

// Drops `path` from the page cache and reads it back a page at a time; its
// size in bytes, or -1.
static long long RefillCache(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    fprintf(stderr, "rounds: cannot read %s: %s\n", path, strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  // Dirty pages stay in the cache: write them out first.
  if (fsync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
    fprintf(stderr, "rounds: cannot drop %s from the cache\n", path);
  }
  // Pages that something still maps stay too; say so, since the copies
  // then differ again.
  const size_t length = (size_t)status.st_size;
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  void* map = mmap(NULL, length, PROT_READ, MAP_SHARED, fd, 0);
  if (map != MAP_FAILED) {
    const size_t pages = (length + page - 1) / page;
    unsigned char* resident = malloc(pages);
    size_t stayed = 0;
    if (resident != NULL && mincore(map, length, resident) == 0) {
      for (size_t i = 0; i < pages; ++i) stayed += resident[i] & 1;
    }
    if (stayed > 0) {
      fprintf(stderr, "rounds: %zu of %zu pages of %s stayed in the cache\n",
              stayed, pages, path);
    }
    free(resident);
    munmap(map, length);
  }
  // No read-ahead: each read brings in just the page it asks for.
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  char* buffer = malloc(page);
  while (buffer != NULL && read(fd, buffer, page) > 0) {
  }
  free(buffer);
  close(fd);
  return (long long)status.st_size;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static double Percentile(double* values, int count, double p) {
  qsort(values, (size_t)count, sizeof *values, CompareDoubles);
  return values[(int)(p * (count - 1) + 0.5)];
}

int main(int argc, char* argv[]) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s ROUNDS WARMUP NAME=COMMAND...\n", argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const int warmup = atoi(argv[2]);
  const int count = argc - 3;
  if (rounds < 1 || warmup < 0 || count > kMaxPrograms) {
    fprintf(stderr, "rounds: bad arguments\n");
    return 2;
  }
  static struct Program programs[kMaxPrograms];
  for (int i = 0; i < count; ++i) {
    char* definition = argv[3 + i];
    char* equals = strchr(definition, '=');
    if (equals == NULL) {
      fprintf(stderr, "rounds: %s is not NAME=COMMAND\n", definition);
      return 2;
    }
    *equals = '\0';
    programs[i].name = definition;
    int words = 0;
    for (char* word = strtok(equals + 1, " "); word && words < kMaxWords - 1;
         word = strtok(NULL, " ")) {
      programs[i].argv[words++] = word;
    }
    if (words > 1 && programs[i].argv[words - 1][0] == '<') {
      programs[i].input = programs[i].argv[--words] + 1;
      programs[i].argv[words] = NULL;
    }
    programs[i].wall_ms = calloc((size_t)rounds, sizeof(double));
    programs[i].cpu_ms = calloc((size_t)rounds, sizeof(double));
  }

  for (int i = 0; i < count; ++i) {
    // A file that several programs share is refilled once.
    for (int earlier = 0; earlier < i; ++earlier) {
      if (strcmp(programs[earlier].argv[0], programs[i].argv[0]) == 0) {
        programs[i].file_bytes = programs[earlier].file_bytes;
      }
    }
    if (programs[i].file_bytes == 0) {
      programs[i].file_bytes = RefillCache(programs[i].argv[0]);
    }
    if (programs[i].file_bytes < 0) return 1;
  }

  srand((unsigned)time(NULL));
  int order[kMaxPrograms];
  for (int i = 0; i < count; ++i) order[i] = i;
  for (int round = -warmup; round < rounds; ++round) {
    for (int i = count - 1; i > 0; --i) {  // Fisher-Yates
      const int j = rand() % (i + 1);
      const int t = order[i];
      order[i] = order[j];
      order[j] = t;
    }
    for (int k = 0; k < count; ++k) {
      struct Program* program = &programs[order[k]];
      double wall = 0;
      double cpu = 0;
      if (RunOnce(program, &wall, &cpu) != 0) return 1;
      if (round >= 0) {
        program->wall_ms[round] = wall;
        program->cpu_ms[round] = cpu;
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    struct Program* p = &programs[i];
    const double median = Percentile(p->wall_ms, rounds, 0.5);
    const double p10 = Percentile(p->wall_ms, rounds, 0.1);
    const double p90 = Percentile(p->wall_ms, rounds, 0.9);
    const double cpu = Percentile(p->cpu_ms, rounds, 0.5);
    printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\t%ld\t%lld\n", p->name, median, p10, p90,
           cpu, p->peak_kib, p->file_bytes);
  }
  return 0;
}
