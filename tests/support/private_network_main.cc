// The main of the tests that serve or call the driver: each test process gets
// a network of its own with its loopback up, where the system allows one, so
// that the fixed port 48057 is free and the machine's own network (a real
// driver, a loopback left down) does not matter; elsewhere it waits for its
// turn at the port.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "network_turn.h"

int main(int argc, char** argv) {
  // Before gRPC starts any thread: a namespace applies to a whole process
  // only while it has one thread.
  std::string note;
  if (!testing_support::EnterPrivateNetworkOrWaitForTurn(false, &note)) {
    std::cerr << "note: " << note << "\n";
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
