#include "common/stop_duties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ptz_common {

namespace {

// More locks than this are no runs of ptzctl.
constexpr size_t kMostLocks = 4096;

off_t AliveByte(pid_t run) { return 2 * static_cast<off_t>(run); }
off_t DutyByte(pid_t run) { return AliveByte(run) + 1; }

flock Byte(short type, off_t byte) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

// The contents of a file of /proc, or "" when it cannot be read.
std::string ProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

std::string ProcFile(pid_t pid, const char* name) {
  return ProcFile("/proc/" + std::to_string(pid) + "/" + name);
}

// Whether the directory above `path` lets no one but `user` and root
// replace what is in it: theirs, and writable by no one else, or sticky
// (as /tmp is).
bool SafeParent(const std::string& path, uid_t user) {
  const size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat above {};
  return slash != std::string::npos && stat(parent.c_str(), &above) == 0 &&
         S_ISDIR(above.st_mode) &&
         (above.st_uid == user || above.st_uid == 0) &&
         ((above.st_mode & (S_IWGRP | S_IWOTH)) == 0 ||
          (above.st_mode & S_ISVTX) != 0);
}

// The regular file `name` in directory `directory`, `user`'s own, opened
// read-only (made if need be): read locks need no more.
int OwnFile(int directory, const char* name, uid_t user) {
  // Not through a link, and without blocking on whatever else is there.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = openat(directory, name, kFlags | O_CREAT, 0600);
  struct stat file {};
  if (fd >= 0 && (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
                  file.st_uid != user)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The locks on the file at `fd` but the caller's own, as F_GETLK finds
// them: it tells one lock that a write lock would meet in a range, so the
// ranges around each one found are searched in turn. A length of 0 reaches
// to the end of any file.
std::map<off_t, pid_t> LocksOn(int fd) {
  std::map<off_t, pid_t> held;  // byte, and the process holding it
  std::vector<std::pair<off_t, off_t>> ranges = {{0, 0}};
  while (!ranges.empty() && held.size() < kMostLocks) {
    const auto [start, length] = ranges.back();
    ranges.pop_back();
    flock found{};
    found.l_type = F_WRLCK;
    found.l_whence = SEEK_SET;
    found.l_start = start;
    found.l_len = length;
    if (fcntl(fd, F_GETLK, &found) != 0 || found.l_type == F_UNLCK) continue;
    held.emplace(found.l_start, found.l_pid);
    if (found.l_start > start) {
      ranges.emplace_back(start, found.l_start - start);
    }
    if (found.l_len == 0) continue;  // a lock to the end: nothing after it
    const off_t after = found.l_start + found.l_len;
    if (length == 0) {
      ranges.emplace_back(after, 0);
    } else if (after < start + length) {
      ranges.emplace_back(after, start + length - after);
    }
  }
  return held;
}

// Whether one of the `held` locks is a duty whose run is no longer alive,
// or is being killed: `kill -9` and `timeout -s KILL` return before the
// process is gone.
bool DutyOfAnEndedRun(const std::map<off_t, pid_t>& held,
                      const std::function<bool(pid_t)>& ending) {
  return std::any_of(held.begin(), held.end(), [&](const auto& lock) {
    if (lock.first % 2 == 0) return false;
    const auto alive = held.find(lock.first - 1);
    return alive == held.end() || ending(alive->second);
  });
}

}  // namespace

bool StopDuties::Ending(pid_t pid) {
  return EndingAsProcShows(ProcFile(pid, "stat"), ProcFile(pid, "status"));
}

bool StopDuties::EndingAsProcShows(const std::string& stat,
                                   const std::string& status) {
  constexpr unsigned long kExiting = 0x4;    // PF_EXITING
  constexpr unsigned long kKill = 1UL << 8;  // SIGKILL's bit, pending
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  // After the name: the state, then five numbers, then the flags.
  std::istringstream fields(stat.substr(name_end + 1));
  char state = 0;
  long skipped = 0;
  unsigned long flags = 0;
  fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >>
      flags;
  if (state == 'Z' || state == 'X' || (flags & kExiting) != 0) return true;
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      if ((std::strtoul(line.c_str() + 7, nullptr, 16) & kKill) != 0) {
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string> StopDuties::DutiesDirectories(
    uid_t user, const char* runtime_directory) {
  std::vector<std::string> directories;
  if (user == 0) directories.emplace_back(kRootDirectory);
  if (runtime_directory != nullptr && runtime_directory[0] == '/') {
    directories.push_back(std::string(runtime_directory) + "/ptzctl");
  }
  const std::string id = std::to_string(user);
  directories.push_back("/run/user/" + id + "/ptzctl");
  directories.push_back("/tmp/ptzctl-" + id);
  return directories;
}

int StopDuties::OwnDirectory(const std::string& path, uid_t user, mode_t mode) {
  if (!SafeParent(path, user)) return -1;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (mkdir(path.c_str(), mode) == 0) {
      fd = open(path.c_str(), kFlags);
      // Whatever the umask, so that other users can look for root's duties.
      if (fd >= 0) fchmod(fd, mode);
    } else if (errno == EEXIST) {  // another run made it first
      fd = open(path.c_str(), kFlags);
    }
  }
  struct stat directory {};
  if (fd >= 0 && (fstat(fd, &directory) != 0 || directory.st_uid != user ||
                  (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

StopDuties StopDuties::Open(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory_path =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int directory =
      open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return StopDuties();
  const int fd = OwnFile(directory, path.c_str() + slash + 1, geteuid());
  close(directory);
  return StopDuties(fd);
}

StopDuties StopDuties::ForNetworkOf(const std::string& process) {
  // The driver at localhost is the network's: so are the duties towards it.
  struct stat network {};
  const std::string name =
      stat(("/proc/" + process + "/ns/net").c_str(), &network) == 0
          ? "stops." + std::to_string(network.st_ino)
          : std::string("stops");
  const uid_t user = geteuid();
  StopDuties duties;
  for (const std::string& path :
       DutiesDirectories(user, std::getenv("XDG_RUNTIME_DIR"))) {
    const int directory = OwnDirectory(path, user, user == 0 ? 0755 : 0700);
    if (directory < 0) continue;
    duties.fd_ = OwnFile(directory, name.c_str(), user);
    close(directory);
    if (duties.fd_ >= 0) break;
  }
  struct stat roots {};
  if (user != 0 &&
      stat((std::string(kRootDirectory) + "/" + name).c_str(), &roots) == 0 &&
      S_ISREG(roots.st_mode) && roots.st_uid == 0) {
    duties.has_roots_ = true;
    duties.roots_device_ = roots.st_dev;
    duties.roots_inode_ = roots.st_ino;
  }
  return duties;
}

void StopDuties::MarkAlive(pid_t run) const {
  flock lock = Byte(F_RDLCK, AliveByte(run));
  if (fd_ >= 0) fcntl(fd_, F_SETLK, &lock);
}

void StopDuties::SetDuty(pid_t run, bool owed) const {
  flock lock = Byte(owed ? F_RDLCK : F_UNLCK, DutyByte(run));
  if (fd_ >= 0) fcntl(fd_, F_OFD_SETLK, &lock);
}

bool StopDuties::OwedByEndedRuns(
    const std::function<bool(pid_t)>& ending) const {
  if (fd_ >= 0 && DutyOfAnEndedRun(LocksOn(fd_), ending)) return true;
  return has_roots_ &&
         DutyOfAnEndedRun(LocksAsProcShows(ProcFile("/proc/locks"),
                                           roots_device_, roots_inode_),
                          ending);
}

std::map<off_t, pid_t> StopDuties::LocksAsProcShows(const std::string& locks,
                                                    dev_t device, ino_t inode) {
  // "1: POSIX  ADVISORY  READ 4242 fd:01:1234 8484 8484", where the device's
  // numbers are hexadecimal, and the end may be "EOF". A process waiting
  // for a lock shows "->" before the kind: it holds nothing.
  std::map<off_t, pid_t> held;
  std::istringstream lines(locks);
  for (std::string line;
       std::getline(lines, line) && held.size() < kMostLocks;) {
    if (line.find("->") != std::string::npos) continue;
    int holder = 0;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    unsigned long long file = 0;
    long long start = 0;
    char end[24] = {};
    if (std::sscanf(line.c_str(), "%*d: %*s %*s %*s %d %x:%x:%llu %lld %23s",
                    &holder, &major_number, &minor_number, &file, &start,
                    end) != 6 ||
        makedev(major_number, minor_number) != device || file != inode ||
        std::to_string(start) != end) {
      continue;
    }
    held.emplace(static_cast<off_t>(start), holder);
  }
  return held;
}

}  // namespace ptz_common
