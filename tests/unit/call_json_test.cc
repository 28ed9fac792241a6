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

TEST(JsonTest, ASessionNamesTheLineOfEachCall) {
  FakeClient client;
  const Outcome run =
      RunSession({"--json", "-"}, {{"# aim"}, {"-t -1"}, {"-r"}}, client);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3U) << run.out;
  EXPECT_EQ(objects[0]["line"], 2);
  EXPECT_EQ(objects[1]["method"], "zmcReset");
  EXPECT_EQ(objects[1]["line"], 3);
  // Nothing stops the tilt after "-t -1", and the reset does not take it off the list.
  EXPECT_EQ(objects[2]["maybe_moving"], nlohmann::json::array({"tilt"}));
}

TEST(JsonTest, AnInterruptedRunReportsItsStopsThenTheEnd) {
  FakeClient client;
  // Index 0 is the pan, so the signal comes before the wait. The three objects are the pan, the
  // stop sent for it and the end; the wait adds none.
  client.signal_during[0] = {SIGINT};
  const Outcome run = RunWith({"--json", "-p", "1", "-w", "5"}, client);
  EXPECT_EQ(run.status, kExitSignalBase + SIGINT);
  const std::vector<nlohmann::json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3U) << run.out;
  EXPECT_EQ(objects[1]["value"], kStop);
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
