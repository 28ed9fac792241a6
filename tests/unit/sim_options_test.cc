// ptzsim's command line and log lines.
#include "sim_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "argv.h"
#include "log_format.h"

namespace ptzsim {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Takes the words by value because it puts the program name in front of them. The result is empty
// when the command line is refused, and `error` then holds the reason, which is why the tests
// stream it into their assertions.
std::optional<SimOptions> Parse(std::vector<std::string> words,
                                std::string* error) {
  words.insert(words.begin(), "ptzsim");
  // Made after the insertion, so that the pointers and the count taken from `words.size()` below
  // both include the program name.
  std::vector<char*> argv = testing_support::ArgvOf(words);
  return ParseSimOptions(static_cast<int>(words.size()), argv.data(), error);
}

TEST(SimOptionsTest, ReadsEveryOption) {
  std::string error;
  // Both spellings of a value are covered: `--delay=250` in one word, `--delay zmcTilt=3000` in
  // two. In `zmcPan=14:driver busy: try later` only the first colon separates code from message;
  // the second belongs to the message.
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
  // Two `--fail` and one `--unimplemented` make three entries. `--no-reply` fills a set of its
  // own, and a delay is not a status, so neither counts here.
  ASSERT_EQ(status.size(), 3U);
  EXPECT_EQ(status.at(Method::kPan).error_code(),
            grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(status.at(Method::kPan).error_message(), "driver busy: try later");
  EXPECT_EQ(status.at(Method::kTilt).error_code(), grpc::StatusCode::UNKNOWN);
  // `zmcTilt=2` has no colon, so its message is empty rather than missing or made up.
  EXPECT_EQ(status.at(Method::kTilt).error_message(), "");
  EXPECT_EQ(status.at(Method::kReset).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(options->faults.no_reply, std::set<Method>{Method::kLight});
  // The pan has no delay of its own and gets the general 250 ms. The tilt's own 3000 ms replaces
  // the general delay; the two are not added to 3250.
  EXPECT_EQ(options->faults.DelayOf(Method::kPan),
            std::chrono::milliseconds(250));
  EXPECT_EQ(options->faults.DelayOf(Method::kTilt),
            std::chrono::milliseconds(3000));
}

TEST(SimOptionsTest, TheSharedNetworkIsForACommand) {
  std::string error;
  const auto options =
      Parse({"--shared-network", "--", "sh", "-c", "ptzctl -r"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->shared_network);
  // `ptzctl -r` is one word with a space in it. Parsing must hand it on unsplit for `sh -c`, hence
  // three words and not four.
  EXPECT_EQ(options->command.size(), 3U);
  const auto plain = Parse({"--", "true"}, &error);
  ASSERT_TRUE(plain) << error;
  EXPECT_FALSE(plain->shared_network);
}

// Help and version are successful parses that set a flag, not errors, and they need no other
// option beside them.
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
  // MatchesRegex must match the whole text, so this also pins the final newline. The `.*` leaves
  // room for a suffix after the three numbers.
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

TEST(SimOptionsTest, ACommandAfterTheOptionsAndALogFile) {
  struct Case {
    std::vector<std::string> words;
    std::string log_file;
    std::vector<std::string> command;
  };
  // In the last case `--log` takes the first `--` as its file name, the second `--` ends the
  // options, and the command is `true`. In the second case only the first `--` is consumed; the
  // later one reaches the command untouched.
  for (const Case& c : std::vector<Case>{
           {{"--json", "--", "sh", "-c", "ptzctl -p 1"},
            "",
            {"sh", "-c", "ptzctl -p 1"}},
           // The command's own options are its own.
           {{"--", "ptzctl", "--json", "--", "-p", "1"},
            "",
            {"ptzctl", "--json", "--", "-p", "1"}},
           {{"--log", "sim.log"}, "sim.log", {}},
           // "--" as an option's value ends nothing.
           {{"--log", "--", "--", "true"}, "--", {"true"}},
       }) {
    std::string error;
    const auto options = Parse(c.words, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->log_file, c.log_file);
    EXPECT_EQ(options->command, c.command);
  }
}

TEST(SimOptionsTest, RefusesBadInputWithAReason) {
  struct Case {
    std::vector<std::string> words;
    const char* reason;
  };
  // Code 0 is gRPC's OK and so no fault, which is why the range starts at 1. With `--log=--` the
  // dashes are the value, so nothing has ended the options and `true` is a stray word. In a clash
  // the two options are named in the order given. A general delay and one for a method may stand
  // together, as in ReadsEveryOption; only a repeat of the same kind is refused.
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
           {{"--"}, "no command after \"--\""},
           {{"--json", "ptzctl"}, "a command goes after \"--\""},
           {{"--log=--", "true"}, "a command goes after \"--\""},
           {{"--log", ""}, "--log needs a file name"},
           {{"--shared-network"}, "--shared-network is for a command"},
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
    std::string error;
    // The first word labels a failing case, so each case in the table needs at least one word.
    EXPECT_FALSE(Parse(c.words, &error)) << c.words[0];
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.words[0];
  }
}

TEST(LogFormatTest, OneLinePerCallInTextAndJson) {
  // 1,765,800,000,123 ms after the epoch is noon UTC on 15 December 2025 plus 123 ms; the
  // milliseconds must survive into both forms.
  CallRecord call;
  call.time = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1'765'800'000'123));
  call.method = Method::kPan;
  // The protobuf bytes of the value below: tag 08 for field 1 as a varint, then five continuation
  // bytes that carry 35 zero bits, then 0x20, so 32 << 35 = 2^40. The value is too big for 32
  // bits, so a narrowing anywhere on the way to the log would show.
  call.request = std::string("\x08\x80\x80\x80\x80\x80\x20", 7);
  call.value = int64_t{1} << 40;
  call.peer = "ipv4:127.0.0.1:4000";
  call.state = false;
  // -12.25 is exact in binary and lies halfway between two tenths. The text rounds it away from
  // zero to -12.3, where a plain `%.1f` would give -12.2 under the default rounding; JSON keeps
  // -12.25.
  call.unit.axes[SimulatedUnit::kTilt] = {SimulatedUnit::Motion::kNegative,
                                          -12.25};
  call.unit.light = true;

  EXPECT_EQ(FormatCall(call, false),
            "2025-12-15T12:00:00.123Z zmcPan 1099511627776 (no such "
            "direction) -> state false (not carried out) | pan 0.0 stop, "
            "tilt -12.3 nega, zoom 0.0 stop, focus 0, light on");
  // The same record goes on as a failed, unanswered call. JSON then has `client_gone` as null,
  // since no reason was set: no reply does not by itself mean that the client left.
  call.code = grpc::StatusCode::UNAVAILABLE;
  call.message = "say \"no\"\n";
  call.replied = false;
  EXPECT_EQ(FormatCall(call, true),
            "{\"time\":\"2025-12-15T12:00:00.123Z\",\"method\":\"zmcPan\","
            "\"request\":\"08808080808020\",\"value\":1099511627776,"
            "\"peer\":\"ipv4:127.0.0.1:4000\",\"code\":14,\"message\":"
            "\"say \\\"no\\\"\\n\",\"replied\":false,\"client_gone\":null,"
            "\"state\":false,\"unit\":{\"pan\":{\"motion\":\"stop\","
            "\"position\":0.0},\"tilt\":{\"motion\":\"nega\",\"position\":"
            "-12.25},\"zoom\":{\"motion\":\"stop\",\"position\":0.0},"
            "\"focus\":0,\"light\":true}}");
}

TEST(LogFormatTest, MessagesStayOnOneLineAndJsonStaysUtf8) {
  CallRecord call;
  call.method = Method::kLight;
  call.value = 1;
  call.code = grpc::StatusCode::INTERNAL;
  // The newline would otherwise start what reads as a second log line, and ESC and U+009B (c2 9b)
  // can steer a terminal. The é must come through as it is.
  call.message = "caf\xc3\xa9 line1\nfake: \x1b[2J\xc2\x9b";
  EXPECT_THAT(FormatCall(call, false),
              HasSubstr("status 13 \"caf\xc3\xa9 line1\\nfake: \\x1b[2J"
                        "\\xc2\\x9b\""));
  EXPECT_EQ(FormatCall(call, false).find('\n'), std::string::npos);
  EXPECT_THAT(FormatCall(call, true),
              HasSubstr(R"("message":"café line1\nfake: \u001b[2J)"
                        "\xc2\x9b\""));
}

// What a message's bytes become in a JSON line, read back by a JSON parser:
// control characters escaped and read back as they were, UTF-8 of every
// length kept, and each byte that is not part of a UTF-8 character U+FFFD.
TEST(LogFormatTest, JsonKeepsEveryCharacterAndRepairsTheRest) {
  const std::string kReplacement = "\xef\xbf\xbd";
  std::vector<std::pair<std::string, std::string>> cases;
  cases.reserve(0x30);
  // The strings are built with a length because byte 0 as a C string would be empty.
  for (int byte = 0; byte < 0x20; ++byte) {
    cases.emplace_back(std::string(1, static_cast<char>(byte)),
                       std::string(1, static_cast<char>(byte)));
  }
  // Kept characters of one to four bytes, DEL and a C1 control among them, and the quote and
  // backslash that JSON has to escape.
  for (const char* kept : {"\x7f", "a", "\xc3\xa9", "\xc2\x9b", "\xe2\x86\x92",
                           "\xf0\x9f\x98\x80", "\"\\/"}) {
    cases.emplace_back(kept, kept);
  }
  cases.emplace_back("\x80", kReplacement);  // a lone continuation
  cases.emplace_back("\xff", kReplacement);  // never in UTF-8
  cases.emplace_back("\xc3", kReplacement);  // cut short
  // Repair goes byte by byte, not sequence by sequence: c0 can start no character and af is then a
  // lone continuation, so two bytes give two replacements. The surrogate below gives three in the
  // same way.
  cases.emplace_back("\xc0\xaf", kReplacement + kReplacement);  // overlong
  cases.emplace_back("\xed\xa0\x80",                            // a surrogate
                     kReplacement + kReplacement + kReplacement);
  for (const auto& [message, read_back] : cases) {
    CallRecord call;
    call.message = message;
    call.code = grpc::StatusCode::INTERNAL;
    const std::string line = FormatCall(call, true);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // With exceptions off, a bad line yields a discarded value, so the assertion can print the
    // line.
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << line;
    EXPECT_EQ(parsed["message"], read_back) << line;
  }
}

// Every byte at once, in both forms of the log.
TEST(LogFormatTest, AnyMessageIsOneValidLine) {
  CallRecord call;
  call.code = grpc::StatusCode::INTERNAL;
  // The counter is an int because an 8-bit one could never reach 0x100. In ascending order no lead
  // byte is followed by a continuation byte, so no byte above 0x7f forms a character.
  for (int byte = 0; byte < 0x100; ++byte) {
    call.message += static_cast<char>(byte);
  }
  const auto parsed = nlohmann::json::parse(FormatCall(call, true));
  EXPECT_EQ(parsed["code"], 13);
  const std::string text = FormatCall(call, false);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 to 0x9f also occur inside valid UTF-8, such as the arrow e2 86 92. This check
    // holds only because the message has no such character.
    EXPECT_FALSE(byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f))
        << "raw byte " << static_cast<int>(byte) << " at " << i;
  }
}

