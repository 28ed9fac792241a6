#ifndef PTZCTL_TESTS_NETWORK_TURN_H_
#define PTZCTL_TESTS_NETWORK_TURN_H_

#include <string>

namespace testing_support {

// Puts the calling process, and the processes it starts later, in a network
// of its own (ptzsim::EnterPrivateNetwork), so that tests run side by side
// each with port 48057 to itself. Where the system allows no namespace, the
// process stays in the machine's network and waits for its turn there
// instead: an exclusive lock that the user's test processes in that network
// take one at a time, held until the process ends, and, when `inherited`,
// until every process it starts has ended too (a simulator left winding
// down holds the port as long as it runs). Must be called before any thread
// is started. Returns false, with a note for the test's log in `note`, when
// the process took its turn in the machine's network; fails the process
// when even that cannot be done.
bool EnterPrivateNetworkOrWaitForTurn(bool inherited, std::string* note);

}  // namespace testing_support

#endif  // PTZCTL_TESTS_NETWORK_TURN_H_
