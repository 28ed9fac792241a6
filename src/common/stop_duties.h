#ifndef PTZ_COMMON_STOP_DUTIES_H_
#define PTZ_COMMON_STOP_DUTIES_H_

#include <sys/types.h>

#include <functional>
#include <string>

namespace ptz_common {

// Which guardians are sending the stops of a run that was killed, so that a
// later run's first request does not overtake them (and see its move
// cancelled by an old stop).
//
// Every run and every guardian of a network (where "localhost" is the same
// driver) opens one file and holds read locks on it, two bytes per run:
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
class StopDuties {
 public:
  // The file at `path`, opened read-only (created if need be), or none when
  // that fails: every operation then does nothing.
  static StopDuties Open(const std::string& path);
  // The one for this network, in a directory that every user can write to.
  static StopDuties OpenForThisNetwork();
  // The one for the network of `process` ("self", or a process ID).
  static StopDuties OpenForNetworkOf(const std::string& process);
  constexpr StopDuties() = default;
  constexpr explicit StopDuties(int fd) : fd_(fd) {}

  [[nodiscard]] int fd() const { return fd_; }

  // Marks `run` alive, for as long as the calling process lives.
  void MarkAlive(pid_t run) const;
  // Takes or gives up the duty of `run`'s guardian.
  void SetDuty(pid_t run, bool owed) const;
  // Whether the guardian of a run that has ended, or that `ending` tells is
  // being killed, owes stops.
  [[nodiscard]] bool OwedByEndedRuns(
      const std::function<bool(pid_t)>& ending = Ending) const;

  // Whether process `pid` has a SIGKILL pending or has begun to exit, as
  // /proc shows it. Without /proc, it looks alive.
  static bool Ending(pid_t pid);
  // The same, from the texts of its /proc files "stat" and "status".
  static bool EndingAsProcShows(const std::string& stat,
                                const std::string& status);

 private:
  int fd_ = -1;
};

}  // namespace ptz_common

#endif  // PTZ_COMMON_STOP_DUTIES_H_
