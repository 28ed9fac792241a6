#include "stop_duties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

namespace ptzctl {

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

}  // namespace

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

StopDuties StopDuties::OpenForThisNetwork() {
  // The driver at localhost is the network's: so are the duties towards it.
  struct stat network {};
  const std::string name =
      stat("/proc/self/ns/net", &network) == 0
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

bool StopDuties::OwedByEndedRuns() const {
  if (fd_ < 0) return false;
  // F_GETLK tells one lock that a write lock would meet in a range, and not
  // the caller's own: find them all by searching the ranges around each one
  // found. A length of 0 reaches to the end of any file.
  std::set<off_t> held;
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
    held.insert(found.l_start);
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
  return std::any_of(held.begin(), held.end(), [&held](off_t byte) {
    return byte % 2 == 1 && held.count(byte - 1) == 0;
  });
}

}  // namespace ptzctl
