#include "grpc_log.h"

#include <grpc/support/log.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "escaping.h"

namespace ptzctl {

namespace {

OutputQueue* log_output = nullptr;

void Drop(gpr_log_func_args* /*args*/) {}

void Escaped(gpr_log_func_args* args) {
  const char* const slash = std::strrchr(args->file, '/');
  const std::string line =
      std::string(gpr_log_severity_string(args->severity)) + " " +
      (slash ? slash + 1 : args->file) + ":" + std::to_string(args->line) +
      "] " + args->message;
  log_output->Err(EscapeControlCharacters(line) + "\n");
}

}  // namespace

void RouteGrpcLog(OutputQueue& output) {
  log_output = &output;
  gpr_set_log_function(std::getenv("GRPC_VERBOSITY") != nullptr ? &Escaped
                                                                : &Drop);
}

}  // namespace ptzctl
