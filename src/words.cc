/*
 * Walks a scanned command line with getopt and carries out its options from left to right on the
 * front-end's Run, one call or wait at a time. Options that the scan has already dealt with are
 * passed over. A word that getopt rejects ends the walk with the usage text, after the calls for
 * the words before it were made.
 */
#include "words.h"

#include <getopt.h>

#include <chrono>
#include <cstdio>
#include <utility>

#include "arguments.h"
#include "common/escaping.h"
#include "remarks.h"

namespace ptzctl {

namespace {

bool MakesRequest(int option) {
  return option == 'p' || option == 't' || option == 'z' || option == 'l' ||
         option == 'r';
}

}  // namespace

int CarryOutWords(const FrontEnd& front_end, int argc, char* argv[],
                  const CommandLineScan& scan) {
  Run& run = front_end.run;
  optind = 0;  // glibc: start afresh, also when a process parses again
  opterr = 0;  // the scan has the messages
  for (int option; !run.interrupted() &&
                   (option = getopt_long(argc, argv, kOptionString,
                                         kLongOptions, nullptr)) != -1;) {
    if (MakesRequest(option)) {
      run.LetEndedRunsStopFirst();
      // A signal can arrive while the ended runs' stops are awaited; without this second check one
      // more request would be started after it.
      if (run.interrupted()) break;
    }
    if (front_end.remarks && MakesRequest(option) && option != 'r') {
      if (auto remark = ArgumentRemark(static_cast<char>(option), optarg)) {
        front_end.output.Err(std::move(*remark));
      }
    }
    switch (option) {
      case 'p':
        run.Move(kPan, DirectionFromArgument(optarg));
        break;
      case 't':
        run.Move(kTilt, DirectionFromArgument(optarg));
        break;
      case 'z':
        run.Move(kZoom, DirectionFromArgument(optarg));
        break;
      case 'l':
        run.Light(LightFromArgument(optarg));
        break;
      case 'r':
        run.Reset();
        break;
      case 'w':
        // Valid: a timed line with a rejected word does not get here.
        run.Wait(optarg, WaitFromArgument(optarg).value_or(
                             std::chrono::nanoseconds(0)));
        break;
      case 'W':
      case 'v':
      case 'h':
      case kVersionOption:
      case kHoldOption:
      case kJsonOption:
      case kKeysOption:
        break;  // taken by the scan
      // Session lines with a rejected word never get here, but a command line can: its earlier
      // moves have been made, so an axis may still be moving.
      default: {
        const int status = Usage(front_end, scan.rejected.value_or(""));
        if (front_end.remarks && run.maybe_moving() != 0) {
          front_end.output.Err(LeftMovingRemark(run.maybe_moving()));
        }
        return status;
      }
    }
  }
  // Also returned after a failed call or a signal, which the Run records itself.
  return kExitSuccess;
}

int Usage(const FrontEnd& front_end, const std::string& message) {
  const std::string program =
      ptz_common::EscapeControlCharacters(front_end.argv0);
  front_end.output.Err(program + ": " + message + "\n");
  // The first snprintf only measures, and its result leaves out the terminating null. The second
  // writes that null over the string's own, hence size() + 1.
  std::string usage(std::snprintf(nullptr, 0, kUsageFormat, program.c_str()),
                    '\0');
  std::snprintf(usage.data(), usage.size() + 1, kUsageFormat, program.c_str());
  front_end.output.Err(std::move(usage));
  // For a person only: scripts may compare standard error with the usage.
  if (front_end.remarks) {
    front_end.output.Err("Try '" + program +
                         " --help' for more information.\n");
  }
  return kExitUsage;
}

}  // namespace ptzctl
