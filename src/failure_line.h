#ifndef PTZCTL_FAILURE_LINE_H_
#define PTZCTL_FAILURE_LINE_H_

#include <string>
#include <string_view>

namespace ptzctl {

// The line that reports a failed call: "<code>: <message>\n". The message
// is the driver's text, so its control characters are escaped (see
// ptz_common::EscapeControlCharacters): each failed call is exactly one line,
// and the driver cannot forge lines or move the terminal's cursor.
std::string FailureLine(int code, std::string_view message);

}  // namespace ptzctl

#endif  // PTZCTL_FAILURE_LINE_H_
