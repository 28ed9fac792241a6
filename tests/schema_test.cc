// The driver schema as the build generated it: what goes over the wire must
// match the driver service byte for byte.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor_ptz_driver_entry.grpc.pb.h"
#include "zor_ptz_driver_entry.pb.h"

namespace {

using google::protobuf::FileDescriptorProto;
using google::protobuf::Message;

// The length comes from the list, not from a terminator, so a zero byte would be kept.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// M is named by the caller and Setter deduced, so a message can be filled in inside an expression,
// such as a row of the encodings table.
template <typename M, typename Setter>
M Make(Setter set) {
  M message;
  set(message);
  return message;
}

TEST(SchemaTest, GeneratedDescriptorAndEncodings) {
  const google::protobuf::FileDescriptor* file =
      zmcentry::MoveRequest::descriptor()->file();
  EXPECT_EQ(file->name(), "zor_ptz_driver_entry.proto");
  EXPECT_EQ(file->package(), "zmcentry");
  FileDescriptorProto proto;
  file->CopyTo(&proto);
  // An added or removed field, or a name of another length, shifts this size. A rename of equal
  // length does not, but the comparisons of names below catch it for messages and methods.
  EXPECT_EQ(proto.SerializeAsString().size(), 657U);
  EXPECT_FALSE(proto.has_options());

  std::vector<std::string> messages;
  for (const auto& message : proto.message_type()) {
    messages.push_back(message.name());
    // Fatal, since field(0) needs a field to exist. Number 1 with a varint type gives the tag (1
    // << 3) | 0 = 8, the first byte of the non-empty encodings below.
    ASSERT_EQ(message.field_size(), 1);
    EXPECT_EQ(message.field(0).number(), 1);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"ZmcNullRequest",
                                                "ZmcCommonReply", "MoveRequest",
                                                "SintRequest", "BoolRequest"}));
  ASSERT_EQ(proto.service_size(), 1);
  std::vector<std::string> paths;
  const auto* service = file->service(0);
  paths.reserve(service->method_count());
  for (int i = 0; i < service->method_count(); ++i) {
    // gRPC sends this path with each request, so a renamed package, service or method would no
    // longer reach the same handler.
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
  EXPECT_EQ(zmcentry::nega, 0);
  EXPECT_EQ(zmcentry::stop, 1);
  EXPECT_EQ(zmcentry::posi, 2);

  using zmcentry::BoolRequest;
  using zmcentry::MoveRequest;
  using zmcentry::SintRequest;
  using zmcentry::ZmcNullRequest;
  struct Encoding {
    std::string what;
    std::string bytes;
    std::string expected;
  };
  const auto move = [](int direction) {
    return Make<MoveRequest>([direction](MoveRequest& m) {
      m.set_direction(static_cast<zmcentry::Direction>(direction));
    });
  };
  const auto sint = [](int64_t multi) {
    return Make<SintRequest>([multi](SintRequest& m) { m.set_multi(multi); });
  };
  // A field at its default (nega, false) is not written, hence the empty strings. A negative enum
  // is sign-extended to 64 bits, so -1 takes ten varint bytes after the tag. Focus uses ZigZag, 2n
  // for n >= 0 and -2n - 1 below: 64 becomes 128, two bytes 0x80 0x01, while -64 becomes 127 and
  // fits in one, 0x7f.
  const std::vector<Encoding> encodings = {
      {"pan nega", move(zmcentry::nega).SerializeAsString(), ""},
      {"pan stop", move(zmcentry::stop).SerializeAsString(), Bytes({8, 1})},
      {"pan posi", move(zmcentry::posi).SerializeAsString(), Bytes({8, 2})},
      {"direction -1", move(-1).SerializeAsString(),
       Bytes({8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1})},
      {"light on", Make<BoolRequest>([](auto& m) {
                     m.set_state(true);
                   }).SerializeAsString(),
       Bytes({8, 1})},
      {"light off", BoolRequest().SerializeAsString(), ""},
      {"reset", Make<ZmcNullRequest>([](auto& m) {
                  m.set_dummy(true);
                }).SerializeAsString(),
       Bytes({8, 1})},
      {"focus 1", sint(1).SerializeAsString(), Bytes({8, 2})},
      {"focus -1", sint(-1).SerializeAsString(), Bytes({8, 1})},
      {"focus 64", sint(64).SerializeAsString(), Bytes({8, 0x80, 1})},
      {"focus -64", sint(-64).SerializeAsString(), Bytes({8, 0x7f})},
  };
  for (const Encoding& e : encodings) {
    EXPECT_EQ(e.bytes, e.expected) << e.what;
  }

  // The enum is open: a value the schema does not name survives a round trip.
  MoveRequest three;
  ASSERT_TRUE(three.ParseFromString(Bytes({8, 3})));
  EXPECT_EQ(three.direction(), 3);
  EXPECT_FALSE(zmcentry::Direction_IsValid(three.direction()));
  EXPECT_EQ(three.SerializeAsString(), Bytes({8, 3}));
  // Any non-zero varint is a true reply; an extra field is kept.
  zmcentry::ZmcCommonReply reply;
  // Tag 0x10 is field 2 as a varint, which the schema does not declare. The bool is stored as
  // true, so the 2 comes back out as 1, while the unknown field is written after it unchanged.
  ASSERT_TRUE(reply.ParseFromString(Bytes({8, 2, 0x10, 5})));
  EXPECT_TRUE(reply.state());
  EXPECT_EQ(reply.SerializeAsString(), Bytes({8, 1, 0x10, 5}));
}

}  // namespace
