// --keys: what each key does to the unit, and the holds of held keys.
#include "key_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_line.h"
#include "common/output_queue.h"
#include "fake_run.h"
#include "key_panel.h"
#include "keyboard.h"
#include "reporters.h"
#include "run.h"

namespace ptzctl {
namespace {

using fake_run::FakeClient;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::Outcome;
using fake_run::RunWith;
using fake_run::Stderr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// These three spell a call as the fake client records it, so that an expected list of calls can be
// written by axis and direction.
std::string Pan(int direction) { return "pan " + std::to_string(direction); }
std::string Tilt(int direction) { return "tilt " + std::to_string(direction); }
std::string Zoom(int direction) { return "zoom " + std::to_string(direction); }

// A terminal as a test types on it: each entry is a key, a pause until the
// run's deadline (its holds running out), or a signal.
class ScriptedKeyboard : public Keyboard {
 public:
  // An entry left at its defaults is a pause. If a signal is set, it takes precedence over the
  // key.
  struct Entry {
    std::optional<Key> key;  // none: the deadline passes
    int signal = 0;          // raised instead
  };
  // The interruption is only pointed to, and must outlive the keyboard.
  ScriptedKeyboard(std::vector<Entry> entries, Interruption* interruption,
                   bool terminal = true)
      : entries_(entries.begin(), entries.end()),
        interruption_(interruption),
        terminal_(terminal) {}

  // Without a terminal nothing counts as entered, so the run owes no Leave.
  KeyboardEntry Enter() override {
    entered = terminal_;
    return terminal_ ? KeyboardEntry::kEntered : KeyboardEntry::kNoTerminal;
  }
  void Leave() override { left = true; }
  [[nodiscard]] size_t Columns() const override { return 120; }
  [[nodiscard]] const char* Type() const override { return "xterm"; }
  KeyInput Next(std::optional<Clock::time_point> deadline) override {
    // A script that has run out reads as the end of the terminal, so a test need not finish with
    // kQuit for its run to end.
    if (entries_.empty()) return KeyInput{KeyInput::kEnd};
    const Entry entry = entries_.front();
    entries_.pop_front();
    if (entry.signal != 0) {
      // Raised on the run's own thread, before Next returns: the signal comes at an exact point of
      // the script, with no timing involved.
      interruption_->Raise(entry.signal);
      return KeyInput{KeyInput::kInterrupted};
    }
    if (entry.key) return KeyInput{KeyInput::kKey, *entry.key};
    // With no deadline a pause could not end, so a script that pauses while nothing is held is
    // reported as a failure.
    EXPECT_TRUE(deadline) << "nothing held";
    // Sleeps in real time, so the hold has truly run out by the run's own clock when it is told of
    // the deadline.
    if (deadline) std::this_thread::sleep_until(*deadline);
    return KeyInput{KeyInput::kDeadline};
  }

  bool entered = false;
  bool left = false;

