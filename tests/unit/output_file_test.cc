// ptzsim's log and plot files: taken as named, but for what another user
// planted in a directory that anyone can write to.
#include "output_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "process.h"

namespace ptzsim {
namespace {

using testing_support::ReadFile;

constexpr uid_t kAnotherUser = 12345;

// A directory like /tmp (sticky, writable by all), or a private one.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/output-file-test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    target_ = dir_ + "/precious";
    std::ofstream(target_) << "precious";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void MakeShared() const { ASSERT_EQ(chmod(dir_.c_str(), 01777), 0); }
  // Writes "new" through a descriptor from OpenOutputFile; false, with why,
  // when it gave none.
  static bool WriteThrough(const std::string& path, std::string* why) {
    const int fd = OpenOutputFile(path, why);
    if (fd < 0) return false;
    const bool written = write(fd, "new", 3) == 3;
    close(fd);
    return written;
  }

  std::string dir_;
  std::string target_;
};

TEST_F(OutputFileTest, ANameOfOnesOwnIsCreatedOrEmptiedAnywhere) {
  for (const bool shared : {false, true}) {
    if (shared) MakeShared();
    std::string why;
    const std::string fresh = dir_ + "/fresh" + (shared ? "-shared" : "");
    EXPECT_TRUE(WriteThrough(fresh, &why)) << why;
    EXPECT_EQ(ReadFile(fresh), "new");
    std::ofstream(fresh) << "a longer text";
    EXPECT_TRUE(WriteThrough(fresh, &why)) << why;
    EXPECT_EQ(ReadFile(fresh), "new") << "emptied first";
  }
  // A link of one's own is followed, as it always is.
  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(target_.c_str(), link.c_str()), 0);
  std::string why;
  EXPECT_TRUE(WriteThrough(link, &why)) << why;
  EXPECT_EQ(ReadFile(target_), "new");
  EXPECT_FALSE(WriteThrough(dir_ + "/no/such/dir", &why));
  EXPECT_EQ(why, "No such file or directory");
}

// What another user planted in a directory like /tmp: a link to a file
// that the caller may write (root: any file), a file, a FIFO with no
// reader. None is written, and none holds the run.
TEST_F(OutputFileTest, WhatAnotherUserPlantedInASharedDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
  MakeShared();
  const std::string link = dir_ + "/link";
  const std::string file = dir_ + "/file";
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(symlink(target_.c_str(), link.c_str()), 0);
  std::ofstream(file) << "theirs";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& planted : {link, file, fifo}) {
    ASSERT_EQ(lchown(planted.c_str(), kAnotherUser, kAnotherUser), 0);
    std::string why;
    EXPECT_FALSE(WriteThrough(planted, &why)) << planted;
    EXPECT_EQ(why,
              "it is another user's, in a directory that anyone can write to");
  }
  EXPECT_EQ(ReadFile(target_), "precious");
  EXPECT_EQ(ReadFile(file), "theirs");
  // Outside such a directory, another user's file is as its mode allows.
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  std::string why;
  EXPECT_TRUE(WriteThrough(file, &why)) << why;
}

}  // namespace
}  // namespace ptzsim
