#ifndef PTZSIM_PRIVATE_NETWORK_H_
#define PTZSIM_PRIVATE_NETWORK_H_

#include <string>

namespace ptzsim {

// Moves the calling process (and the children it starts later) into a network
// namespace of its own with the loopback interface up, so that a fixed port
// is free whatever else runs on the machine. Must be called before any thread
// is started. Returns false, with the reason in plain words in `why`, where
// the system does not allow it; the process then stays in the shared network.
bool EnterPrivateNetwork(std::string* why);

// Brings up the loopback interface of the network the process is in, if it
// is down (as in a network namespace just made), where the process may.
// Returns false, with the reason in `why`, when it stays down.
bool BringUpLoopback(std::string* why);

// Why unshare failed with `error`, in plain words.
std::string NamespaceRefusal(int error);

}  // namespace ptzsim

#endif  // PTZSIM_PRIVATE_NETWORK_H_
