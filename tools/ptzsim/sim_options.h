#ifndef PTZSIM_SIM_OPTIONS_H_
#define PTZSIM_SIM_OPTIONS_H_

#include <optional>
#include <string>

#include "driver_service.h"

namespace ptzsim {

extern const char kHelpText[];  // a printf format; %s is the program's name
extern const char kVersionText[];

struct SimOptions {
  std::string listen = "localhost:48057";
  bool json = false;
  bool help = false;
  bool version = false;
  Faults faults;
};

// Reads ptzsim's command line. Returns nothing, with the reason in `error`,
// for an unknown option, a missing or malformed value, an unknown method or
// two faults for one method. Text from the command line is quoted in
// `error` with its control characters escaped.
std::optional<SimOptions> ParseSimOptions(int argc, char* argv[],
                                          std::string* error);

}  // namespace ptzsim

#endif  // PTZSIM_SIM_OPTIONS_H_