 private:
  std::deque<Entry> entries_;
  Interruption* interruption_;
  bool terminal_;
};

using Entry = ScriptedKeyboard::Entry;
// For use after a key that holds an axis: the run then sees that hold expire.
const Entry kPause{};

// Runs ptzctl with --keys put before the given words, typing the entries. The interruption is made
// first because the keyboard points to it.
Outcome RunKeys(std::vector<std::string> words, FakeClient& client,
                std::vector<Entry> entries, bool terminal = true) {
  FakeClient::RecordingInterruption interruption(client);
  ScriptedKeyboard keyboard(std::move(entries), &interruption, terminal);
  words.insert(words.begin(), "--keys");
  Outcome outcome = RunWith(std::move(words), client, interruption,
                            Stderr::kRedirected, nullptr, &keyboard);
  // Holds for each way a run ends, refusals included: the terminal is left exactly if it was
  // entered.
  EXPECT_EQ(keyboard.left, keyboard.entered) << "the terminal given back";
  return outcome;
}

// Eight keys make five calls. The repeated right and left add none, left turns the pan round
// without a stop between, and plus asks for the zoom direction that page up has already set.
// Quitting then stops the two axes still moving.
TEST(KeysRunTest, OnlyAChangeOfDirectionCallsTheDriver) {
  FakeClient client;
  const Outcome outcome = RunKeys({}, client,
                                  {{Key::kRight},
                                   {Key::kRight},
                                   {Key::kRight},
                                   {Key::kLeft},
                                   {Key::kLeft},
                                   {Key::kPageUp},
                                   {Key::kPlus},
                                   {Key::kQuit}});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(client.calls, ElementsAre(Pan(kPosi), Pan(kNega), Zoom(kPosi),
                                        Pan(kStop), Zoom(kStop)));
  EXPECT_THAT(outcome.out, HasSubstr("zmcZoom stop -> state true"));
  EXPECT_EQ(client.call_timeout, kKeyCallTimeout);
  EXPECT_EQ(outcome.out.back(), '\n');
  // Turning the pan round does not change which axes may move, so it adds no entry. Each stop
  // takes its axis out, and the final word comes only after the empty set.
  EXPECT_EQ(outcome.told, "{pan} {pan,zoom} {zoom} {} over");
}

// The script presses up, lets the hold expire, and does so once more. The second press must call
// the driver again, since the stop ended the first move.
TEST(KeysRunTest, AReleasedKeyStopsItsAxisWhenTheHoldRunsOut) {
  FakeClient client;
  const auto started = Clock::now();
  const Outcome outcome = RunKeys({"--hold", "0.05"}, client,
                                  {{Key::kUp}, kPause, {Key::kUp}, kPause});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(client.calls,
              ElementsAre(Tilt(kPosi), Tilt(kStop), Tilt(kPosi), Tilt(kStop)));
  // The first press lasts until the terminal would repeat the key.
  EXPECT_GE(Clock::now() - started, 2 * kKeyRepeatDelay);
}

// Only the tilt was moved, yet space sends three stops. After them nothing is moving, so quitting
// adds no call, and neither do the help key and the unknown one.
TEST(KeysRunTest, TheKeysOfTheWholeUnit) {
  FakeClient client;
  const Outcome outcome = RunKeys({}, client,
                                  {{Key::kDown},
                                   {Key::kSpace},
                                   {Key::kLight},
                                   {Key::kLight},
                                   {Key::kReset},
                                   {Key::kHelp},
                                   {Key::kOther},
                                   {Key::kQuit}});
  EXPECT_EQ(outcome.status, 0);
  // Space stops every axis, whatever moved it; the light toggles.
  EXPECT_THAT(client.calls,
              ElementsAre(Tilt(kNega), Pan(kStop), Tilt(kStop), Zoom(kStop),
                          "light 1", "light 0", "reset 1"));
  // The status line is redrawn in place: the carriage return goes back to its start, and the
  // escape at the end erases what a longer text before it left over.
  EXPECT_THAT(outcome.out,
              HasSubstr("\r" + std::string(KeyPanel::kKeysLine) + "\x1b[K"));
  EXPECT_THAT(outcome.out, HasSubstr(KeyPanel::kKeysHint));
}

TEST(KeysRunTest, AFailedCallEndsInStatus2AndIsTriedAgainByTheNextPress) {
  FakeClient client;
  // Only the first call fails. Its direction must not count as set, or the second press would be
  // taken for a repeat and make no call.
  client.outcomes = {false};
  const Outcome outcome =
      RunKeys({}, client, {{Key::kRight}, {Key::kRight}, {Key::kQuit}});
  // The later calls succeed, but one failure is enough for status 2.
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(client.calls, ElementsAre(Pan(kPosi), Pan(kPosi), Pan(kStop)));
  // The time a call took varies, so the pattern accepts any number there.
  EXPECT_THAT(outcome.out, ::testing::ContainsRegex(
                               "zmcPan posi -> code 14 in [0-9.]+ ms: failed "
                               "to connect to all"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("14: failed")));  // no failure line
  // Matches the whole of standard error: the last failure is told there once, in one line.
  EXPECT_THAT(outcome.err,
              ::testing::MatchesRegex("ptzctl: last failure: zmcPan posi -> "
                                      "code 14 in [0-9.]+ ms: failed to "
                                      "connect to all addresses\n"));
}

TEST(KeysRunTest, TheEndOfTheTerminalOrASignalStopsWhatMoves) {
  {
    FakeClient client;
    // No quit key: the script runs out after minus, which ends the run normally, but only after
    // the zoom has been stopped.
    const Outcome outcome = RunKeys({}, client, {{Key::kMinus}});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(client.calls, ElementsAre(Zoom(kNega), Zoom(kStop)));
  }
  {
    FakeClient client;
    const Outcome outcome =
        RunKeys({}, client, {{Key::kMinus}, {std::nullopt, SIGTERM}});
    // 128 plus the signal's number, 143 for SIGTERM; the zoom is stopped just as at a normal end.
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_THAT(client.calls, ElementsAre(Zoom(kNega), Zoom(kStop)));
  }
}

// The first call fails in both runs, so that there is a failure to show in red.
TEST(KeysRunTest, NoColourWithNoColor) {
  FakeClient client;
  client.outcomes = {false};
  setenv("NO_COLOR", "1", 1);
  const Outcome plain = RunKeys({}, client, {{Key::kRight}, {Key::kQuit}});
  // The environment belongs to the whole process. Unsetting it also removes a NO_COLOR that the
  // tests were started with, which would spoil the coloured run below.
  unsetenv("NO_COLOR");
  // The start of the codes for foreground colours, 30 to 37, which covers them all; the next line
  // looks for bold.
  EXPECT_THAT(plain.out, Not(HasSubstr("\x1b[3")));
  EXPECT_THAT(plain.out, Not(HasSubstr("\x1b[1m")));
  FakeClient coloured_client;
  coloured_client.outcomes = {false};
  const Outcome coloured =
      RunKeys({}, coloured_client, {{Key::kRight}, {Key::kQuit}});
  EXPECT_THAT(coloured.out, HasSubstr("\x1b[31m"));
}

TEST(KeysRunTest, RefusedWithoutATerminalOrWithOtherWords) {
  {
    FakeClient client;
    const Outcome outcome =
        RunKeys({}, client, {{Key::kRight}}, /*terminal=*/false);
    // A refusal is status 1, unlike a failed call's 2.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "ptzctl: --keys needs a terminal on standard input and "
              "output\n");
    EXPECT_TRUE(client.calls.empty());
  }
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{
           {"-p", "1"}, {"-"}, {"--json"}, {"-v"}, {"now"}}) {
    FakeClient client;
    // The scripted key would move the pan if the run were to start, so an empty list of calls
    // shows that the words were refused beforehand.
    const Outcome outcome = RunKeys(words, client, {{Key::kRight}});
    EXPECT_EQ(outcome.status, 1) << words[0];
    EXPECT_THAT(outcome.err,
                HasSubstr("ptzctl: --keys takes no other words but --hold "
                          "and -W\nUsage: "));
    EXPECT_TRUE(client.calls.empty()) << words[0];
  }
}

