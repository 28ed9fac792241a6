// Why no network of its own could be made, as ptzsim tells it.
#include "private_network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace ptzsim {
namespace {

using ::testing::HasSubstr;

TEST(NamespaceRefusalTest, SaysWhyInPlainWords) {
  struct Case {
    int error;
    std::string why;
  };
  for (const Case& c : {
           // A container's seccomp profile, or a system that allows no
           // unprivileged user namespaces.
           Case{EPERM,
                "the system or its container allows no new namespaces "
                "(unshare: Operation not permitted; see sysctl "
                "kernel.unprivileged_userns_clone"},
           // Not a full disk: the limit of user.max_user_namespaces.
           Case{ENOSPC,
                "the limit on namespaces is reached (unshare: No "
                "space left on device; see sysctl "
                "user.max_user_namespaces"},
           Case{EUSERS, "the limit on namespaces is reached"},
           Case{EINVAL, "this kernel makes no namespaces"},
           Case{ENOMEM, "unshare: Cannot allocate memory"},
       }) {
    EXPECT_THAT(NamespaceRefusal(c.error), HasSubstr(c.why)) << c.error;
  }
}

}  // namespace
}  // namespace ptzsim
