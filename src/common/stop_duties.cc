#include "common/stop_duties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ptz_common {

namespace {

// Where lock files go, and where else they can.
constexpr const char* kDirectories[] = {"/run/lock", "/tmp"};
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

// The contents of a small file of /proc, or "" when it cannot be read.
std::string ProcFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char text[4096];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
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

StopDuties StopDuties::Open(const std::string& path) {
  // Not through a link, and without blocking on whatever else is there.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), kFlags);
  }
  struct stat file {};
  if (fd >= 0 && (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))) {
    close(fd);
    fd = -1;
  }
  return StopDuties(fd);
}

StopDuties StopDuties::OpenForThisNetwork() { return OpenForNetworkOf("self"); }

StopDuties StopDuties::OpenForNetworkOf(const std::string& process) {
  // The driver at localhost is the network's: so are the duties towards it.
  struct stat network {};
  const std::string name =
      stat(("/proc/" + process + "/ns/net").c_str(), &network) == 0
          ? "/ptzctl-stops." + std::to_string(network.st_ino)
          : std::string("/ptzctl-stops");
  for (const char* directory : kDirectories) {
    StopDuties duties = Open(directory + name);
    if (duties.fd() >= 0) return duties;
  }
  return StopDuties();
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
  if (fd_ < 0) return false;
  // F_GETLK tells one lock that a write lock would meet in a range, and not
  // the caller's own: find them all by searching the ranges around each one
  // found. A length of 0 reaches to the end of any file.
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
    if (fcntl(fd_, F_GETLK, &found) != 0 || found.l_type == F_UNLCK) continue;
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
  // A duty whose run is no longer alive, or is being killed: `kill -9` and
  // `timeout -s KILL` return before the process is gone.
  return std::any_of(held.begin(), held.end(), [&](const auto& lock) {
    if (lock.first % 2 == 0) return false;
    const auto alive = held.find(lock.first - 1);
    return alive == held.end() || ending(alive->second);
  });
}

}  // namespace ptz_common
