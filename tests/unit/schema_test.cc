// The driver schema as the build generated it, read from its descriptors:
// the names and numbers that the driver service expects.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor_ptz_driver_entry.pb.h"

namespace {

using google::protobuf::FileDescriptorProto;

TEST(SchemaTest, GeneratedDescriptor) {
  // Any message of the schema leads to its file descriptor; MoveRequest is just the way in.
  const google::protobuf::FileDescriptor* file =
      zmcentry::MoveRequest::descriptor()->file();
  EXPECT_EQ(file->name(), "zor_ptz_driver_entry.proto");
  EXPECT_EQ(file->package(), "zmcentry");
  FileDescriptorProto proto;
  file->CopyTo(&proto);
  // The serialized size catches changes that the checks below don't look at, such as a renamed or
  // retyped field. An intended change of the schema has to update this number.
  EXPECT_EQ(proto.SerializeAsString().size(), 657U);
  EXPECT_FALSE(proto.has_options());

  std::vector<std::string> messages;
  for (const auto& message : proto.message_type()) {
    messages.push_back(message.name());
    // ASSERT rather than EXPECT, because field(0) on the next line must exist.
    ASSERT_EQ(message.field_size(), 1);
    EXPECT_EQ(message.field(0).number(), 1);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"ZmcNullRequest",
                                                "ZmcCommonReply", "MoveRequest",
                                                "SintRequest", "BoolRequest"}));
  ASSERT_EQ(proto.service_size(), 1);
  // Builds the paths gRPC sends for a call, "/package.Service/method", so a renamed package,
  // service or method shows up here.
  std::vector<std::string> paths;
  const auto* service = file->service(0);
  paths.reserve(service->method_count());
  for (int i = 0; i < service->method_count(); ++i) {
    paths.push_back("/" + service->full_name() + "/" +
                    service->method(i)->name());
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/zmcentry.ZorPtzDriverEntry/zmcPan",
                                      "/zmcentry.ZorPtzDriverEntry/zmcTilt",
                                      "/zmcentry.ZorPtzDriverEntry/zmcZoom",
                                      "/zmcentry.ZorPtzDriverEntry/zmcFocus",
                                      "/zmcentry.ZorPtzDriverEntry/zmcLight",
                                      "/zmcentry.ZorPtzDriverEntry/zmcReset"}));
  // The numbers travel on the wire, not the names. If they were swapped, a stop could arrive as a
  // move.
  EXPECT_EQ(zmcentry::nega, 0);
  EXPECT_EQ(zmcentry::stop, 1);
  EXPECT_EQ(zmcentry::posi, 2);
}

}  // namespace
