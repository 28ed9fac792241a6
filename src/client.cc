#include "client.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <utility>

#include "constants.h"
#include "failure_line.h"
#include "thread_starts.h"

using zmcentry::BoolRequest;
using zmcentry::Direction;
using zmcentry::MoveRequest;
using zmcentry::ZmcNullRequest;

namespace ptzctl {

ZorPtzDriverClient::ZorPtzDriverClient(std::string target,
                                       std::chrono::milliseconds call_timeout,
                                       Interruption* interruption)
    : target_(std::move(target)),
      call_timeout_(call_timeout),
      interruption_(interruption) {}

namespace {

// gRPC reads from its sockets only while a caller polls a completion queue.
// A queue whose deadline has already passed polls once, without waiting: what
// the driver sent, the end of its connection included, is read then.
constexpr std::chrono::system_clock::time_point kPollOnce{};
// How long a call that failed with code 14 on a ready connection waits for
// the connection to show that it was lost.
constexpr std::chrono::milliseconds kLossSettles{200};

}  // namespace

std::optional<std::string> ZorPtzDriverClient::Unusable() {
  // The channel is made on first use, so that a run that makes no call
  // starts no part of gRPC; making it starts gRPC's threads.
  Current();
  return FailedThreadStart();
}

ZorPtzDriverClient::Connection ZorPtzDriverClient::Current() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!connection_.channel || fresh_connection_needed_) {
    std::shared_ptr<grpc::Channel> channel = DriverChannel(target_);
    connection_ = {channel, zmcentry::ZorPtzDriverEntry::NewStub(channel)};
    fresh_connection_needed_ = false;
    connected_ = false;
  }
  return connection_;
}

bool ZorPtzDriverClient::AwaitDriver(std::chrono::nanoseconds limit) {
  return AwaitConnection(
      Current(),
      Clock::now() + std::chrono::duration_cast<Clock::duration>(limit));
}

bool ZorPtzDriverClient::AwaitConnection(const Connection& connection,
                                         Clock::time_point deadline) {
  std::atomic<bool> interrupted{false};
  const ArmedCall armed(interruption_, [&interrupted] { interrupted = true; });
  grpc::Channel& channel = *connection.channel;
  // The first attempt is let finish: "now" means once a driver that
  // listens has had time to answer.
  const Clock::time_point first_attempt_end = Clock::now() + kFirstAttempt;
  bool an_attempt_failed = false;
  for (;;) {
    const grpc_connectivity_state state = channel.GetState(true);
    if (state == GRPC_CHANNEL_READY) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (connection_.channel == connection.channel) connected_ = true;
      return true;
    }
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE) an_attempt_failed = true;
    const Clock::time_point now = Clock::now();
    if (interrupted ||
        (now >= deadline && (an_attempt_failed || now >= first_attempt_end))) {
      return false;
    }
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE) {
      grpc::experimental::ChannelResetConnectionBackoff(&channel);
    }
    const Clock::time_point until =
        an_attempt_failed ? deadline : std::max(deadline, first_attempt_end);
    const auto slice = std::min(until - now, Clock::duration(kConnectRetry));
    channel.WaitForStateChange(state, std::chrono::system_clock::now() + slice);
  }
}

void ZorPtzDriverClient::PrepareConnection(const Connection& connection,
                                           Clock::time_point deadline) {
  grpc::Channel& channel = *connection.channel;
  bool connected = false;
  Clock::time_point last_used;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    connected = connected_;
    last_used = last_used_;
  }
  grpc_connectivity_state state = channel.GetState(false);
  if (state == GRPC_CHANNEL_READY &&
      Clock::now() - last_used >= kIdleBeforeCheck) {
    grpc::CompletionQueue queue;
    void* tag = nullptr;
    bool ok = false;
    queue.AsyncNext(&tag, &ok, kPollOnce);
    state = channel.GetState(false);
  }
  if (state == GRPC_CHANNEL_READY) return;
  // After a failed attempt, gRPC would fail calls without trying again for a
  // second: this call tries.
  if (state == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    grpc::experimental::ChannelResetConnectionBackoff(&channel);
  }
  // The driver closed the connection: it may be restarting.
  if (connected) {
    AwaitConnection(connection,
                    std::min(deadline, Clock::now() + kReconnectWait));
  }
}

