/*
 * Escapes the message first, then appends the real newline ending the line.
 */
#include "failure_line.h"

#include "common/escaping.h"

namespace ptzctl {

std::string FailureLine(int code, std::string_view message) {
  return std::to_string(code) + ": " +
         ptz_common::EscapeControlCharacters(message) + "\n";
}

}  // namespace ptzctl
