// The bytes of every request and reply, as the driver service expects them.
// Built twice: against the programs' lite bindings and against the full
// runtime's, so that both must give exactly these bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "zor_ptz_driver_entry.pb.h"

namespace {

using zmcentry::BoolRequest;
using zmcentry::MoveRequest;
using zmcentry::SintRequest;
using zmcentry::ZmcCommonReply;
using zmcentry::ZmcNullRequest;

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The bytes of an `M` with its one field set to `value` by `set`.
template <typename M, typename Value>
std::string Serialised(void (M::*set)(Value), Value value) {
  M message;
  (message.*set)(value);
  return message.SerializeAsString();
}

std::string Move(int direction) {
  return Serialised(&MoveRequest::set_direction,
                    static_cast<zmcentry::Direction>(direction));
}
std::string Focus(int64_t multi) {
  return Serialised(&SintRequest::set_multi, multi);
}
std::string Light(bool on) { return Serialised(&BoolRequest::set_state, on); }
std::string Reset() { return Serialised(&ZmcNullRequest::set_dummy, true); }
std::string Reply(bool state) {
  return Serialised(&ZmcCommonReply::set_state, state);
}

TEST(EncodingsTest, EveryMessageSerialisesToTheDriversBytes) {
  struct Encoding {
    const char* what;
    std::string bytes;
    std::string expected;
  };
  const std::vector<Encoding> encodings = {
      {"move nega", Move(zmcentry::nega), ""},
      {"move stop", Move(zmcentry::stop), Bytes({8, 1})},
      {"move posi", Move(zmcentry::posi), Bytes({8, 2})},
      {"move -1", Move(-1),
       Bytes({8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1})},
      {"move 300", Move(300), Bytes({8, 0xac, 2})},
      {"light on", Light(true), Bytes({8, 1})},
      {"light off", Light(false), ""},
      {"reset", Reset(), Bytes({8, 1})},
      {"empty reset", ZmcNullRequest().SerializeAsString(), ""},
      {"focus 1", Focus(1), Bytes({8, 2})},
      {"focus -1", Focus(-1), Bytes({8, 1})},
      {"focus 64", Focus(64), Bytes({8, 0x80, 1})},
      {"focus -64", Focus(-64), Bytes({8, 0x7f})},
      {"focus max", Focus(INT64_MAX),
       Bytes({8, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1})},
      {"reply true", Reply(true), Bytes({8, 1})},
      {"reply false", Reply(false), ""},
  };
  for (const Encoding& e : encodings) {
    EXPECT_EQ(e.bytes, e.expected) << e.what;
  }
}

TEST(EncodingsTest, ParsingKeepsWhatTheSchemaDoesNotName) {
  // The enum is open: a value the schema does not name survives a round trip.
  MoveRequest three;
  ASSERT_TRUE(three.ParseFromString(Bytes({8, 3})));
  EXPECT_EQ(three.direction(), 3);
  EXPECT_FALSE(zmcentry::Direction_IsValid(three.direction()));
  EXPECT_EQ(three.SerializeAsString(), Bytes({8, 3}));
  EXPECT_EQ(zmcentry::Direction_Name(zmcentry::posi), "posi");

  // Any non-zero varint is a true reply; an extra field is kept.
  ZmcCommonReply reply;
  ASSERT_TRUE(reply.ParseFromString(Bytes({8, 2, 0x10, 5})));
  EXPECT_TRUE(reply.state());
  EXPECT_EQ(reply.SerializeAsString(), Bytes({8, 1, 0x10, 5}));
  // Bytes that are not a message are refused.
  EXPECT_FALSE(reply.ParseFromString(Bytes({8})));
  EXPECT_FALSE(reply.ParseFromString(Bytes({0x0c})));
}

}  // namespace
