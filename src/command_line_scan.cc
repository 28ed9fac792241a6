#include "command_line_scan.h"

#include <cstring>

#include "arguments.h"
#include "common/escaping.h"

namespace ptzctl {

namespace {

// The words of getopt's own message for the word it has just rejected
// ("invalid option -- 'x'"), which opterr = 0 keeps it from printing.
std::string GetoptMessage(char* argv[]) {
  if (optopt == 0) {
    return "unrecognized option '" +
           ptz_common::EscapeControlCharacters(argv[optind - 1]) + "'";
  }
  for (const option& long_option : kLongOptions) {
    if (long_option.name != nullptr && long_option.val == optopt) {
      return std::string("option '--") + long_option.name +
             "' doesn't allow an argument";
    }
  }
  const std::string letter = ptz_common::EscapeControlCharacters(
      std::string(1, static_cast<char>(optopt)));
  const char* const found =
      optopt == ':' ? nullptr : std::strchr(kOptionString, optopt);
  if (found != nullptr && found[1] == ':') {
    return "option requires an argument -- '" + letter + "'";
  }
  return "invalid option -- '" + letter + "'";
}

// A session's line may not hold what applies to the whole run.
std::string BelongsOnCommandLine(const char* option) {
  return std::string("option '") + option +
         "' belongs on the command line, before '-'";
}

}  // namespace

CommandLineScan ScanCommandLine(int argc, char* argv[], ScanScope scope) {
  CommandLineScan scan;
  const bool line = scope == ScanScope::kSessionLine;
  auto reject = [&scan](std::string message) {
    if (!scan.rejected) scan.rejected = std::move(message);
  };
  optind = 0;  // glibc: start afresh, also when a process parses again
  opterr = 0;
  bool only_keys_options = true;  // nothing but --keys, --hold and -W
  // The axes that options before the rejected word move and do not stop
  // again, and whether one of those options stops a moved axis or waits
  // while one may be moving.
  unsigned moved = 0;
  bool stops_a_move = false;
  // Past a rejected word only to learn whether the line is timed.
  for (int option; (option = getopt_long(argc, argv, kOptionString,
                                         kLongOptions, nullptr)) != -1;) {
    if (option != kKeysOption && option != kHoldOption && option != 'W') {
      only_keys_options = false;
    }
    if (!scan.rejected) {
      const unsigned axis = option == 'p'   ? 1U
                            : option == 't' ? 2U
                            : option == 'z' ? 4U
                                            : 0U;
      if (axis != 0 && DirectionFromArgument(optarg) != zmcentry::stop) {
        moved |= axis;
      } else if (axis != 0 && (moved & axis) != 0) {
        stops_a_move = true;
        moved &= ~axis;
      } else if (option == 'w' && moved != 0) {
        stops_a_move = true;
      }
    }
    switch (option) {
      case 'h':
      case kVersionOption:
        if (line) {
          reject(BelongsOnCommandLine(option == 'h' ? "-h" : "--version"));
          break;
        }
        if (scan.rejected) break;
        scan.asked =
            option == 'h' ? CommandLineScan::kHelp : CommandLineScan::kVersion;
        return scan;
      case 'v':
        scan.verbose = true;
        break;
      case 'w':
      case 'W': {
        scan.timed = true;
        const auto seconds = WaitFromArgument(optarg);
        if (!seconds) {
          reject("invalid wait time '" +
                 ptz_common::EscapeControlCharacters(optarg) + "'");
        } else if (option == 'W') {
          scan.driver_wait = seconds;
        }
        break;
      }
      case kHoldOption:
      case kJsonOption: {
        if (line) {
          reject(BelongsOnCommandLine(option == kHoldOption ? "--hold"
                                                            : "--json"));
        } else if (option == kJsonOption) {
          scan.json = true;
        } else {
          scan.timed = true;  // a held move lasts
          scan.hold = WaitFromArgument(optarg);
          if (!scan.hold) {
            reject("invalid hold time '" +
                   ptz_common::EscapeControlCharacters(optarg) + "'");
          }
        }
        break;
      }
      case kKeysOption:
        if (line) {
          reject(BelongsOnCommandLine("--keys"));
        } else {
          scan.keys = true;
          scan.timed = true;  // moves last as long as keys are held
        }
        break;
      case '?':
        reject(GetoptMessage(argv));
        break;
      default:
        break;
    }
  }
  for (int word = optind; word < argc; ++word) {
    if (std::strcmp(argv[word], kSessionWord) != 0) {
      scan.ignored.emplace_back(argv[word]);
    } else if (line) {
      reject("a session cannot start within a session");
    } else {
      scan.session = true;
    }
  }
  if (scan.keys && (!only_keys_options || optind < argc)) {
    reject("--keys takes no other words but --hold and -W");
  }
  if (scan.rejected) scan.ignored.clear();
  const bool checked_whole = scan.timed || scan.session;
  scan.plans_stop = !(scan.rejected && checked_whole) &&
                    (stops_a_move || scan.session || scan.hold || scan.keys);
  return scan;
}

bool PlansStop(int argc, char* const argv[]) {
  std::vector<char*> words(argv, argv + argc);
  words.push_back(nullptr);
  return ScanCommandLine(argc, words.data()).plans_stop;
}

}  // namespace ptzctl
