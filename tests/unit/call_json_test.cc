// --json: each call of a run as one object, and the run's end.
#include "call_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_run.h"

namespace ptzctl {
namespace {

using fake_run::FakeClient;
using fake_run::kNega;
using fake_run::kPosi;
using fake_run::kStop;
using fake_run::Outcome;
using fake_run::RunSession;
using fake_run::RunWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Every line of standard output, parsed.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> objects;
  std::istringstream lines(out);
  // Each line has to be a complete JSON value by itself, so a plain-text line mixed into the
  // output, or an empty one, fails the test.
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(nlohmann::json::parse(line));  // throws if it is not
  }
  return objects;
}

TEST(JsonTest, EachCallIsOneObjectThenTheAxesLeftMoving) {
  FakeClient client;
  // Outcomes are used up in call order: the pan succeeds, the light fails with the code and
  // message below, and the closing pan succeeds.
  client.outcomes = {true, false, true};
  client.failure_code = 9;
  // The quotes and the newline must survive escaping and parsing unchanged. The byte \xff is not
  // valid UTF-8, which JSON text requires, so it is expected back as the replacement character
  // U+FFFD, bytes ef bf bd.
  client.failure_message = "light \"broken\"\n\xff";
  const Outcome run =
      RunWith({"--json", "-p", "1", "-l", "1", "-p", "0"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  EXPECT_THAT(run.out, Not(HasSubstr("9: light")));  // no failure line
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 4U) << run.out;
  EXPECT_EQ(objects[0]["method"], "zmcPan");
  EXPECT_EQ(objects[0]["value"], kPosi);
  EXPECT_EQ(objects[0]["code"], 0);
  EXPECT_EQ(objects[0]["state"], true);
  EXPECT_GE(objects[0]["seconds"].get<double>(), 0.0);
  // Outside a session there is no script line to name, so the key is absent rather than null.
  EXPECT_FALSE(objects[0].contains("line"));
  EXPECT_EQ(objects[1]["method"], "zmcLight");
  EXPECT_EQ(objects[1]["value"], 1);
  EXPECT_EQ(objects[1]["code"], 9);
  EXPECT_EQ(objects[1]["message"], "light \"broken\"\n\xef\xbf\xbd");
  // The key stays present with null for a failed call, which keeps it apart from a reply whose
  // state is false.
  EXPECT_TRUE(objects[1]["state"].is_null());
  EXPECT_EQ(objects[2]["value"], kStop);
  // The last pan was a stop that succeeded, so no axis is left moving; the list is still written,
  // but empty.
  EXPECT_EQ(objects[3], nlohmann::json::parse(R"({"maybe_moving": []})"));
}

// The objects of a run without the times they give, which vary.
std::vector<nlohmann::json> Untimed(const std::string& out) {
  std::vector<nlohmann::json> objects = JsonLines(out);
  for (nlohmann::json& object : objects) {
    object.erase("seconds");
    if (object.contains("driver_wait") && object["driver_wait"].is_object()) {
      object["driver_wait"].erase("seconds");
    }
  }
  return objects;
}

// A program that sends a line and reads until that line's answer must get
// one for every line but blank ones and comments: after the line's calls,
// also for a rejected line and for a line that makes no call.
TEST(JsonTest, ASessionAnswersEachLineAfterItsCalls) {
  FakeClient client;
  // The events: tilt, wait, tilt, tilt, the driver's wait, the light.
  client.outcomes = {true, true, true, true, true, false};
  client.failure_code = 9;
  client.failure_message = "lamp out";
  const Outcome run = RunSession({"--json", "-"},
                                 {{"# aim"},
                                  {"-t -1"},
                                  {"-P 0"},
                                  {""},
                                  {"-w 0.1"},
                                  {"-t 1 -t 0"},
                                  {"-W 1"},
                                  {"-l 1"}},
                                 client);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "ptzctl: line 3: invalid option -- 'P'\n");
  const auto call = [](const char* method, int value, const char* direction,
                       int line) {
    nlohmann::json object = {{"method", method},
                             {"value", value},
                             {"code", 0},
                             {"message", ""},
                             {"state", true}};
    if (direction != nullptr) object["direction"] = direction;
    object["line"] = line;
    return object;
  };
  nlohmann::json failed_light = call("zmcLight", 1, nullptr, 8);
  failed_light["code"] = 9;
  failed_light["message"] = "lamp out";
  failed_light["state"] = nullptr;
  EXPECT_EQ(
      Untimed(run.out),
      (std::vector<nlohmann::json>{
          call("zmcTilt", kNega, "nega", 2),
          {{"line", 2}, {"status", 0}},
          {{"line", 3}, {"status", 1}, {"error", "invalid option -- 'P'"}},
          {{"line", 5}, {"status", 0}},
          call("zmcTilt", kPosi, "posi", 6),
          call("zmcTilt", kStop, "stop", 6),
          {{"line", 6}, {"status", 0}},
          {{"line", 7},
           {"status", 0},
           {"driver_wait", {{"limit", 1.0}, {"outcome", "connected"}}}},
          failed_light,
          {{"line", 8}, {"status", 2}},
          {{"maybe_moving", nlohmann::json::array()}},
      }))
      << run.out;
}

