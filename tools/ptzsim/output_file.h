#ifndef PTZSIM_OUTPUT_FILE_H_
#define PTZSIM_OUTPUT_FILE_H_

#include <string>

namespace ptzsim {

// Opens `path` for ptzsim's log or plot: created, or emptied. In a directory
// that anyone may write to but whose names only their owners may remove
// (sticky, as /tmp), a name that another user made is not taken: neither
// their link (which could lead a root ptzsim to overwrite any file) nor
// their file or FIFO, as the kernel's protected_symlinks and
// protected_regular decide where they are on, and also where they are off.
// A name of the caller's own, or of the directory's owner, is taken as
// anywhere else. Returns the descriptor, or -1 with why in `why`.
int OpenOutputFile(const std::string& path, std::string* why);

}  // namespace ptzsim

#endif  // PTZSIM_OUTPUT_FILE_H_
