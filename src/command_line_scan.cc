#include "command_line_scan.h"

#include <cstring>

#include "escaping.h"

namespace ptzctl {

CommandLineScan ScanCommandLine(int argc, char* argv[]) {
  CommandLineScan scan;
  optind = 0;  // glibc: start afresh, also when a process parses again
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, kOptionString,
                                         kLongOptions, nullptr)) != -1;) {
    switch (option) {
      case 'h':
        scan.asked = CommandLineScan::kHelp;
        return scan;
      case kVersionOption:
        scan.asked = CommandLineScan::kVersion;
        return scan;
      case 'v':
        scan.verbose = true;
        break;
      case '?':
        return scan;
      default:
        break;
    }
  }
  scan.ignored.assign(argv + optind, argv + argc);
  return scan;
}

std::string GetoptMessage(char* argv[]) {
  if (optopt == 0) {
    return "unrecognized option '" + EscapeControlCharacters(argv[optind - 1]) +
           "'";
  }
  for (const option& long_option : kLongOptions) {
    if (long_option.name != nullptr && long_option.val == optopt) {
      return std::string("option '--") + long_option.name +
             "' doesn't allow an argument";
    }
  }
  const std::string letter =
      EscapeControlCharacters(std::string(1, static_cast<char>(optopt)));
  const char* const found =
      optopt == ':' ? nullptr : std::strchr(kOptionString, optopt);
  if (found != nullptr && found[1] == ':') {
    return "option requires an argument -- '" + letter + "'";
  }
  return "invalid option -- '" + letter + "'";
}

}  // namespace ptzctl