TEST(KeysRunTest, TakesAHoldAndAWaitForTheDriver) {
  FakeClient client;
  const Outcome outcome =
      RunKeys({"--hold", "1", "-W", "2"}, client, {{Key::kQuit}});
  EXPECT_EQ(outcome.status, 0);
  // The wait, given in seconds, reaches the client as 2000 ms. Nothing moved, so quitting sends no
  // stop.
  EXPECT_THAT(client.calls, ElementsAre("await driver 2000ms"));
  // A driver not found in time is told on the status line.
  FakeClient without_driver;
  without_driver.driver_found = false;
  const Outcome waited = RunKeys({"-W", "2"}, without_driver, {{Key::kQuit}});
  EXPECT_EQ(waited.status, 2);
  EXPECT_THAT(
      waited.out,
      HasSubstr(
          "14: no driver service answered at localhost:48057 within 2 s"));
  // The first newline is also the last character: the message stayed on the one status line.
  EXPECT_EQ(waited.out.find('\n'), waited.out.size() - 1);
}

// The keys on a clock that moves only when the test says so.
class HeldKeyTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, and run_ comes last because it is given
  // the others. The clock it gets reads now_ afresh at each call, so a test moves time by
  // assigning to now_.
  HeldKeyTest()
      : interruption_(client_),
        keyboard_({}, &interruption_),
        panel_(keyboard_, output_, KeyPanel::Terminal::kPlain),
        run_(client_, interruption_, output_, guardian_, reporters_,
             [this] { return now_; }) {
    reporters_.Add(panel_);
    run_.holds() = Holds(kKeyHold);
  }

  // Carries out a key directly, past the keyboard, whose script is empty here.
  bool Press(Key key) { return CarryOutKey(run_, panel_.panel(), key); }

  // The starting time is arbitrary; only differences from it matter.
  Clock::time_point now_{std::chrono::hours(1)};
  FakeClient client_;
  FakeClient::RecordingInterruption interruption_;
  ScriptedKeyboard keyboard_;
  ptz_common::OutputQueue output_;
  KeyPanelReporter panel_;
  Reporters reporters_;
  GuardianLink guardian_;
  ptzctl::Run run_;
};