// A -W that found no driver fails its line as a failed call does; a line
// rejected whole answers with the error that standard error shows, escaped.
TEST(JsonTest, ALineAnswersHowItsWaitForTheDriverAndItsWordsFared) {
  FakeClient client;
  client.driver_found = false;
  const Outcome run = RunSession(
      {"--json", "-"}, {{"-W 0.5"}, {"-t 1 -\x1b"}, {"-p 1", 0, true}}, client);
  const std::vector<nlohmann::json> objects = Untimed(run.out);
  ASSERT_EQ(objects.size(), 5U) << run.out;
  EXPECT_EQ(objects[0]["driver_wait"], 0.5);
  EXPECT_EQ(objects[0]["line"], 1);
  EXPECT_EQ(objects[1],
            nlohmann::json::parse(R"({"line": 1, "status": 2, "driver_wait":
                {"limit": 0.5, "outcome": "no_driver"}})"));
  EXPECT_EQ(objects[2], nlohmann::json::parse(
                            R"({"line": 2, "status": 1,
                    "error": "invalid option -- '\\x1b'"})"));
  EXPECT_EQ(objects[3], nlohmann::json::parse(
                            R"({"line": 3, "status": 1,
                    "error": "no end of line; not carried out"})"));
  EXPECT_TRUE(objects[4].contains("maybe_moving"));
}

// The objects of the stops that the run sends of its own accord name why,
// and no line: they come whenever they fall due.
TEST(JsonTest, AStopOfTheRunsOwnNamesItsReasonAndNoLine) {
  const CallRequest hold_stop{"zmcPan", kStop, "stop", true, StopReason::kHold};
  const nlohmann::json object = nlohmann::json::parse(CallJson(
      hold_stop, true, 0, "", std::chrono::milliseconds(2), /*line=*/4));
  EXPECT_EQ(object["reason"], "hold");
  EXPECT_EQ(object["direction"], "stop");
  EXPECT_FALSE(object.contains("line"));
  const nlohmann::json light = nlohmann::json::parse(
      CallJson({"zmcLight", 1, "on"}, true, 0, "", {}, 2));
  EXPECT_FALSE(light.contains("direction")) << "the light has no direction";
  EXPECT_FALSE(light.contains("reason"));
  EXPECT_EQ(light["line"], 2);
}

TEST(JsonTest, AnInterruptedRunReportsItsStopsThenTheEnd) {
  FakeClient client;
  client.signal_during[0] = {SIGINT};
  const Outcome run = RunWith({"--json", "-p", "1", "-w", "5"}, client);
  EXPECT_EQ(run.status, kExitSignalBase + SIGINT);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3U) << run.out;
  EXPECT_EQ(objects[1]["value"], kStop);
  EXPECT_EQ(objects[1]["reason"], "signal");
  EXPECT_EQ(objects[2]["maybe_moving"], nlohmann::json::array());
}

TEST(JsonTest, ADriverThatNeverCameIsReportedInJson) {
  FakeClient client;
  client.driver_found = false;
  const Outcome run = RunWith({"--json", "-W", "1"}, client);
  EXPECT_EQ(run.status, kExitCallFailed);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 2U) << run.out;
  // No call was asked for: this object reports the wait itself, with gRPC's UNAVAILABLE code and
  // the limit in seconds as a number.
  EXPECT_EQ(objects[0]["code"], 14);
  EXPECT_EQ(objects[0]["driver_wait"], 1.0);
}

}  // namespace
}  // namespace ptzctl
