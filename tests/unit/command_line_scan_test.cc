// Which command lines plan a stop of their own, and so need a guardian.
#include "command_line_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argv.h"

namespace ptzctl {
namespace {

struct PlanCase {
  std::vector<std::string> words;  // after the program's name
  bool plans_stop;
};

TEST(CommandLineScanTest, AStopIsPlannedWhenTheRunMayHaveToStopItsOwnMove) {
  for (const PlanCase& c : std::vector<PlanCase>{
           // Each move is the last word for its axis.
           {{"-p", "1", "-t", "-1", "-z", "0", "-l", "1", "-r"}, false},
           {{"-p", "1", "-p", "-1"}, false},   // a move replaces a move
           {{"-p", "0", "-t", "0"}, false},    // stops of what was not moved
           {{"-w", "1", "-p", "1"}, false},    // the wait is before the move
           {{"-W", "5", "-p", "1"}, false},    // -W waits before any call
           {{"-p", "1", "-W", "5"}, false},    // wherever it stands
           {{"-p", "0.5", "-w", "1"}, false},  // 0.5 stops: nothing moves
           {{"-p", "1", "-p", "0"}, true},     // a move, then its stop
           {{"-z", "-3", "-l", "0", "-z", "0.9"}, true},
           {{"-p", "1", "-w", "1"}, true},  // a wait while it moves
           {{"-t", "1", "-t", "0", "-w", "1"}, true},
           {{"--hold", "1", "-p", "1"}, true},  // held moves are stopped
           {{"-"}, true},                       // a session may move later
           {{"--keys"}, true},
           // Nothing is sent of a line rejected whole.
           {{"-p", "1", "-w", "1", "-p", "0", "-x"}, false},
           {{"-", "-x"}, false},
           {{"--keys", "-p", "1"}, false},
           {{"--hold", "soon", "-p", "1", "-p", "0"}, false},
           // Another line is carried out up to its rejected word.
           {{"-p", "1", "-p", "0", "-x"}, true},
           {{"-p", "1", "-x", "-p", "0"}, false},
           // Help or the version instead of a run.
           {{"-p", "1", "-p", "0", "--help"}, false},
           {{"--version", "-"}, false},
       }) {
    std::vector<std::string> words = {"ptzctl"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv = testing_support::ArgvOf(words);
    const CommandLineScan scan =
        ScanCommandLine(static_cast<int>(words.size()), argv.data());
    std::string line;
    for (const std::string& word : c.words) line += " " + word;
    EXPECT_EQ(scan.plans_stop, c.plans_stop) << "ptzctl" << line;
  }
}

}  // namespace
}  // namespace ptzctl
