#ifndef PTZCTL_FAILURE_LINE_H_
#define PTZCTL_FAILURE_LINE_H_

#include <string>
#include <string_view>

namespace ptzctl {

// The line that reports a failed call: "<code>: <message>\n". The message
// is the driver's text, so its control characters (bytes 0x00 to 0x1F and
// 0x7F) are written escaped, as \n, \r, \t or \xHH: each failed call is
// exactly one line, and the driver cannot forge lines or move the terminal's
// cursor. Every other byte is written as received, UTF-8 included.
std::string FailureLine(int code, std::string_view message);

}  // namespace ptzctl

#endif  // PTZCTL_FAILURE_LINE_H_
