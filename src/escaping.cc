/*
 * Copies text byte by byte, spelling out control characters; the quoting variant wraps that
 * result.
 */
#include "escaping.h"

namespace ptzctl {

std::string EscapeControlCharacters(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Unsigned, because a signed char would make UTF-8 bytes such as 0xc3 negative, hence below
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      escaped += c;
      continue;
    }
    switch (c) {
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped += "\\x";
        // High nibble first, zero included: 0x07 gives \x07.
        escaped += kHexDigits[byte >> 4];
        escaped += kHexDigits[byte & 0xf];
    }
  }
  return escaped;
}

std::string Quoted(std::string_view text) {
  return "\"" + EscapeControlCharacters(text) + "\"";
}

}  // namespace ptzctl
