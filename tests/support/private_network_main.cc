// The main of the tests that run a program at the fixed port 48057: each
// test process gets a network of its own, where the system allows one.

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
              << "); using the machine's port 48057\n";
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
