#ifndef PTZCTL_HELP_H_
#define PTZCTL_HELP_H_

#include <string>

namespace ptzctl {

// The build's version, as its packages have it ("0.2.0~git...").
extern const char kVersion[];

// What -h and --help print on standard output.
std::string HelpText();

// What --version prints on standard output: the version line, then the
// build (linkage, architecture, and the gRPC and Protocol Buffers it was
// built with), the copyright and the licence.
std::string VersionText();

}  // namespace ptzctl

#endif  // PTZCTL_HELP_H_
