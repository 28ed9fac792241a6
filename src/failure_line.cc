#include "failure_line.h"

#include "escaping.h"

namespace ptzctl {

std::string FailureLine(int code, std::string_view message) {
  return std::to_string(code) + ": " + EscapeControlCharacters(message) + "\n";
}

}  // namespace ptzctl