TEST(LogFormatTest, AnAnswerWhoseClientHadGone) {
  CallRecord call;
  call.method = Method::kZoom;
  call.value = 2;
  call.state = true;
  // The call was carried out, with state true, and only its answer was lost. The text gives the
  // reason in place of a status, and JSON has it as a string instead of null.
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
  EXPECT_EQ(FormatListening(addresses, 5000, false),
            "ptzsim listening at 127.0.0.1:5000 and [::1]:5000");
  EXPECT_EQ(FormatListening(addresses, 5000, true),
            R"({"listening":["127.0.0.1:5000","[::1]:5000"],"port":5000})");
}

TEST(LogFormatTest, SummaryCountsEachMethodAndNamesTheAxesLeftMoving) {
  Tally tally;
  // The counts are in the order pan, tilt, zoom, focus, light, reset, and their sum, 7, is the
  // total in both forms.
  tally.requests = {2, 0, 1, 0, 3, 1};
  tally.not_delivered = 1;
  SimulatedUnit::State unit{};
  EXPECT_EQ(FormatSummary(tally, {}, unit, false),
            "summary: 7 requests (1 not delivered): zmcPan 2, zmcTilt 0, "
            "zmcZoom 1, zmcFocus 0, zmcLight 3, zmcReset 1; left moving: none");
  EXPECT_EQ(FormatSummary(tally, {}, unit, true),
            "{\"summary\":{\"zmcPan\":2,\"zmcTilt\":0,\"zmcZoom\":1,"
            "\"zmcFocus\":0,\"zmcLight\":3,\"zmcReset\":1,\"total\":7,"
            "\"not_delivered\":1,\"overlaps\":[],\"left_moving\":{}}}");
  // Held at its limit, the pan's motion is still on.
  unit.axes[SimulatedUnit::kPan] = {SimulatedUnit::Motion::kPositive, 170.0};
  unit.axes[SimulatedUnit::kZoom] = {SimulatedUnit::Motion::kNegative, 40.0};
  EXPECT_THAT(FormatSummary(tally, {}, unit, false),
              EndsWith("; left moving: pan posi, zoom nega"));
  EXPECT_THAT(FormatSummary(tally, {}, unit, true),
              EndsWith(R"("left_moving":{"pan":"posi","zoom":"nega"}}})"));
  // A total of one takes the singular "request". The undelivered count is still 1 from above.
  tally.requests = {0, 0, 1, 0, 0, 0};
  EXPECT_THAT(FormatSummary(tally, {}, unit, false),
              StartsWith("summary: 1 request (1 not delivered): "));
}

