#ifndef PTZ_COMMON_STOP_DUTIES_H_
#define PTZ_COMMON_STOP_DUTIES_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ptz_common {

// Which guardians are sending the stops of a run that was killed, so that a
// later run's first request does not overtake them (and see its move
// cancelled by an old stop).
//
// Every run of a user that has a guardian, and the guardian, hold read
// locks on one file of that user's for each network (where "localhost" is
// the same driver), two bytes per run:
//  - byte 2 * pid, "the run is alive": a lock of the run's process, which the
//    kernel drops when the process ends, however it ends;
//  - byte 2 * pid + 1, "the guardian may owe stops": a lock of the file
//    description that the run and its guardian share (they open the file
//    before the fork), held while axes may be moving. It outlives the run
//    as long as the guardian holds the description, which it closes when its
//    stops are done.
// A run killed with axes moving thus leaves, in the same instant, a duty
// without a live run: that is what a later run waits for. The run's own
// mark goes a moment after the kill (`kill -9` and `timeout -s KILL` return
// before the process is gone), so a run that /proc shows being killed counts
// as ended. A live run with axes moving holds both bytes, and makes no one
// wait.
//
// The files live where no other user can create, replace, open or lock
// them (see DutiesDirectories): another user can neither make a run wait
// nor hide a duty from it. A run waits for its own user's killed runs, and
// for root's, whose locks it reads from /proc/locks without opening root's
// file.
class StopDuties {
 public:
  // The duties for the network of `process` ("self", or a process ID), the
  // user's file made if need be.
  static StopDuties ForNetworkOf(const std::string& process);
  static StopDuties ForThisNetwork() { return ForNetworkOf("self"); }
  // The file at `path`, opened read-only (created if need be, for its owner
  // alone), without root's; none when that fails or `path` is no regular
  // file of this user's: every operation then does nothing.
  static StopDuties Open(const std::string& path);

  constexpr StopDuties() = default;
  constexpr explicit StopDuties(int fd) : fd_(fd) {}

  [[nodiscard]] int fd() const { return fd_; }

  // Marks `run` alive, for as long as the calling process lives.
  void MarkAlive(pid_t run) const;
  // Takes or gives up the duty of `run`'s guardian.
  void SetDuty(pid_t run, bool owed) const;
  // Whether the guardian of a run that has ended, or that `ending` tells is
  // being killed, owes stops: one of this user's runs, or of root's.
  [[nodiscard]] bool OwedByEndedRuns(
      const std::function<bool(pid_t)>& ending = Ending) const;

  // Whether process `pid` has a SIGKILL pending or has begun to exit, as
  // /proc shows it. Without /proc, it looks alive.
  static bool Ending(pid_t pid);
  // The same, from the texts of its /proc files "stat" and "status".
  static bool EndingAsProcShows(const std::string& stat,
                                const std::string& status);

  // Where a user's files go, best first: for root a directory under /run
  // that only root can write (users look into it, but cannot open its
  // files); for anyone else a directory of their own in their runtime
  // directory ($XDG_RUNTIME_DIR, or /run/user/UID), or in /tmp when they
  // have none. The first that is, or can be made, a directory of the user's
  // own that no one else may write to is used (see OwnDirectory).
  static std::vector<std::string> DutiesDirectories(
      uid_t user, const char* runtime_directory);
  // The directory at `path` if it is, or can be made, `user`'s own (with
  // `mode` when made): not a link, in a directory where no one else can
  // replace it, and writable by no one else. -1 when it is not.
  static int OwnDirectory(const std::string& path, uid_t user, mode_t mode);
  // Root's directory, where other users' runs look for root's duties.
  static constexpr char kRootDirectory[] = "/run/ptzctl";

  // The single-byte locks that /proc/locks (its text) shows on the file
  // with `device` and `inode`: each byte, and the process that holds it, or
  // -1 for a lock of a file description.
  static std::map<off_t, pid_t> LocksAsProcShows(const std::string& locks,
                                                 dev_t device, ino_t inode);

 private:
  int fd_ = -1;
  // Root's file, seen from another user's run: where /proc/locks finds its
  // locks.
  bool has_roots_ = false;
  dev_t roots_device_ = 0;
  ino_t roots_inode_ = 0;
};

}  // namespace ptz_common

#endif  // PTZ_COMMON_STOP_DUTIES_H_
