#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ptzsim {

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int OpenOutputFile(const std::string& path, std::string* why) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC;
  struct stat directory {};
  const bool shared = stat(DirectoryOf(path).c_str(), &directory) == 0 &&
                      (directory.st_mode & S_ISVTX) != 0 &&
                      (directory.st_mode & S_IWOTH) != 0;
  int fd = -1;
  if (!shared) {
    fd = open(path.c_str(), kFlags | O_CREAT | O_TRUNC, 0666);
  } else {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) == 0) {
      // No one else can remove or replace a name of ours in such a
      // directory, so it is still the one looked at when it is opened.
      if (entry.st_uid != geteuid() && entry.st_uid != directory.st_uid) {
        *why =
            "it is another user's, in a directory that anyone can write "
            "to";
        return -1;
      }
      fd = open(path.c_str(), kFlags | O_TRUNC);
    } else if (errno == ENOENT) {
      // A name planted since is refused, not followed or taken.
      fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    }
  }
  if (fd < 0) *why = std::strerror(errno);
  return fd;
}

}  // namespace ptzsim
