/*
 * Feeds a session to the run one line at a time. CarryOutSession takes inputs until something
 * other than a line arrives; CarryOutLine refuses a line or scans it, then hands its words to
 * CarryOutWords. A refused line turns the session's result false without ending the loop, while a
 * failed driver call leaves that result alone and marks its own line's status.
 */
#include "session.h"

#include <cstring>
#include <optional>
#include <string>

#include "command_line_scan.h"
#include "constants.h"
#include "remarks.h"
#include "session_words.h"
#include "words.h"

namespace ptzctl {

namespace {

// One line, with `number`. False if it was rejected.
bool CarryOutLine(const FrontEnd& front_end, const SessionInput& input,
                  int number) {
  const auto reject = [&](const std::string& why) {
    front_end.output.Err("ptzctl: line " + std::to_string(number) + ": " + why +
                         "\n");
    // LineEnded comes here without a Line before it, as every refusal precedes that call.
    front_end.reporters.LineEnded({number, kExitUsage, why, std::nullopt});
    return false;
  };
  if (input.too_long) return reject("line too long");
  SessionWords words(front_end.argv0, input.line);
  if (words.blank()) return true;
  // Tested after blank(), so a trailing comment or stray spaces without a newline pass.
  if (input.unterminated) return reject("no end of line; not carried out");
  const CommandLineScan scan =
      ScanCommandLine(words.argc(), words.argv(), ScanScope::kSessionLine);
  if (scan.rejected) return reject(*scan.rejected);
  // The line's -v is for this line only.
  const Reporters::Added verbose(front_end.reporters,
                                 scan.verbose ? &front_end.verbose : nullptr);
  if ((front_end.remarks || scan.verbose) && !scan.ignored.empty()) {
    front_end.output.Err(IgnoredWordsRemark(scan.ignored));
  }
  Run& run = front_end.run;
  // The run's count only grows, so the line is judged by the difference: 2 before and 3 after mean
  // kExitCallFailed. Failed stops of expired holds are not counted.
  const int failed_before = run.asked_calls_failed();
  front_end.reporters.Line(number);
  if (scan.driver_wait) run.AwaitDriver(*scan.driver_wait);
  CarryOutWords(front_end, words.argc(), words.argv(), scan);
  front_end.reporters.LineEnded({number,
                                 run.asked_calls_failed() > failed_before
                                     ? kExitCallFailed
                                     : kExitSuccess,
                                 "", std::nullopt});
  return true;
}

}  // namespace

bool CarryOutSession(const FrontEnd& front_end, LineSource& lines) {
  Run& run = front_end.run;
  bool all_taken = true;
  for (int number = 1;;) {
    const auto input = NextInput(run, lines, [] {});
    if (!input) break;
    if (input->kind == SessionInput::kUnreadable) {
      front_end.output.Err(std::string("ptzctl: cannot read standard input: ") +
                           std::strerror(input->error) + "\n");
      // No break yet: the held axes below must still be stopped.
      all_taken = false;
    }
    // After a signal, StopAxes sends nothing until Run::End begins the stopping phase, which
    // covers these axes.
    if (input->kind != SessionInput::kLine) {
      // Whoever fed the lines has gone: what it moved under a hold stops.
      if (input->kind != SessionInput::kInterrupted && run.holds().enabled()) {
        run.StopEveryMovingAxis(StopReason::kEndOfInput);
      }
      break;
    }
    // Blank and refused lines advance the number too, keeping it equal to the position in the
    // input.
    if (!CarryOutLine(front_end, *input, number++)) all_taken = false;
  }
  return all_taken;
}

}  // namespace ptzctl
