#include "failure_line.h"

namespace ptzctl {

std::string FailureLine(int code, std::string_view message) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string line = std::to_string(code) + ": ";
  line.reserve(line.size() + message.size() + 1);
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      line += c;
      continue;
    }
    switch (c) {
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        line += "\\x";
        line += kHexDigits[byte >> 4];
        line += kHexDigits[byte & 0xf];
    }
  }
  line += '\n';
  return line;
}

}  // namespace ptzctl
