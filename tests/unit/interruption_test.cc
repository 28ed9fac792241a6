// The run's phases, and the signals that end and cancel them.
#include "interruption.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ptzctl {
namespace {

TEST(InterruptionTest, OnlyALaterSignalCancelsTheStops) {
  using std::chrono::milliseconds;
  // A made-up time: Raise is given its moment, so the gaps between signals are exact and the test
  // need not sleep.
  const Interruption::Clock::time_point first{std::chrono::hours(1)};
  Interruption interruption;
  int cancelled = 0;
  int armed = interruption.Arm([&cancelled] { ++cancelled; });
  EXPECT_EQ(cancelled, 0);
  interruption.Raise(SIGTERM, first);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(interruption.signal(), SIGTERM);
  interruption.Disarm(armed);

  // A call armed after the signal is cancelled at once, unless it is a stop.
  armed = interruption.Arm([&cancelled] { ++cancelled; });
  EXPECT_EQ(cancelled, 2);
  interruption.Disarm(armed);
  // From here the recorded SIGTERM no longer ends calls: the stop armed below starts uncancelled,
  // and cancelled stays at 2.
  interruption.BeginStopping();
  EXPECT_EQ(interruption.phase(), Phase::kStopping);
  EXPECT_FALSE(interruption.EndsCalls());
  armed = interruption.Arm([&cancelled] { ++cancelled; });
  // 999 ms after the first signal still counts as the same interruption, so the stop in flight
  // goes on.
  interruption.Raise(SIGINT, first + milliseconds(999));
  EXPECT_EQ(cancelled, 2) << "the same interruption";
  EXPECT_EQ(interruption.phase(), Phase::kStopping);
  // The limit is inclusive: at exactly 1000 ms the signal is a new one, cancels the armed stop and
  // abandons the rest.
  interruption.Raise(SIGHUP, first + milliseconds(1000));
  EXPECT_EQ(cancelled, 3);
  EXPECT_EQ(interruption.phase(), Phase::kAbandoned);
  EXPECT_TRUE(interruption.EndsCalls());
  EXPECT_EQ(interruption.signal(), SIGTERM) << "the first signal counts";
  interruption.Disarm(armed);
  interruption.Raise(SIGINT, first + milliseconds(2000));
  EXPECT_EQ(cancelled, 3) << "a disarmed call is left alone";
}

// A hold's stop may be in flight beside another call: a signal cancels
// both, and each call disarms only itself.
TEST(InterruptionTest, ASignalCancelsEveryCallInFlight) {
  Interruption interruption;
  int cancelled_first = 0;
  int cancelled_second = 0;
  // Armed by hand, so it needs the Disarm at the end; an ArmedCall disarms itself when its scope
  // closes.
  const int first = interruption.Arm([&] { ++cancelled_first; });
  {
    const ArmedCall second(&interruption, [&] { ++cancelled_second; });
  }
  // Shares its counter with the call that has just ended. A count of 1 below therefore comes from
  // this call alone; 2 would mean the ended one was cancelled too.
  const ArmedCall third(&interruption, [&] { ++cancelled_second; });
  interruption.Raise(SIGINT);
  EXPECT_EQ(cancelled_first, 1);
  EXPECT_EQ(cancelled_second, 1) << "the second call had ended";
  interruption.Disarm(first);
}

// SIGTSTP suspends only while nothing may be moving, and no request that
// may move an axis goes out while the process is suspended.
TEST(InterruptionTest, ASuspensionWaitsForStillnessAndHoldsBackMoves) {
  Interruption interruption;
  int suspended = 0;
  interruption.NoteMotion(0b011);
  // The result is the set of axes that may be moving. Non-zero means the callback was not run; the
  // 0 further down means it was.
  EXPECT_EQ(interruption.SuspendIfStill([&] { ++suspended; }), 0b011U);
  EXPECT_EQ(suspended, 0) << "refused while the pan and tilt may move";

  interruption.NoteMotion(0);
  std::vector<std::string> order;
  std::mutex order_mutex;
  // Both the suspending thread and the mover append to the list, hence the lock.
  const auto note = [&](const char* what) {
    const std::lock_guard<std::mutex> lock(order_mutex);
    order.emplace_back(what);
  };
  // Declared outside the callback because it has to outlive it: NoteMotion returns only after the
  // suspension is over, so a join inside the callback would wait for ever.
  std::thread mover;
  EXPECT_EQ(interruption.SuspendIfStill([&] {
    note("suspended");
    // A move about to go out while the process is suspended: it waits.
    mover = std::thread([&] {
      interruption.NoteMotion(0b001);
      note("move");
    });
    // Gives the mover time to reach NoteMotion. Were it not held back, "move" would land between
    // "suspended" and "continued".
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    note("continued");
  }),
            0U);
  mover.join();
  EXPECT_EQ(order,
            (std::vector<std::string>{"suspended", "continued", "move"}));
}

TEST(InterruptionTest, ALaterSignalBeforeTheStopsAbandonsThem) {
  const Interruption::Clock::time_point first{std::chrono::hours(1)};
  Interruption interruption;
  interruption.Raise(SIGINT, first);
  // Two seconds later, so a separate interruption. It comes before BeginStopping, which must
  // remember it and go straight to kAbandoned instead of kStopping.
  interruption.Raise(SIGINT, first + std::chrono::seconds(2));
  interruption.BeginStopping();
  EXPECT_EQ(interruption.phase(), Phase::kAbandoned);
}

TEST(InterruptionTest, TheExitClosesTheGateToSignals) {
  Interruption quiet;
  // Whichever comes first wins: closing succeeds only if no signal has been admitted, and once
  // closed no signal is admitted.
  EXPECT_TRUE(quiet.CloseForExit());
  EXPECT_FALSE(quiet.AdmitSignal()) << "too late: the process is ending";

  Interruption signalled;
  EXPECT_TRUE(signalled.AdmitSignal());
  EXPECT_TRUE(signalled.AdmitSignal()) << "duplicates are admitted too";
  EXPECT_FALSE(signalled.CloseForExit()) << "the run must end as interrupted";
}

TEST(InterruptionTest, ASignalEndsAWaitEarly) {
  Interruption interruption;
  // True means that the whole time passed, false that a signal cut the wait short.
  EXPECT_TRUE(interruption.Wait(std::chrono::milliseconds(1)));
  std::thread signaller([&interruption] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    interruption.Raise(SIGINT);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(interruption.Wait(std::chrono::hours(1)));
  // The bound is far below the hour asked for, yet leaves a slow machine ample room beyond the 50
  // ms pause.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::minutes(1));
  signaller.join();
  EXPECT_FALSE(interruption.Wait(std::chrono::hours(1)))
      << "a run that was interrupted waits no more";
}

}  // namespace
}  // namespace ptzctl
