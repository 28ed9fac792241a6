// The main of the tests that serve or call the driver: each test process gets
// a network of its own with its loopback up, where the system allows one, so
// that the fixed port 48057 is free and the machine's own network (a real
// driver, a loopback left down) does not matter.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "private_network.h"

int main(int argc, char** argv) {
  // Before gRPC starts any thread: a namespace applies to a whole process
  // only while it has one thread.
  std::string why;
  if (!ptzsim::EnterPrivateNetwork(&why)) {
    std::cerr << "note: no private network (" << why
              << "); using the machine's network\n";
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
