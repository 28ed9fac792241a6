/*
 * Makes text printable on one line by walking it one UTF-8 sequence at a time and replacing those
 * that are control characters. Utf8SequenceLength decides where each sequence ends, and the
 * escaping relies on that split to tell a stray byte from one inside a valid character.
 */
#include "common/escaping.h"

#include <algorithm>

namespace ptz_common {

namespace {

void AppendHexEscapes(std::string_view bytes, std::string& out) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xf];
  }
}

// Expects a sequence as split by the caller, so a second byte is already known to be at least
// 0x80. C2 85 is C1, C2 A0 is not.
bool IsC1(std::string_view sequence) {
  const auto byte = [&sequence](size_t i) {
    return static_cast<unsigned char>(sequence[i]);
  };
  if (sequence.size() == 1) return byte(0) >= 0x80 && byte(0) <= 0x9f;
  return sequence.size() == 2 && byte(0) == 0xc2 && byte(1) <= 0x9f;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    // An invalid byte has length 0 and is taken alone, so the loop always advances. E2 82 AC stays
    // whole, but a cut-off E2 82 keeps E2 and escapes 82.
    const size_t length = std::max<size_t>(Utf8SequenceLength(text), 1);
    const std::string_view sequence = text.substr(0, length);
    text.remove_prefix(length);
    const auto byte = static_cast<unsigned char>(sequence[0]);
    if (sequence == "\n") {
      escaped += "\\n";
    } else if (sequence == "\r") {
      escaped += "\\r";
    } else if (sequence == "\t") {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7f || IsC1(sequence)) {
      AppendHexEscapes(sequence, escaped);
    } else {
      escaped += sequence;
    }
  }
  return escaped;
}

std::string Quoted(std::string_view text) {
  return "\"" + EscapeControlCharacters(text) + "\"";
}

size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&text](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  size_t length = 0;
  // Some leads narrow the second byte's range: E0 80 would be overlong, ED A0 a surrogate, F4 90
  // beyond U+10FFFF.
  unsigned char min_second = 0x80;
  unsigned char max_second = 0xbf;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) min_second = 0xa0;
    if (lead == 0xed) max_second = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) min_second = 0x90;
    if (lead == 0xf4) max_second = 0x8f;
  } else {
    return 0;
  }
  // The size is tested first, which keeps byte(1) within the text.
  if (text.size() < length || byte(1) < min_second || byte(1) > max_second) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace ptz_common
