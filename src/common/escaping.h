#ifndef PTZ_COMMON_ESCAPING_H_
#define PTZ_COMMON_ESCAPING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ptz_common {

// `text` with its control characters written as \n, \r, \t or \xHH, so that
// text from elsewhere stays on one line and cannot move a terminal's cursor.
// The control characters are C0 (bytes 0x00 to 0x1F), DEL (0x7F) and C1
// (U+0080 to U+009F, which UTF-8 writes as 0xC2 0x80 to 0xC2 0x9F); a byte
// from 0x80 to 0x9F that is not part of a UTF-8 sequence is escaped too,
// since a terminal that does not decode UTF-8 reads it as C1. Every other
// byte stays as it is, valid UTF-8 or not.
std::string EscapeControlCharacters(std::string_view text);

// `text` escaped and in double quotes, to name it in a message.
std::string Quoted(std::string_view text);

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not one (RFC 3629: no overlong forms, surrogates or code points beyond
// U+10FFFF). 1 for an ASCII byte.
size_t Utf8SequenceLength(std::string_view text);

}  // namespace ptz_common

#endif  // PTZ_COMMON_ESCAPING_H_
