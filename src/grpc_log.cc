#include "grpc_log.h"

#include <grpc/support/log.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/escaping.h"

namespace ptzctl {

namespace {

ptz_common::OutputQueue* log_output = nullptr;

// The last error that gRPC logged on this thread, as the line that tells
// it: gRPC logs why before it aborts, in the thread that aborts.
thread_local char last_error[512];
thread_local size_t last_error_length = 0;

struct sigaction abort_action_before {};

// "ev_posix.cc:190", where gRPC logged from.
std::string Where(const gpr_log_func_args& args) {
  const char* const slash = std::strrchr(args.file, '/');
  return std::string(slash ? slash + 1 : args.file) + ":" +
         std::to_string(args.line);
}

void RememberError(const gpr_log_func_args& args) {
  if (args.severity != GPR_LOG_SEVERITY_ERROR) return;
  const std::string line = "ptzctl: gRPC's last error: " +
                           ptz_common::EscapeControlCharacters(args.message) +
                           " (" + Where(args) + ")\n";
  last_error_length = std::min(line.size(), sizeof last_error);
  std::memcpy(last_error, line.data(), last_error_length);
  last_error[last_error_length - 1] = '\n';
}

void Drop(gpr_log_func_args* args) { RememberError(*args); }

void Escaped(gpr_log_func_args* args) {
  RememberError(*args);
  const std::string line =
      std::string(gpr_log_severity_string(args->severity)) + " " +
      Where(*args) + "] " + args->message;
  log_output->Err(ptz_common::EscapeControlCharacters(line) + "\n");
}

// Before the process ends by SIGABRT: what gRPC said last, then whatever
// would have happened without this handler.
extern "C" void TellLastError(int signal_number) {
  if (last_error_length > 0) {
    (void)!write(STDERR_FILENO, last_error, last_error_length);
  }
  if (abort_action_before.sa_handler != SIG_DFL &&
      abort_action_before.sa_handler != SIG_IGN) {
    abort_action_before.sa_handler(signal_number);
    return;
  }
  sigaction(signal_number, &abort_action_before, nullptr);
  raise(signal_number);
}

}  // namespace

void RouteGrpcLog(ptz_common::OutputQueue& output) {
  log_output = &output;
  gpr_set_log_function(std::getenv("GRPC_VERBOSITY") != nullptr ? &Escaped
                                                                : &Drop);
  struct sigaction tell {};
  tell.sa_handler = TellLastError;
  sigemptyset(&tell.sa_mask);
  tell.sa_flags = SA_NODEFER;
  sigaction(SIGABRT, &tell, &abort_action_before);
}

}  // namespace ptzctl
