#ifndef PTZSIM_SIM_OPTIONS_H_
#define PTZSIM_SIM_OPTIONS_H_

#include <optional>
#include <string>

#include "driver_service.h"

namespace ptzsim {

extern const char kHelpText[];  // a printf format; %s is the program's name

struct SimOptions {
  std::string listen = "localhost:48057";
  bool json = false;
  bool help = false;
  Faults faults;
};

// Reads ptzsim's command line. Returns nothing, with the reason in `error`,
// for an unknown option, a missing or malformed value or an unknown method.
std::optional<SimOptions> ParseSimOptions(int argc, char* argv[],
                                          std::string* error);

}  // namespace ptzsim

#endif  // PTZSIM_SIM_OPTIONS_H_
