// ptzsim's command line and log lines.
#include "sim_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argv.h"
#include "log_format.h"

namespace ptzsim {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The program name goes in before ArgvOf takes pointers, because an insertion afterwards could
// move the strings and leave argv dangling. The by-value words live until the parser returns, and
// their count leaves out the closing null pointer.
std::optional<SimOptions> Parse(std::vector<std::string> words,
                                std::string* error) {
  words.insert(words.begin(), "ptzsim");
  std::vector<char*> argv = testing_support::ArgvOf(words);
  return ParseSimOptions(static_cast<int>(words.size()), argv.data(), error);
}

TEST(SimOptionsTest, ReadsEveryOption) {
  std::string error;
  const auto options =
      Parse({"--listen", "127.0.0.1:5000", "--json", "--fail",
             "zmcPan=14:driver busy: try later", "--fail", "zmcTilt=2",
             "--unimplemented", "zmcReset", "--no-reply", "zmcLight",
             "--delay=250", "--delay", "zmcTilt=3000"},
            &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->listen, "127.0.0.1:5000");
  EXPECT_TRUE(options->json);
  EXPECT_FALSE(options->help);
  const auto& status = options->faults.status;
  // The two --fail options and --unimplemented share one map; --no-reply has its own set, so
  // zmcLight is not counted.
  ASSERT_EQ(status.size(), 3U);
  EXPECT_EQ(status.at(Method::kPan).error_code(),
            grpc::StatusCode::UNAVAILABLE);
  // Only the first colon separates: 14 is the code and the rest, second colon included, is the
  // message. With no colon, as for zmcTilt=2, the message is empty.
  EXPECT_EQ(status.at(Method::kPan).error_message(), "driver busy: try later");
  EXPECT_EQ(status.at(Method::kTilt).error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(status.at(Method::kTilt).error_message(), "");
  EXPECT_EQ(status.at(Method::kReset).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(options->faults.no_reply, std::set<Method>{Method::kLight});
  // Pan has no delay of its own and takes the general 250 ms; tilt's own 3000 ms replaces it
  // rather than adding to it.
  EXPECT_EQ(options->faults.DelayOf(Method::kPan),
            std::chrono::milliseconds(250));
  EXPECT_EQ(options->faults.DelayOf(Method::kTilt),
            std::chrono::milliseconds(3000));
}

TEST(SimOptionsTest, HelpAndVersion) {
  for (const char* word : {"-h", "--help"}) {
    std::string error;
    const auto options = Parse({word}, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->help);
  }
  std::string error;
  const auto options = Parse({"--version"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->version);
  // MatchesRegex has to match the whole string, so the text must end in a newline, with extra text
  // allowed between the third number and it.
  EXPECT_THAT(kVersionText,
              ::testing::MatchesRegex("ptzsim [0-9]+\\.[0-9]+\\.[0-9]+.*\n"));
}

TEST(SimOptionsTest, DefaultsToTheDriverAddress) {
  std::string error;
  const auto options = Parse({}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->listen, "localhost:48057");
  EXPECT_FALSE(options->json);
  EXPECT_TRUE(options->faults.status.empty());
}

TEST(SimOptionsTest, RefusesBadInputWithAReason) {
  struct Case {
    std::vector<std::string> words;
    const char* reason;
  };
  // Codes 0 and 17 sit just outside the accepted 1 to 16; 0 is gRPC's OK and so no failure. The
  // control-byte rows hold a real ESC or newline in the input, while their raw strings expect a
  // visible backslash sequence.
  for (const Case& c : std::vector<Case>{
           {{"--bogus"}, "unknown option \"--bogus\""},
           {{"-x"}, "unknown option \"-x\""},
           {{"--fail", "zmcPan"}, "METHOD=CODE[:MESSAGE]"},
           {{"--fail", "zmcPan=0:fine"}, "from 1 to 16"},
           {{"--fail", "zmcPan=17"}, "from 1 to 16"},
           {{"--fail", "zmcPan=x:y"}, "from 1 to 16"},
           {{"--fail", "pan=14"}, "unknown method \"pan\""},
           {{"--unimplemented", "zmcFly"}, "unknown method \"zmcFly\""},
           {{"--no-reply", ""}, "unknown method \"\""},
           {{"--delay", "-5"}, "--delay wants"},
           {{"--delay", "1s"}, "--delay wants"},
           {{"--delay", "zmcPan="}, "--delay wants"},
           {{"--delay", "zmcPen=5"}, "unknown method \"zmcPen\""},
           {{"--delay"}, "\"--delay\" needs a value"},
           {{"stray"}, "unexpected argument \"stray\""},
           // The real cause, and no raw control bytes.
           {{"--help=x"}, "--help takes no value"},
           {{"--json=yes"}, "--json takes no value"},
           {{"--\x1b[2J"}, R"(unknown option "--\x1b[2J")"},
           {{"--fail", "zmc\nPan=3"}, R"(unknown method "zmc\nPan")"},
           // Two faults for one method.
           {{"--fail", "zmcPan=3", "--fail", "zmcPan=4"},
            "two faults for zmcPan: --fail and --fail"},
           {{"--fail", "zmcTilt=3", "--unimplemented", "zmcTilt"},
            "two faults for zmcTilt: --fail and --unimplemented"},
           {{"--no-reply", "zmcZoom", "--fail", "zmcZoom=3"},
            "two faults for zmcZoom: --no-reply and --fail"},
           {{"--delay", "5", "--delay", "6"}, "given twice"},
           {{"--delay", "zmcPan=5", "--delay", "zmcPan=6"},
            "--delay for zmcPan is given twice"},
       }) {
    // Fresh for each case, so that a reason left by an earlier one cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(Parse(c.words, &error)) << c.words[0];
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.words[0];
  }
}

TEST(LogFormatTest, OneLinePerCallInTextAndJson) {
  CallRecord call;
  call.time = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1'765'800'000'123));
  call.method = Method::kPan;
  // Tag 8, then the varint of 2^40: five 0x80 bytes carry 35 zero bits, and 0x20 sets bit 5 above
  // them, 35 + 5 = 40. It agrees with value, which is set separately, and appears in JSON as hex.
  call.request = std::string("\x08\x80\x80\x80\x80\x80\x20", 7);
  call.value = int64_t{1} << 40;
  call.peer = "ipv4:127.0.0.1:4000";
  call.state = false;
  // -12.25 is exact in binary, so it pins the rounding: one decimal gives -12.3, half away from
  // zero, where half to even would give -12.2. JSON prints three decimals and keeps it whole.
  call.unit.axes[SimulatedUnit::kTilt] = {SimulatedUnit::Motion::kNegative,
                                          -12.25};
  call.unit.light = true;

  EXPECT_EQ(FormatCall(call, false),
            "2025-12-15T12:00:00.123Z zmcPan 1099511627776 (no such "
            "direction) -> state false (not carried out) | pan 0.0 stop, "
            "tilt -12.3 nega, zoom 0.0 stop, focus 0, light on");
  // The same record turned into a failure. The quotes and the newline must come out escaped, and
  // client_gone, not set here, is null rather than an empty string.
  call.code = grpc::StatusCode::UNAVAILABLE;
  call.message = "say \"no\"\n";
  call.replied = false;
  EXPECT_EQ(FormatCall(call, true),
            "{\"time\":\"2025-12-15T12:00:00.123Z\",\"method\":\"zmcPan\","
            "\"request\":\"08808080808020\",\"value\":1099511627776,"
            "\"peer\":\"ipv4:127.0.0.1:4000\",\"code\":14,\"message\":"
            "\"say \\\"no\\\"\\u000a\",\"replied\":false,\"client_gone\":null,"
            "\"state\":false,\"unit\":{\"pan\":{\"motion\":\"stop\","
            "\"position\":0.000},\"tilt\":{\"motion\":\"nega\",\"position\":"
            "-12.250},\"zoom\":{\"motion\":\"stop\",\"position\":0.000},"
            "\"focus\":0,\"light\":true}}");
}

TEST(LogFormatTest, MessagesStayOnOneLineAndJsonStaysUtf8) {
  CallRecord call;
  call.method = Method::kLight;
  call.value = 1;
  call.code = grpc::StatusCode::INTERNAL;
  // The two-byte c3 a9 is valid and passes through. Then ff is one bad byte, c0 af two and ed a0
  // 80 three, which makes the six replacement characters expected in JSON.
  call.message = "caf\xc3\xa9 line1\nfake: \x1b[2J\xff\xc0\xaf\xed\xa0\x80";
  EXPECT_THAT(FormatCall(call, false),
              HasSubstr("status 13 \"caf\xc3\xa9 line1\\nfake: \\x1b[2J"));
  EXPECT_EQ(FormatCall(call, false).find('\n'), std::string::npos);
  // Not UTF-8 (a stray byte, an overlong form, a surrogate): U+FFFD each.
  EXPECT_THAT(FormatCall(call, true),
              HasSubstr("\"message\":\"caf\xc3\xa9 line1\\u000afake: \\u001b[2J"
                        R"(\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd")"));
}

TEST(LogFormatTest, AnAnswerWhoseClientHadGone) {
  CallRecord call;
  call.method = Method::kZoom;
  call.value = 2;
  call.state = true;
  // State stays true in the line although no reply arrived; client_gone supplies the reason after
  // "not delivered".
  call.replied = false;
  call.client_gone = "deadline exceeded";
  EXPECT_THAT(FormatCall(call, false),
              HasSubstr("zmcZoom posi -> state true, not delivered: deadline "
                        "exceeded |"));
  EXPECT_THAT(
      FormatCall(call, true),
      HasSubstr(R"("replied":false,"client_gone":"deadline exceeded")"));
}

TEST(LogFormatTest, TheListeningLineNamesEveryAddress) {
  const std::vector<std::string> addresses = {"127.0.0.1:5000", "[::1]:5000"};
  // Text joins the addresses with "and"; the port appears as a field of its own only in JSON.
  EXPECT_EQ(FormatListening(addresses, 5000, false),
            "ptzsim listening at 127.0.0.1:5000 and [::1]:5000");
  EXPECT_EQ(FormatListening(addresses, 5000, true),
            R"({"listening":["127.0.0.1:5000","[::1]:5000"],"port":5000})");
}

TEST(LogFormatTest, SummaryCountsEachMethodAndNamesTheAxesLeftMoving) {
  Tally tally;
  // Counts stand in the order pan, tilt, zoom, focus, light, reset and sum to 7. The undelivered
  // one is part of that total, not added to it.
  tally.requests = {2, 0, 1, 0, 3, 1};
  tally.not_delivered = 1;
  // Value-initialised, so each axis starts at rest and the summary says none.
  SimulatedUnit::State unit{};
  EXPECT_EQ(FormatSummary(tally, unit, false),
            "summary: 7 requests (1 not delivered): zmcPan 2, zmcTilt 0, "
            "zmcZoom 1, zmcFocus 0, zmcLight 3, zmcReset 1; left moving: none");
  EXPECT_EQ(FormatSummary(tally, unit, true),
            "{\"summary\":{\"zmcPan\":2,\"zmcTilt\":0,\"zmcZoom\":1,"
            "\"zmcFocus\":0,\"zmcLight\":3,\"zmcReset\":1,\"total\":7,"
            "\"not_delivered\":1,\"left_moving\":{}}}");
  // Held at its limit, the pan's motion is still on.
  unit.axes[SimulatedUnit::kPan] = {SimulatedUnit::Motion::kPositive, 170.0};
  // Tilt, between these two, is stopped and must be skipped without leaving a stray comma.
  unit.axes[SimulatedUnit::kZoom] = {SimulatedUnit::Motion::kNegative, 40.0};
  EXPECT_THAT(FormatSummary(tally, unit, false),
              EndsWith("; left moving: pan posi, zoom nega"));
  EXPECT_THAT(FormatSummary(tally, unit, true),
              EndsWith(R"("left_moving":{"pan":"posi","zoom":"nega"}}})"));
  // A total of one takes the singular "request"; not_delivered is still 1 from above.
  tally.requests = {0, 0, 1, 0, 0, 0};
  EXPECT_THAT(FormatSummary(tally, unit, false),
              StartsWith("summary: 1 request (1 not delivered): "));
}

}  // namespace
}  // namespace ptzsim