// A key held down sends its repeats: each renews the hold, so the move
// lasts as long as the key is held, and a released key stops kKeyHold after
// its last repeat.
TEST_F(HeldKeyTest, EachRepeatRenewsTheHold) {
  using std::chrono::milliseconds;
  const auto pressed = now_;
  Press(Key::kRight);
  // Until the terminal starts repeating, the key counts as held.
  EXPECT_EQ(run_.holds().Next(), pressed + kKeyRepeatDelay);
  // The terminal's repeats start a little before kKeyRepeatDelay, and each
  // comes well within kKeyHold of the last.
  for (const auto at : {kKeyRepeatDelay - milliseconds(100),
                        kKeyRepeatDelay + milliseconds(150),
                        kKeyRepeatDelay + milliseconds(400)}) {
    // The offsets count from the first press, not from the repeat before, so the second and third
    // repeats each come 250 ms after the last one.
    now_ = pressed + at;
    // Checked before the press, which would renew the hold and hide that it had run out. It passes
    // only while kKeyHold is longer than those 250 ms.
    ASSERT_EQ(run_.holds().Due(now_), 0U) << "held at " << at.count();
    Press(Key::kRight);
    // After a repeat the hold is kKeyHold from now; the longer wait for the terminal's first
    // repeat applies to the first press only.
    EXPECT_EQ(run_.holds().Next(), now_ + kKeyHold);
  }
  EXPECT_THAT(client_.calls, ElementsAre(Pan(kPosi))) << "one call";
  // No further repeat comes. A hold is due at the very moment it ends, not only after it.
  now_ += kKeyHold;
  EXPECT_EQ(run_.holds().Due(now_), AxisBit(kPan));
  // Due only tells which axes have run out; this sends their stops.
  run_.StopHeldAxesDue();
  EXPECT_THAT(client_.calls, ElementsAre(Pan(kPosi), Pan(kStop)));
}

// The first press's hold counts from the end of its call, which may be
// slow.
TEST_F(HeldKeyTest, APressHoldsFromTheEndOfItsCall) {
  const auto pressed = now_;
  // Each call takes 250 ms on the test's clock. Counted from the press itself, the hold would lose
  // that time, and a slow call could see the axis stopped before the terminal's first repeat.
  client_.during_each_call = [this](const std::string& /*call*/) {
    now_ += std::chrono::milliseconds(250);
  };
  Press(Key::kUp);
  EXPECT_EQ(run_.holds().Next(),
            pressed + std::chrono::milliseconds(250) + kKeyRepeatDelay);
}

}  // namespace
}  // namespace ptzctl
