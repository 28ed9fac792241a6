#ifndef PTZCTL_ESCAPING_H_
#define PTZCTL_ESCAPING_H_

#include <string>
#include <string_view>

namespace ptzctl {

// `text` with its control characters (bytes 0x00 to 0x1F and 0x7F) written
// as \n, \r, \t or \xHH, so that text from elsewhere stays on one line and
// cannot move a terminal's cursor. Every other byte stays as it is, UTF-8
// included.
std::string EscapeControlCharacters(std::string_view text);

// `text` escaped and in double quotes, to name it in a message.
std::string Quoted(std::string_view text);

}  // namespace ptzctl

#endif  // PTZCTL_ESCAPING_H_
