#include "command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "arguments.h"
#include "common/escaping.h"
#include "failure_line.h"
#include "help.h"
#include "session_words.h"

namespace ptzctl {

namespace {

// The move operation of `client` for `axis`.
std::optional<bool> MoveAxis(DriverClient& client, Axis axis,
                             zmcentry::Direction direction) {
  switch (axis) {
    case kPan:
      return client.zmcPan(direction);
    case kTilt:
      return client.zmcTilt(direction);
    case kZoom:
      return client.zmcZoom(direction);
  }
  return std::nullopt;
}

}  // namespace

RunOutcome Run::CarryOut(int argc, char* argv[], LineSource* lines,
                         Keyboard* keyboard) {
  const int status = CarryOutOptions(argc, argv, lines, keyboard);
  if (interruption_.signal() == 0) {
    LeaveKeyboard();
    ReportEnd();
    {
      // Without a signal, the run waits for its reader as any command
      // does.
      HintIfNoDriver();
      const ArmedCall armed(&interruption_, [this] { output_.CutShort(); });
      output_.Flush();
    }
    if (interruption_.signal() == 0) {
      guardian_.RunOver();
      if (interruption_.CloseForExit()) return RunOutcome{status, 0};
      // A signal came in at the last moment, and is on its way.
      guardian_.Tell(axes_.maybe_moving());
      interruption_.AwaitSignal();
    }
  }
  return EndInterrupted();
}

int Run::CarryOutOptions(int argc, char* argv[], LineSource* lines,
                         Keyboard* keyboard) {
  const CommandLineScan scan = ScanCommandLine(argc, argv);
  if (scan.asked != CommandLineScan::kRun) return Answer(scan.asked);
  verbose_ = scan.verbose;
  remarks_ = remarks_ || verbose_;
  if (remarks_ && !scan.ignored.empty()) {
    output_.Err(IgnoredWordsRemark(scan.ignored));
  }
  // A run that lasts (a wait, a session, a hold) is checked whole.
  if ((scan.timed || scan.session) && scan.rejected) {
    return Usage(argv[0], *scan.rejected);
  }
  json_ = scan.json;
  if (json_) client_.SilenceFailureLines();
  holds_ = Holds(scan.hold);
  if (scan.keys) {
    const KeyboardEntry entry =
        keyboard != nullptr ? keyboard->Enter() : KeyboardEntry::kNoTerminal;
    if (entry != KeyboardEntry::kEntered) {
      output_.Err(entry == KeyboardEntry::kNoTerminal
                      ? "ptzctl: --keys needs a terminal on standard input "
                        "and output\n"
                      : "ptzctl: --keys needs the terminal's foreground (under "
                        "timeout, use its --foreground)\n");
      return kExitUsage;
    }
    keyboard_ = keyboard;
    holds_ = Holds(scan.hold.value_or(kKeyHold));
    const char* no_color = std::getenv("NO_COLOR");
    panel_.emplace(no_color == nullptr || *no_color == '\0');
    client_.SilenceFailureLines();
    client_.set_call_timeout(kKeyCallTimeout);
    Draw();
  }
  if (const auto why = client_.Unusable()) {
    output_.Err("ptzctl: " + ptz_common::EscapeControlCharacters(*why) +
                "; no call was made\n");
    return kExitCallFailed;
  }
  if (scan.driver_wait) AwaitDriver(*scan.driver_wait);
  if (CarryOutWords(argc, argv, scan) == kExitUsage) return kExitUsage;
  if (keyboard_ != nullptr) {
    CarryOutKeys();
  } else if (scan.session && lines != nullptr) {
    if (!CarryOutSession(argv[0], *lines)) return kExitUsage;
  } else {
    AwaitHolds();
  }
  return any_call_failed_ ? kExitCallFailed : kExitSuccess;
}

int Run::Answer(CommandLineScan::Asked asked) {
  output_.Out(asked == CommandLineScan::kHelp ? HelpText() : VersionText());
  return kExitSuccess;
}

int Run::CarryOutWords(int argc, char* argv[], const CommandLineScan& scan) {
  optind = 0;  // glibc: start afresh, also when a process parses again
  opterr = 0;  // the scan has the messages
  for (int option; interruption_.signal() == 0 &&
                   (option = getopt_long(argc, argv, kOptionString,
                                         kLongOptions, nullptr)) != -1;) {
    if (MakesRequest(option)) {
      LetEndedRunsStopFirst();
      if (interruption_.signal() != 0) break;
    }
    if (remarks_ &&
        (option == 'p' || option == 't' || option == 'z' || option == 'l')) {
      if (auto remark = ArgumentRemark(static_cast<char>(option), optarg)) {
        output_.Err(std::move(*remark));
      }
    }
    switch (option) {
      case 'p':
        Move(kPan, DirectionFromArgument(optarg));
        break;
      case 't':
        Move(kTilt, DirectionFromArgument(optarg));
        break;
      case 'z':
        Move(kZoom, DirectionFromArgument(optarg));
        break;
      case 'l':
        Light(LightFromArgument(optarg));
        break;
      case 'r':
        Reset();
        break;
      case 'w':
        // Valid: a timed line with a rejected word does not get here.
        Wait(optarg,
             WaitFromArgument(optarg).value_or(std::chrono::nanoseconds(0)));
        break;
      case 'W':
      case 'v':
      case 'h':
      case kVersionOption:
      case kHoldOption:
      case kJsonOption:
      case kKeysOption:
        break;  // taken by the scan
      default: {
        const int status = Usage(argv[0], scan.rejected.value_or(""));
        if (remarks_ && axes_.maybe_moving() != 0) {
          output_.Err(LeftMovingRemark(axes_.maybe_moving()));
        }
        return status;
      }
    }
  }
  return kExitSuccess;
}

bool Run::CarryOutSession(const char* argv0, LineSource& lines) {
  bool all_taken = true;
  for (int number = 1; interruption_.signal() == 0;) {
    StopHeldAxesDue();
    if (interruption_.signal() != 0) break;
    const SessionInput input = lines.Next(holds_.Next());
    if (input.kind == SessionInput::kDeadline) continue;
    if (input.kind != SessionInput::kLine) {
      // Whoever fed the lines has gone: what it moved under a hold stops.
      if (input.kind == SessionInput::kEnd && holds_.enabled()) {
        StopEveryMovingAxis();
      }
      break;
    }
    if (!CarryOutLine(argv0, input, number++)) all_taken = false;
  }
  return all_taken;
}

bool Run::CarryOutLine(const char* argv0, const SessionInput& input,
                       int number) {
  const auto reject = [&](const std::string& why) {
    output_.Err("ptzctl: line " + std::to_string(number) + ": " + why + "\n");
    return false;
  };
  if (input.too_long) return reject("line too long");
  SessionWords words(argv0, input.line);
  if (words.blank()) return true;
  const CommandLineScan scan =
      ScanCommandLine(words.argc(), words.argv(), ScanScope::kSessionLine);
  if (scan.rejected) return reject(*scan.rejected);
  const bool verbose = verbose_;
  verbose_ = verbose_ || scan.verbose;
  if (remarks_ || verbose_) {
    if (!scan.ignored.empty()) output_.Err(IgnoredWordsRemark(scan.ignored));
  }
  line_ = number;
  if (scan.driver_wait) AwaitDriver(*scan.driver_wait);
  CarryOutWords(words.argc(), words.argv(), scan);
  line_ = 0;
  verbose_ = verbose;
  return true;
}

void Run::CarryOutKeys() {
  for (bool quit = false; !quit && interruption_.signal() == 0;) {
    StopHeldAxesDue();
    Draw();
    if (interruption_.signal() != 0) break;
    const KeyInput input = keyboard_->Next(holds_.Next());
    if (input.kind == KeyInput::kDeadline) continue;
    if (input.kind != KeyInput::kKey) {
      // A terminal that hung up has nobody left to hold a key.
      if (input.kind == KeyInput::kEnd) StopEveryMovingAxis();
      break;
    }
    quit = CarryOutKey(input.key);
    Draw();
  }
}

bool Run::CarryOutKey(Key key) {
  const KeyAction action = ActionFor(key);
  const auto now = Holds::Clock::now();
  switch (action.kind) {
    case KeyAction::kMove:
      if (panel_->told(action.axis) == action.direction) {
        // A repeat of the held key: the move goes on.
        holds_.Extend(action.axis, now + holds_.hold());
      } else {
        Move(action.axis, action.direction);
        holds_.Extend(action.axis, now + std::max<std::chrono::nanoseconds>(
                                             holds_.hold(), kKeyRepeatDelay));
      }
      break;
    case KeyAction::kStopAll:
      // Whatever moved the unit: a person who asks for stillness means it.
      StopAxes(kAllAxes);
      break;
    case KeyAction::kToggleLight: {
      const bool on = !panel_->light().value_or(false);
      if (Light(on)) panel_->Lit(on);
      break;
    }
    case KeyAction::kReset:
      Reset();
      break;
    case KeyAction::kQuit:
      StopEveryMovingAxis();
      return true;
    case KeyAction::kShowKeys:
      panel_->ShowKeys();
      break;
    case KeyAction::kNone:
      panel_->UnknownKey();
      break;
  }
  return false;
}

void Run::Draw() {
  if (!panel_) return;
  std::string line = panel_->Redraw(keyboard_->Columns());
  if (line == drawn_) return;
  drawn_ = line;
  output_.Out(std::move(line));
}

void Run::LeaveKeyboard() {
  if (keyboard_ == nullptr) return;
  Draw();
  output_.Out("\n");
  keyboard_->Leave();
  keyboard_ = nullptr;
}

void Run::AwaitHolds() {
  while (interruption_.signal() == 0 && holds_.Next()) {
    if (!interruption_.Wait(*holds_.Next() - Holds::Clock::now())) break;
    StopHeldAxesDue();
  }
}

void Run::StopHeldAxesDue() { StopAxes(holds_.Due(Holds::Clock::now())); }

void Run::StopEveryMovingAxis() { StopAxes(axes_.maybe_moving()); }

void Run::StopAxes(AxisSet axes) {
  for (const Axis axis : kAxes) {
    if (!MayCall()) break;
    if ((axes & AxisBit(axis)) != 0) Move(axis, zmcentry::stop);
  }
}

bool Run::MayCall() const {
  return interruption_.phase() == Phase::kRunning
             ? interruption_.signal() == 0
             : interruption_.phase() == Phase::kStopping;
}

std::optional<bool> Run::Move(Axis axis, zmcentry::Direction direction) {
  axes_.Requesting(axis);
  const std::optional<bool> outcome =
      MakeCall({kMoveMethodNames[axis], static_cast<int>(direction),
                DirectionName(direction)},
               [&] { return MoveAxis(client_, axis, direction); });
  if (panel_) {
    panel_->Told(axis, outcome ? std::optional(direction) : std::nullopt);
  }
  // A hold counts from the end of the move's call, when the move is on.
  if (direction == zmcentry::stop) {
    holds_.Stopped(axis);
    if (outcome) axes_.Stopped(axis);
  } else {
    holds_.Moved(axis, Holds::Clock::now());
  }
  return outcome;
}

std::optional<bool> Run::Light(bool on) {
  return MakeCall({"zmcLight", on ? 1 : 0, on ? "on" : "off"},
                  [&] { return client_.zmcLight(on); });
}

std::optional<bool> Run::Reset() {
  return MakeCall({"zmcReset", 1, "true"},
                  [&] { return client_.zmcReset(true); });
}

template <typename Call>
std::optional<bool> Run::MakeCall(const CallRequest& request, Call call) {
  const auto started = std::chrono::steady_clock::now();
  const std::optional<bool> state = call();
  const auto took = std::chrono::steady_clock::now() - started;
  const int code = state ? 0 : client_.last_code();
  if (code == kCodeUnavailable) {
    no_driver_cause_ =
        NoDriverCauseOf(client_.last_message(), driver_answered_);
  }
  // A cancelled call, or one without an answer in time, may have found
  // no driver.
  driver_answered_ = driver_answered_ || state ||
                     (code != kCodeUnavailable && code != kCodeCancelled &&
                      code != kCodeDeadlineExceeded);
  any_call_failed_ = any_call_failed_ || !state;
  if (json_) {
    output_.Out(CallJson(request, state, code,
                         state ? std::string() : client_.last_message(), took,
                         line_));
  }
  if (verbose_ || panel_) {
    const CallRecord record{
        std::string(request.method) + " " + request.value_name, state, code,
        took};
    if (verbose_) output_.Err(CallRemark(record));
    if (panel_) {
      panel_->Called(record, state ? std::string() : client_.last_message());
    }
  }
  return state;
}

void Run::Wait(const char* argument, std::chrono::nanoseconds duration) {
  const auto started = std::chrono::steady_clock::now();
  const auto end = started + duration;
  std::chrono::nanoseconds left = duration;
  bool finished = true;
  for (;;) {
    const auto hold_end = holds_.Next();
    if (!hold_end || *hold_end >= end) {
      finished = interruption_.Wait(left);
      break;
    }
    // A hold runs out during the wait.
    finished = interruption_.Wait(*hold_end - Holds::Clock::now());
    if (!finished) break;
    StopHeldAxesDue();
    left = end - Holds::Clock::now();
  }
  if (verbose_) {
    output_.Err(WaitRemark(argument, std::chrono::steady_clock::now() - started,
                           !finished));
  }
}

void Run::ReportEnd() {
  if (json_) output_.Out(MaybeMovingJson(axes_.maybe_moving()));
  end_reported_ = true;
}

bool Run::MakesRequest(int option) {
  return option == 'p' || option == 't' || option == 'z' || option == 'l' ||
         option == 'r';
}

void Run::LetEndedRunsStopFirst() {
  if (ended_runs_checked_) return;
  ended_runs_checked_ = true;
  const auto give_up = std::chrono::steady_clock::now() + kStopsOfEndedRunsWait;
  while (guardian_.StopsOwedByEndedRuns() &&
         std::chrono::steady_clock::now() < give_up &&
         interruption_.Wait(std::chrono::milliseconds(5))) {
  }
}

bool Run::AwaitDriver(std::chrono::nanoseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  const bool connected = client_.AwaitDriver(limit);
  const bool interrupted = interruption_.signal() != 0;
  if (verbose_) {
    output_.Err(DriverWaitRemark(limit,
                                 std::chrono::steady_clock::now() - started,
                                 connected     ? DriverWait::kConnected
                                 : interrupted ? DriverWait::kInterrupted
                                               : DriverWait::kNoDriver));
  }
  if (connected || interrupted) return true;
  no_driver_cause_ = NoDriverCause::kUnknown;
  any_call_failed_ = true;
  const std::string message = NoDriverWithinMessage(limit);
  if (panel_) {
    panel_->Failed(FailureLine(kCodeUnavailable, message));
    Draw();
  } else {
    output_.Out(json_ ? DriverWaitJson(message, limit, line_)
                      : FailureLine(kCodeUnavailable, message));
  }
  return false;
}

void Run::HintIfNoDriver() {
  if (remarks_ && no_driver_cause_) {
    output_.Err(NoDriverHint(*no_driver_cause_, OnPath("ptzsim")));
  }
}

RunOutcome Run::EndInterrupted() {
  const int signal_number = interruption_.signal();
  interruption_.BeginStopping();
  if (verbose_) {
    output_.Err(InterruptionRemark(signal_number, axes_.maybe_moving()));
  }
  client_.set_call_timeout(kStopCallTimeout);
  const AxisSet stopping = axes_.maybe_moving();
  StopAxes(stopping);
  LeaveKeyboard();
  if (!end_reported_ || stopping != 0) ReportEnd();
  HintIfNoDriver();
  output_.FlushFor(kOutputGraceAfterSignal);
  guardian_.RunOver();
  return RunOutcome{kExitSignalBase + signal_number, signal_number};
}

int Run::Usage(const char* argv0, const std::string& message) {
  const std::string program = ptz_common::EscapeControlCharacters(argv0);
  output_.Err(program + ": " + message + "\n");
  std::string usage(std::snprintf(nullptr, 0, kUsageFormat, program.c_str()),
                    '\0');
  std::snprintf(usage.data(), usage.size() + 1, kUsageFormat, program.c_str());
  output_.Err(std::move(usage));
  // For a person only: scripts may compare standard error with the usage.
  if (remarks_) {
    output_.Err("Try '" + program + " --help' for more information.\n");
  }
  return kExitUsage;
}

RunOutcome RunCommandLine(int argc, char* argv[], DriverClient& client,
                          Interruption& interruption,
                          ptz_common::OutputQueue& output,
                          GuardianLink guardian, bool stderr_is_terminal,
                          LineSource* lines, Keyboard* keyboard) {
  return Run(client, interruption, output, guardian, stderr_is_terminal)
      .CarryOut(argc, argv, lines, keyboard);
}

}  // namespace ptzctl
