#include "common/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace ptz_common {

bool OpenClosedStandardStreams() {
  bool output_closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == STDOUT_FILENO) output_closed = true;
    // open returns the lowest free number, which is `fd` itself.
    if (open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDWR) != fd) break;
  }
  return output_closed;
}

}  // namespace ptz_common
