#ifndef PTZSIM_SIM_OPTIONS_H_
#define PTZSIM_SIM_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "driver_service.h"

namespace ptzsim {

extern const char kHelpText[];  // a printf format; each %s is the program's
                                // name
extern const char kVersionText[];

struct SimOptions {
  std::string listen = "localhost:48057";
  bool json = false;
  std::string log_file;   // "" for standard output, or standard error with a
                          // command
  std::string plot_file;  // "" for none: where the run's picture goes
  std::vector<std::string> command;  // after "--": run it in a network of
                                     // ptzsim's own
  bool shared_network = false;       // run the command in the caller's network
  bool strict_overlap = false;       // clients that overlap fail the run
  bool help = false;
  bool version = false;
  Faults faults;
};

// Reads ptzsim's command line: options, then optionally "--" and a command.
// Returns nothing, with the reason in `error`, for an unknown option, a
// missing or malformed value, an unknown method, two faults for one method,
// or a word that is not an option before "--". Text from the command line is
// quoted in `error` with its control characters escaped.
std::optional<SimOptions> ParseSimOptions(int argc, char* argv[],
                                          std::string* error);

}  // namespace ptzsim

#endif  // PTZSIM_SIM_OPTIONS_H_
