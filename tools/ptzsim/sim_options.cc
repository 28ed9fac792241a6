#include "sim_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace ptzsim {

const char kHelpText[] =
    "Usage: %s [OPTION]...\n"
    "Serve the pan/tilt/zoom driver protocol for a simulated unit, so that\n"
    "ptzctl and the scripts around it can run without the hardware.\n"
    "Prints one line per request on standard output, and a summary when it\n"
    "is stopped with SIGINT or SIGTERM.\n"
    "\n"
    "  --listen ADDRESS        listen at ADDRESS (default localhost:48057)\n"
    "  --json                  print each line as one JSON object\n"
    "  --fail METHOD=CODE[:MESSAGE]\n"
    "                          answer METHOD with the gRPC status CODE (1-16)\n"
    "                          and MESSAGE instead of carrying it out\n"
    "  --unimplemented METHOD  answer METHOD as not implemented (code 12)\n"
    "  --no-reply METHOD       end METHOD's calls with status 0 but no reply\n"
    "                          message (the unit still carries them out)\n"
    "  --delay [METHOD=]MS     wait MS milliseconds before every answer, or\n"
    "                          before METHOD's answers only\n"
    "  --help                  print this help and exit\n"
    "\n"
    "METHOD is one of zmcPan, zmcTilt, zmcZoom, zmcFocus, zmcLight, zmcReset.\n"
    "--fail, --unimplemented, --no-reply and --delay METHOD=MS may be given\n"
    "more than once.\n"
    "A move request with a direction outside 0 to 2 is answered with state\n"
    "false and leaves the unit as it is.\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 for a bad command line or an\n"
    "address that is malformed or already in use.\n";

namespace {

enum OptionId {
  kListen = 256,
  kJson,
  kFail,
  kUnimplemented,
  kNoReply,
  kDelay,
  kHelp
};

constexpr option kLongOptions[] = {
    {"listen", required_argument, nullptr, kListen},
    {"json", no_argument, nullptr, kJson},
    {"fail", required_argument, nullptr, kFail},
    {"unimplemented", required_argument, nullptr, kUnimplemented},
    {"no-reply", required_argument, nullptr, kNoReply},
    {"delay", required_argument, nullptr, kDelay},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number within [min, max], nothing else.
std::optional<long> ParseNumber(std::string_view text, long min, long max) {
  const std::string copy(text);
  if (copy.empty() || copy.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  errno = 0;
  const long value = std::strtol(copy.c_str(), nullptr, 10);
  if (errno != 0 || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<Method> ParseMethod(std::string_view name, std::string* error) {
  const std::optional<Method> method = MethodFromName(name);
  if (!method) {
    *error = "unknown method \"" + std::string(name) +
             "\" (one of zmcPan, zmcTilt, zmcZoom, zmcFocus, zmcLight, "
             "zmcReset)";
  }
  return method;
}

// METHOD=CODE or METHOD=CODE:MESSAGE.
bool AddFail(std::string_view value, Faults& faults, std::string* error) {
  const size_t equals = value.find('=');
  if (equals == std::string_view::npos) {
    *error = "--fail wants METHOD=CODE[:MESSAGE], not \"" + std::string(value) +
             "\"";
    return false;
  }
  const std::optional<Method> method =
      ParseMethod(value.substr(0, equals), error);
  if (!method) return false;
  const std::string_view rest = value.substr(equals + 1);
  const size_t colon = rest.find(':');
  const std::optional<long> code = ParseNumber(rest.substr(0, colon), 1, 16);
  if (!code) {
    *error = "--fail wants a status code from 1 to 16, not \"" +
             std::string(rest.substr(0, colon)) + "\"";
    return false;
  }
  const std::string message = colon == std::string_view::npos
                                  ? ""
                                  : std::string(rest.substr(colon + 1));
  faults.status[*method] =
      grpc::Status(static_cast<grpc::StatusCode>(*code), message);
  return true;
}

// MS, or METHOD=MS.
bool AddDelay(std::string_view value, Faults& faults, std::string* error) {
  const size_t equals = value.find('=');
  std::optional<Method> method;
  if (equals != std::string_view::npos) {
    method = ParseMethod(value.substr(0, equals), error);
    if (!method) return false;
    value.remove_prefix(equals + 1);
  }
  const auto ms = ParseNumber(value, 0, std::numeric_limits<int>::max());
  if (!ms) {
    *error = "--delay wants a number of milliseconds, not \"" +
             std::string(value) + "\"";
    return false;
  }
  if (method) {
    faults.method_delay[*method] = std::chrono::milliseconds(*ms);
  } else {
    faults.delay = std::chrono::milliseconds(*ms);
  }
  return true;
}

}  // namespace

std::optional<SimOptions> ParseSimOptions(int argc, char* argv[],
                                          std::string* error) {
  SimOptions options;
  optind = 0;  // glibc: start afresh, also when a process parses again
  opterr = 0;  // the caller reports `error`
  for (int id;
       (id = getopt_long(argc, argv, ":", kLongOptions, nullptr)) != -1;) {
    switch (id) {
      case kListen:
        options.listen = optarg;
        break;
      case kJson:
        options.json = true;
        break;
      case kFail:
        if (!AddFail(optarg, options.faults, error)) return std::nullopt;
        break;
      case kUnimplemented: {
        const auto method = ParseMethod(optarg, error);
        if (!method) return std::nullopt;
        options.faults.status[*method] =
            grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
        break;
      }
      case kNoReply: {
        const auto method = ParseMethod(optarg, error);
        if (!method) return std::nullopt;
        options.faults.no_reply.insert(*method);
        break;
      }
      case kDelay:
        if (!AddDelay(optarg, options.faults, error)) return std::nullopt;
        break;
      case kHelp:
        options.help = true;
        break;
      case ':':
        *error = std::string(argv[optind - 1]) + " needs a value";
        return std::nullopt;
      default:
        *error = "unknown option \"" +
                 (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                              : std::string(argv[optind - 1])) +
                 "\"";
        return std::nullopt;
    }
  }
  if (optind < argc) {
    *error = "unexpected argument \"" + std::string(argv[optind]) + "\"";
    return std::nullopt;
  }
  return options;
}

}  // namespace ptzsim
