/*
 * Turns ptzsim's command line into SimOptions through getopt_long, and holds the help and version
 * texts. ParseSimOptions takes the options in order and gives up at the first bad one, with the
 * reason in the caller's error string. Options that carry a fault go through small helpers that
 * split and check the value before storing it in Faults. FaultOwners spans the whole parse, so two
 * faults for one method are refused whichever options set them; delays are tracked apart from it,
 * so a method may have both a delay and a fault. What depends on the command is checked after the
 * last option.
 */
#include "sim_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "common/escaping.h"

namespace ptzsim {

// A literal percent sign added here must be doubled, as the text is a format. The default address,
// the code range 1-16 and the method names are written out by hand, so they have to change
// together with SimOptions and the checks below.
const char kHelpText[] =
    "Usage: %s [OPTION]...\n"
    "  or:  %s [OPTION]... -- COMMAND [ARGUMENT]...\n"
    "Serve the pan/tilt/zoom driver protocol for a simulated unit, so that\n"
    "ptzctl and the scripts around it can run without the hardware.\n"
    "Logs one line per request, and a summary when it stops: on SIGINT,\n"
    "SIGTERM or SIGHUP, once the clients have fallen quiet (at most 5\n"
    "seconds; a signal a second or more later stops it at once).\n"
    "With a COMMAND, serves in a network of its own, where COMMAND runs and\n"
    "reaches it at localhost:48057, and stops when COMMAND ends; signals go\n"
    "on to COMMAND's process group, and what COMMAND leaves in it is ended.\n"
    "\n"
    "  --listen ADDRESS        listen at ADDRESS, HOST:PORT or [IPV6]:PORT\n"
    "                          (default localhost:48057: 127.0.0.1 and ::1);\n"
    "                          port 0 picks a free one\n"
    "  --log FILE              write the log to FILE (default: standard\n"
    "                          output, or standard error with a COMMAND)\n"
    "  --json                  write each line as one JSON object\n"
    "  --plot FILE             when it ends, draw the run in FILE, an SVG\n"
    "                          picture: positions over time, the light, each\n"
    "                          request, overlaps and what was left moving\n"
    "  --fail METHOD=CODE[:MESSAGE]\n"
    "                          answer METHOD with the gRPC status CODE (1-16)\n"
    "                          and MESSAGE instead of carrying it out\n"
    "  --unimplemented METHOD  answer METHOD as not implemented (code 12)\n"
    "  --no-reply METHOD       end METHOD's calls with status 0 but no reply\n"
    "                          message (the unit still carries them out)\n"
    "  --delay [METHOD=]MS     wait MS milliseconds before every answer, or\n"
    "                          before METHOD's answers only\n"
    "  --shared-network        run COMMAND in this network, not one of its "
    "own\n"
    "                          (where the network is private already, as in a\n"
    "                          container that allows no namespaces)\n"
    "  --strict-overlap        fail with status 4 when one client's request\n"
    "                          changed an axis that another, still connected,\n"
    "                          had set moving (two scripts at once)\n"
    "  -h, --help              print this help and exit\n"
    "  --version               print the version and exit\n"
    "\n"
    "METHOD is one of zmcPan, zmcTilt, zmcZoom, zmcFocus, zmcLight, zmcReset.\n"
    "--fail, --unimplemented, --no-reply and --delay METHOD=MS may be given\n"
    "once for each method.\n"
    "A move request with a direction outside 0 to 2 is answered with state\n"
    "false and leaves the unit as it is.\n"
    "\n"
    "Exit status: COMMAND's, when it is not 0 (128+N when signal N ended\n"
    "it); 0 after a clean stop; 1 for a bad command line, an address that\n"
    "cannot be listened at, a failure to accept connections or to make the\n"
    "COMMAND's network; 2 when the log could not be written in full; 3 when\n"
    "COMMAND left an axis moving; 4, with --strict-overlap, when clients\n"
    "overlapped. With a COMMAND, a signal that stops ptzsim ends it by that\n"
    "signal, after its summary.\n";

// PTZ_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
const char kVersionText[] = "ptzsim " PTZ_VERSION "\n";

namespace {

using ptz_common::Quoted;

// The ids start above every character value, so none can be mistaken for 'h', ':' or '?' from
// getopt. Refusal also relies on this to tell a long option's id from a short option's letter, so
// kListen must stay the lowest.
enum OptionId {
  kListen = 256,
  kLog,
  kPlot,
  kJson,
  kFail,
  kUnimplemented,
  kNoReply,
  kDelay,
  kSharedNetwork,
  kStrictOverlap,
  kHelp,
  kVersion,
};

// The all-null last entry marks the end of the table for getopt_long.
constexpr option kLongOptions[] = {
    {"listen", required_argument, nullptr, kListen},
    {"log", required_argument, nullptr, kLog},
    {"plot", required_argument, nullptr, kPlot},
    {"json", no_argument, nullptr, kJson},
    {"fail", required_argument, nullptr, kFail},
    {"unimplemented", required_argument, nullptr, kUnimplemented},
    {"no-reply", required_argument, nullptr, kNoReply},
    {"delay", required_argument, nullptr, kDelay},
    {"shared-network", no_argument, nullptr, kSharedNetwork},
    {"strict-overlap", no_argument, nullptr, kStrictOverlap},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// For messages only. Refusal passes ids from kListen up, so the closing entry, with its value 0
// and null name, is not matched.
const char* LongOptionName(int id) {
  for (const option& o : kLongOptions) {
    if (o.val == id) return o.name;
  }
  return "?";
}

// A whole decimal number within [min, max], nothing else.
std::optional<long> ParseNumber(std::string_view text, long min, long max) {
  // strtol needs a terminated string, which a view into the middle of an argument is not.
  const std::string copy(text);
  // strtol alone would take leading spaces, a sign, or digits with other text after them; " 5",
  // "+5" and "5x" are all refused here.
  if (copy.empty() || copy.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // strtol reports overflow only through errno and leaves it alone on success, so an old value
  // must be cleared first. A number too long for a long is then refused instead of being read as
  // the largest one.
  errno = 0;
  const long value = std::strtol(copy.c_str(), nullptr, 10);
  if (errno != 0 || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<Method> ParseMethod(std::string_view name, std::string* error) {
  const std::optional<Method> method = MethodFromName(name);
  if (!method) {
    *error = "unknown method " + ptz_common::Quoted(name) +
             " (one of zmcPan, zmcTilt, zmcZoom, zmcFocus, zmcLight, "
             "zmcReset)";
  }
  return method;
}

// The options read so far that set a fault, by method, to refuse a second.
class FaultOwners {
 public:
  // emplace leaves an existing entry as it is, so the message names the earlier option first:
  // --fail and then --no-reply for one method gives "--fail and --no-reply". Giving the same
  // option twice for a method is refused too.
  bool Claim(Method method, const char* option, std::string* error) {
    const auto [owner, fresh] = owners_.emplace(method, option);
    if (!fresh) {
      *error = "two faults for " + std::string(MethodName(method)) + ": " +
               owner->second + " and " + option;
    }
    return fresh;
  }

 private:
  std::map<Method, std::string> owners_;
};

// METHOD=CODE or METHOD=CODE:MESSAGE.
bool AddFail(std::string_view value, Faults& faults, FaultOwners& owners,
             std::string* error) {
  const size_t equals = value.find('=');
  if (equals == std::string_view::npos) {
    *error =
        "--fail wants METHOD=CODE[:MESSAGE], not " + ptz_common::Quoted(value);
    return false;
  }
  const std::optional<Method> method =
      ParseMethod(value.substr(0, equals), error);
  if (!method) return false;
  const std::string_view rest = value.substr(equals + 1);
  // Only the first colon separates, so the message may hold more of them: "zmcPan=14:a:b" gives
  // code 14 and message "a:b". Without a colon, substr takes all of the rest as the code. Code 0
  // is out of range because it is gRPC's OK, which would not be a failure.
  const size_t colon = rest.find(':');
  const std::optional<long> code = ParseNumber(rest.substr(0, colon), 1, 16);
  if (!code) {
    *error = "--fail wants a status code from 1 to 16, not " +
             ptz_common::Quoted(rest.substr(0, colon));
    return false;
  }
  if (!owners.Claim(*method, "--fail", error)) return false;
  const std::string message = colon == std::string_view::npos
                                  ? ""
                                  : std::string(rest.substr(colon + 1));
  // The range check above makes the cast valid: 1 to 16 are all gRPC status codes.
  faults.status[*method] =
      grpc::Status(static_cast<grpc::StatusCode>(*code), message);
  return true;
}

// MS, or METHOD=MS.
bool AddDelay(std::string_view value, Faults& faults, bool& delay_given,
              std::string* error) {
  // Without "=", the whole value is the number and holds for every method: "200" sets
  // faults.delay, "zmcPan=200" an entry in method_delay.
  const size_t equals = value.find('=');
  std::optional<Method> method;
  if (equals != std::string_view::npos) {
    method = ParseMethod(value.substr(0, equals), error);
    if (!method) return false;
    value.remove_prefix(equals + 1);
  }
  const auto ms = ParseNumber(value, 0, std::numeric_limits<int>::max());
  if (!ms) {
    *error = "--delay wants a number of milliseconds, not " +
             ptz_common::Quoted(value);
    return false;
  }
  const std::chrono::milliseconds delay(*ms);
  if (!method) {
    // A flag keeps count, so a second general delay is refused even after "--delay 0". A general
    // delay and delays for single methods may be given together.
    if (delay_given) {
      *error = "--delay for every method is given twice";
      return false;
    }
    delay_given = true;
    faults.delay = delay;
  } else if (!faults.method_delay.emplace(*method, delay).second) {
    *error =
        "--delay for " + std::string(MethodName(*method)) + " is given twice";
    return false;
  }
  return true;
}

// Why getopt refused the word it just read.
std::string Refusal(char* argv[]) {
  const std::string word = argv[optind - 1];
  // For "--json=1" getopt leaves the option's id in optopt.
  if (optopt >= kListen) {  // a long option that takes no value got one
    return "--" + std::string(LongOptionName(optopt)) + " takes no value, " +
           "as in " + ptz_common::Quoted(word);
  }
  // The letter is quoted, not the word: in a cluster such as "-xh" getopt has not yet moved past
  // the word when it refuses x, so argv[optind - 1] is still the word before.
  if (optopt != 0) {
    return "unknown option " +
           ptz_common::Quoted(std::string("-") + static_cast<char>(optopt));
  }
  // With optopt at 0 the word is an unknown long option, or a shortened one that fits several,
  // such as "--l" for --listen and --log.
  return "unknown option " + ptz_common::Quoted(word);
}

}  // namespace

std::optional<SimOptions> ParseSimOptions(int argc, char* argv[],
                                          std::string* error) {
  SimOptions options;
  FaultOwners owners;
  bool delay_given = false;
  optind = 0;  // glibc: start afresh, also when a process parses again
  opterr = 0;  // the caller reports `error`
  // "+": the options end at the first word that is not one.
  int value_word = 0;  // the word that held the last option's value
  // The colon after "+" makes getopt return ':' for a missing value instead of '?', so that it
  // gets its own message.
  for (int id;
       (id = getopt_long(argc, argv, "+:h", kLongOptions, nullptr)) != -1;) {
    // Compares pointers, not text: they are equal only when the value is a word of its own, as in
    // "--log FILE", not in "--log=FILE". For "--log --", optind is 3 and value_word becomes 2,
    // which tells the code after the loop that this "--" is a file name.
    if (optarg != nullptr && optarg == argv[optind - 1]) {
      value_word = optind - 1;
    }
    switch (id) {
      case kListen:
        options.listen = optarg;
        break;
      case kLog:
        // An empty name would otherwise read as the default, standard output or standard error.
        if (*optarg == '\0') {
          *error = "--log needs a file name";
          return std::nullopt;
        }
        options.log_file = optarg;
        break;
      case kPlot:
        if (*optarg == '\0') {
          *error = "--plot needs a file name";
          return std::nullopt;
        }
        options.plot_file = optarg;
        break;
      case kJson:
        options.json = true;
        break;
      case kFail:
        if (!AddFail(optarg, options.faults, owners, error)) {
          return std::nullopt;
        }
        break;
      case kUnimplemented: {
        const auto method = ParseMethod(optarg, error);
        // ParseMethod has to come first: when it fails, its reason stays in error and the empty
        // method is not dereferenced.
        if (!method || !owners.Claim(*method, "--unimplemented", error)) {
          return std::nullopt;
        }
        // The same map as for --fail; the claim above keeps one option from overwriting the
        // other's status.
        options.faults.status[*method] =
            grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
        break;
      }
      case kNoReply: {
        const auto method = ParseMethod(optarg, error);
        if (!method || !owners.Claim(*method, "--no-reply", error)) {
          return std::nullopt;
        }
        options.faults.no_reply.insert(*method);
        break;
      }
      case kDelay:
        if (!AddDelay(optarg, options.faults, delay_given, error)) {
          return std::nullopt;
        }
        break;
      case kSharedNetwork:
        options.shared_network = true;
        break;
      case kStrictOverlap:
        options.strict_overlap = true;
        break;
      // Only recorded, so the words after it are still checked and a bad one still fails the
      // parse.
      case 'h':
      case kHelp:
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      // Happens only when the option is the last word; otherwise the next word is taken as the
      // value, even if it looks like an option, so "--log --json" logs to a file named "--json".
      case ':':
        *error = ptz_common::Quoted(argv[optind - 1]) + " needs a value";
        return std::nullopt;
      default:
        *error = Refusal(argv);
        return std::nullopt;
    }
  }
  // "--" ends the options, unless it was an option's value ("--log --").
  if (optind > 1 && optind - 1 != value_word &&
      std::string_view(argv[optind - 1]) == "--") {
    // Everything after "--" is kept as it stands, so the command's own options are not read as
    // ptzsim's.
    options.command.assign(argv + optind, argv + argc);
    if (options.command.empty()) {
      *error = "no command after \"--\"";
      return std::nullopt;
    }
  } else if (optind < argc) {
    *error = "unexpected argument " + ptz_common::Quoted(argv[optind]) +
             " (a command goes after \"--\")";
    return std::nullopt;
  }
  // Can be judged only here, because the command is not known until the options have ended.
  if (options.shared_network && options.command.empty()) {
    *error =
        "--shared-network is for a command (\"-- COMMAND\"); alone, "
        "ptzsim always serves in this network";
    return std::nullopt;
  }
  return options;
}

}  // namespace ptzsim
