// The program's constants: where the driver is, how long calls and waits
// last, and the exit statuses and status codes that scripts see.
#ifndef PTZCTL_CONSTANTS_H_
#define PTZCTL_CONSTANTS_H_

#include <chrono>

namespace ptzctl {

inline constexpr char kTarget[] = "localhost:48057";
inline constexpr char kUsageFormat[] =
    "Usage: %s -p <pan> -t <tilt> -z <zoom> -l <light>\n";
// The bound on each stop sent after an interruption: whoever interrupts
// wants the run to end soon, and a driver that answers answers quickly.
inline constexpr std::chrono::milliseconds kStopCallTimeout =
    std::chrono::seconds(3);
// How soon a stop request that failed is sent again.
inline constexpr std::chrono::milliseconds kStopRetryInterval{500};
// How long a run waits at most, before its first request, for the guardians
// of runs that were killed to send their stops: the guardians send them
// together, each bounded by kStopCallTimeout, once they have started, which
// takes a loaded or emulated machine a while.
inline constexpr std::chrono::milliseconds kStopsOfEndedRunsWait =
    3 * kStopCallTimeout + std::chrono::seconds(1);
// --keys: how long a move lasts after its key's last repeat, unless --hold
// says otherwise. A terminal repeats a held key every 30 to 50 ms.
inline constexpr std::chrono::milliseconds kKeyHold{300};
// How long the first press of a key holds its move at least: terminals wait
// up to about 0.7 s before they repeat a held key, and the move should last
// until the repeats come.
inline constexpr std::chrono::milliseconds kKeyRepeatDelay{700};
// --keys: the bound on each call, so that a person at the keys learns soon
// of a driver that does not answer.
inline constexpr std::chrono::milliseconds kKeyCallTimeout =
    std::chrono::seconds(3);
// How long an interrupted run waits for a reader that does not read.
inline constexpr std::chrono::milliseconds kOutputGraceAfterSignal =
    std::chrono::seconds(1);

enum ExitStatus : int {
  kExitSuccess = 0,       // every call succeeded, or there was none
  kExitUsage = 1,         // a rejected command line, after the usage line
  kExitCallFailed = 2,    // every option was carried out, some call failed
  kExitSignalBase = 128,  // plus the number of the signal that ended the run
};

// The status code of a call that found no driver listening (gRPC's
// UNAVAILABLE), of one that a signal cancelled and of one that had no
// answer in time.
inline constexpr int kCodeUnavailable = 14;
inline constexpr int kCodeCancelled = 1;
inline constexpr int kCodeDeadlineExceeded = 4;

}  // namespace ptzctl

#endif  // PTZCTL_CONSTANTS_H_