template <typename Request>
CallResult ZorPtzDriverClient::Call(BlockingCall<Request> call,
                                    const Request& request) {
  // The bound covers a wait for a new connection too.
  const auto timeout =
      std::chrono::duration_cast<Clock::duration>(call_timeout_.load());
  const auto deadline = std::chrono::system_clock::now() + timeout;
  const Connection connection = Current();
  PrepareConnection(connection, Clock::now() + timeout);
  zmcentry::ZmcCommonReply reply;
  grpc::ClientContext context;
  context.set_deadline(deadline);
  grpc::Status status;
  {
    const ArmedCall armed(interruption_, [&context] { context.TryCancel(); });
    status = ((*connection.stub).*call)(&context, request, &reply);
  }
  bool connected = connection.channel->GetState(false) == GRPC_CHANNEL_READY;
  if (status.error_code() == grpc::StatusCode::UNAVAILABLE && connected) {
    // A connection lost during the call may still read as ready until gRPC
    // has read its end, which it does while someone waits on it: a moment's
    // wait tells a lost connection from a driver's own code 14.
    connected = !connection.channel->WaitForStateChange(
        GRPC_CHANNEL_READY, std::chrono::system_clock::now() + kLossSettles);
  }
  CallResult result;
  result.code = static_cast<int>(status.error_code());
  result.message = status.error_message();
  if (status.ok()) result.state = reply.state();
  // A driver that sends code 14 itself keeps its connection.
  result.transport_failed = result.code == kCodeUnavailable && !connected;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (connection_.channel == connection.channel) {
    connected_ = connected;
    last_used_ = Clock::now();
    fresh_connection_needed_ =
        fresh_connection_needed_ || result.transport_failed;
  }
  return result;
}

namespace {

MoveRequest Move(Direction direction) {
  MoveRequest request;
  request.set_direction(direction);
  return request;
}

}  // namespace

CallResult ZorPtzDriverClient::zmcPan(Direction direction) {
  return Call(&Stub::zmcPan, Move(direction));
}

CallResult ZorPtzDriverClient::zmcTilt(Direction direction) {
  return Call(&Stub::zmcTilt, Move(direction));
}

CallResult ZorPtzDriverClient::zmcZoom(Direction direction) {
  return Call(&Stub::zmcZoom, Move(direction));
}

CallResult ZorPtzDriverClient::zmcLight(bool on) {
  BoolRequest request;
  request.set_state(on);
  return Call(&Stub::zmcLight, request);
}

std::vector<std::pair<Axis, std::string>> ZorPtzDriverClient::StopTogether(
    AxisSet axes) {
  using Reader = grpc::ClientAsyncResponseReader<zmcentry::ZmcCommonReply>;
  using Start = std::unique_ptr<Reader> (Stub::*)(
      grpc::ClientContext*, const MoveRequest&, grpc::CompletionQueue*);
  // Each axis' move method, as in kMoveMethodNames.
  static constexpr std::array<Start, kAxes.size()> kStarts = {
      &Stub::AsynczmcPan, &Stub::AsynczmcTilt, &Stub::AsynczmcZoom};
  struct Stop {
    grpc::ClientContext context;
    zmcentry::ZmcCommonReply reply;
    grpc::Status status;
    std::unique_ptr<Reader> reader;
  };
  std::array<Stop, 3> stops;
  grpc::CompletionQueue queue;
  const MoveRequest request = Move(zmcentry::stop);
  const auto deadline = std::chrono::system_clock::now() + call_timeout_.load();
  const Connection connection = Current();
  int pending = 0;
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) == 0) continue;
    Stop& stop = stops[axis];
    stop.context.set_deadline(deadline);
    stop.reader =
        ((*connection.stub).*kStarts[axis])(&stop.context, request, &queue);
    stop.reader->Finish(&stop.reply, &stop.status, &stop);
    ++pending;
  }
  void* tag = nullptr;
  bool ok = false;
  for (; pending > 0 && queue.Next(&tag, &ok); --pending) {
  }
  queue.Shutdown();
  while (queue.Next(&tag, &ok)) {
  }
  std::vector<std::pair<Axis, std::string>> outcomes;
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) == 0) continue;
    const grpc::Status& status = stops[axis].status;
    std::string line = status.ok()
                           ? std::string()
                           : FailureLine(static_cast<int>(status.error_code()),
                                         status.error_message());
    if (!line.empty()) line.pop_back();  // the newline
    outcomes.emplace_back(axis, std::move(line));
  }
  return outcomes;
}

std::shared_ptr<grpc::Channel> DriverChannel(const std::string& target) {
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  const std::string addresses = LoopbackAddresses(target);
  if (addresses != target) {
    arguments.SetString(GRPC_ARG_DEFAULT_AUTHORITY, target);
  }
  return grpc::CreateCustomChannel(
      addresses, grpc::InsecureChannelCredentials(), arguments);
}

std::string LoopbackAddresses(const std::string& target) {
  constexpr char kName[] = "localhost:";
  constexpr size_t kNameLength = sizeof kName - 1;
  if (target.size() <= kNameLength ||
      strncasecmp(target.c_str(), kName, kNameLength) != 0) {
    return target;
  }
  const std::string port = target.substr(kNameLength);
  if (port.find_first_not_of("0123456789") != std::string::npos) {
    return target;
  }
  return "ipv6:[::1]:" + port + ",[::ffff:127.0.0.1]:" + port;
}

CallResult ZorPtzDriverClient::zmcReset(bool dummy) {
  ZmcNullRequest request;
  request.set_dummy(dummy);
  return Call(&Stub::zmcReset, request);
}

}  // namespace ptzctl