// Overlaps come before what was left moving, which still ends the line;
// past three, the rest are counted.
TEST(LogFormatTest, TheSummaryNamesOverlapsWhenThereWereAny) {
  Tally tally;
  tally.requests = {4, 0, 0, 0, 0, 0};
  const SimulatedUnit::State unit{};
  // In order: the axis, what cut the move, the client and peer that sent it, then the client and
  // peer whose move it was.
  const Overlap stop{
      SimulatedUnit::kPan,   Overlap::kStop, 2, "ipv4:127.0.0.1:40002", 1,
      "ipv4:127.0.0.1:40001"};
  EXPECT_THAT(FormatSummary(tally, {stop}, unit, false),
              EndsWith("zmcReset 0; overlaps: 1 (pan: a stop from client 2 "
                       "ended client 1's move); left moving: none"));
  // The summary's JSON leaves the peers out and names clients by number; FormatOverlap gives the
  // peers.
  EXPECT_THAT(
      FormatSummary(tally, {stop}, unit, true),
      HasSubstr(R"("overlaps":[{"axis":"pan","request":"stop","client":2,)"
                R"("moved_by_client":1}],"left_moving":{})"));
  const Overlap move{SimulatedUnit::kTilt, Overlap::kMove, 1, "a", 3, "b"};
  const Overlap reset{SimulatedUnit::kZoom, Overlap::kReset, 3, "b", 1, "a"};
  // The leading 5 counts all overlaps, the three named ones included. A move "took over" the
  // other's, while a stop or a reset "ended" it.
  EXPECT_EQ(OverlapsText({stop, move, reset, stop, stop}),
            "5 (pan: a stop from client 2 ended client 1's move, tilt: a move "
            "from client 1 took over client 3's move, zoom: a reset from "
            "client 3 ended client 1's move, 2 more)");
}

TEST(LogFormatTest, AnOverlapIsALineOfItsOwnAfterItsCall) {
  CallRecord call;
  call.time = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1700000000123));
  const Overlap move{SimulatedUnit::kPan, Overlap::kMove, 2, "ipv6:[::1]:2", 1,
                     "ipv4:127.0.0.1:1"};
  // The time comes from the call, and the axis, clients and peers from the overlap, so the call
  // needs no method or value here.
  EXPECT_EQ(FormatOverlap(call, move, false),
            "2023-11-14T22:13:20.123Z overlap: pan: a move from client 2 took "
            "over client 1's move (ipv6:[::1]:2 cut ipv4:127.0.0.1:1)");
  EXPECT_EQ(FormatOverlap(call, move, true),
            R"({"time":"2023-11-14T22:13:20.123Z","overlap":{"axis":"pan",)"
            R"("request":"move","client":2,"peer":"ipv6:[::1]:2",)"
            R"("moved_by_client":1,"moved_by_peer":"ipv4:127.0.0.1:1"}})");
}

}  // namespace
}  // namespace ptzsim
