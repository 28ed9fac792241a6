/*
 * Sends requests to the driver over one gRPC channel, blocking until each is answered, fails or is
 * interrupted. The single calls all go through Call, which first readies the connection, then
 * records the outcome and the time of use; the next call's preparation depends on that record.
 * StopTogether bypasses this path and runs several stops at once on its own completion queue.
 */
#include "client.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "failure_line.h"
#include "thread_starts.h"

using zmcentry::BoolRequest;
using zmcentry::Direction;
using zmcentry::MoveRequest;
using zmcentry::ZmcNullRequest;

namespace ptzctl {

// channel_ must be declared before stub_ in the class: members are initialized in declaration
// order, and the pointer has to be copied before it is moved into NewStub.
ZorPtzDriverClient::ZorPtzDriverClient(std::shared_ptr<grpc::Channel> channel,
                                       std::chrono::milliseconds call_timeout,
                                       Interruption* interruption)
    : channel_(channel),
      stub_(zmcentry::ZorPtzDriverEntry::NewStub(std::move(channel))),
      call_timeout_(call_timeout),
      interruption_(interruption) {}

namespace {

using Clock = std::chrono::steady_clock;

// gRPC reads from its sockets only while a caller polls a completion queue.
// A queue whose deadline has already passed polls once, without waiting: what
// the driver sent, the end of its connection included, is read then.
constexpr std::chrono::system_clock::time_point kPollOnce{};

}  // namespace

std::optional<std::string> ZorPtzDriverClient::Unusable() const {
  return FailedThreadStart();
}

bool ZorPtzDriverClient::AwaitDriver(std::chrono::nanoseconds limit) {
  return AwaitConnection(Clock::now() +
                         std::chrono::duration_cast<Clock::duration>(limit));
}

// Returns true once the channel is ready, false on the deadline or an interruption. The state is
// looked at before the clock, so a channel that is already ready succeeds even with no time left.
bool ZorPtzDriverClient::AwaitConnection(Clock::time_point deadline) {
  std::atomic<bool> interrupted{false};
  // The interruption only sets a flag and does not wake WaitForStateChange, so it is noticed when
  // the current slice ends, at most about kConnectRetry later.
  const ArmedCall armed(interruption_, [&interrupted] { interrupted = true; });
  for (;;) {
    const grpc_connectivity_state state = channel_->GetState(true);
    if (state == GRPC_CHANNEL_READY) return connected_ = true;
    const Clock::time_point now = Clock::now();
    if (interrupted || now >= deadline) return false;
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE) {
      // Skips gRPC's growing pause between attempts, so that a driver that has just started
      // listening is found soon.
      grpc::experimental::ChannelResetConnectionBackoff(channel_.get());
    }
    // Only the remaining slice is carried over to the system clock, so a change of the system time
    // can't shift the whole deadline.
    const auto slice = std::min(deadline - now, Clock::duration(kConnectRetry));
    channel_->WaitForStateChange(state,
                                 std::chrono::system_clock::now() + slice);
  }
}

// Finds out whether the connection still stands before a call relies on it. GetState(false) only
// looks and starts no attempt.
void ZorPtzDriverClient::PrepareConnection(Clock::time_point deadline) {
  grpc_connectivity_state state = channel_->GetState(false);
  if (state == GRPC_CHANNEL_READY &&
      Clock::now() - last_used_ >= kIdleBeforeCheck) {
    grpc::CompletionQueue queue;
    void* tag = nullptr;
    bool ok = false;
    queue.AsyncNext(&tag, &ok, kPollOnce);
    // The poll may just have read the end of the connection, so the earlier state is out of date.
    state = channel_->GetState(false);
  }
  if (state == GRPC_CHANNEL_READY) return;
  // After a failed attempt, gRPC would fail calls without trying again for a
  // second: this call tries.
  if (state == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    grpc::experimental::ChannelResetConnectionBackoff(channel_.get());
  }
  // The driver closed the connection: it may be restarting.
  if (connected_) {
    // The result is ignored: if the driver isn't back, the call itself goes out and reports the
    // failure. A client whose last call ended without a connection skips this wait.
    AwaitConnection(std::min(deadline, Clock::now() + kReconnectWait));
  }
}

template <typename Request>
std::optional<bool> ZorPtzDriverClient::Call(BlockingCall<Request> call,
                                             const Request& request) {
  // The bound covers a wait for a new connection too.
  const auto timeout =
      std::chrono::duration_cast<Clock::duration>(call_timeout_);
  // Both deadlines are taken before the preparation: with a timeout of 5 s, 2 s spent reconnecting
  // leave the call 3 s.
  const auto deadline = std::chrono::system_clock::now() + timeout;
  PrepareConnection(Clock::now() + timeout);
  zmcentry::ZmcCommonReply reply;
  grpc::ClientContext context;
  context.set_deadline(deadline);
  grpc::Status status;
  {
    // Cancelling makes the blocking call return with an error status. The block disarms the
    // interruption as soon as the call is back, while the context it refers to still exists.
    const ArmedCall armed(interruption_, [&context] { context.TryCancel(); });
    status = ((*stub_).*call)(&context, request, &reply);
  }
  connected_ = channel_->GetState(false) == GRPC_CHANNEL_READY;
  last_used_ = Clock::now();
  last_code_ = static_cast<int>(status.error_code());
  last_message_ = status.error_message();
  // An empty result means that the call failed; false is a successful reply whose state is false.
  if (status.ok()) return reply.state();
  return std::nullopt;
}

namespace {

MoveRequest Move(Direction direction) {
  MoveRequest request;
  request.set_direction(direction);
  return request;
}

}  // namespace

std::optional<bool> ZorPtzDriverClient::zmcPan(Direction direction) {
  return Call(&Stub::zmcPan, Move(direction));
}

std::optional<bool> ZorPtzDriverClient::zmcTilt(Direction direction) {
  return Call(&Stub::zmcTilt, Move(direction));
}

std::optional<bool> ZorPtzDriverClient::zmcZoom(Direction direction) {
  return Call(&Stub::zmcZoom, Move(direction));
}

std::optional<bool> ZorPtzDriverClient::zmcLight(bool on) {
  BoolRequest request;
  request.set_state(on);
  return Call(&Stub::zmcLight, request);
}

// Starts the stops for all axes in the set before waiting for any, so the whole takes at most
// about one call timeout, not one per axis. Gives each axis, in kAxes order, an empty string on
// success or the failure text. It neither arms the interruption nor updates the last code and
// message.
std::vector<std::pair<Axis, std::string>> ZorPtzDriverClient::StopTogether(
    AxisSet axes) {
  using Reader = grpc::ClientAsyncResponseReader<zmcentry::ZmcCommonReply>;
  using Start = std::unique_ptr<Reader> (Stub::*)(
      grpc::ClientContext*, const MoveRequest&, grpc::CompletionQueue*);
  // Each axis' move method, as in kMoveMethodNames.
  static constexpr std::array<Start, kAxes.size()> kStarts = {
      &Stub::AsynczmcPan, &Stub::AsynczmcTilt, &Stub::AsynczmcZoom};
  // gRPC writes into these fields until the call's Finish event arrives, so a Stop must not move
  // or be destroyed before then.
  struct Stop {
    grpc::ClientContext context;
    zmcentry::ZmcCommonReply reply;
    grpc::Status status;
    std::unique_ptr<Reader> reader;
  };
  std::array<Stop, 3> stops;
  grpc::CompletionQueue queue;
  const MoveRequest request = Move(zmcentry::stop);
  const auto deadline = std::chrono::system_clock::now() + call_timeout_;
  int pending = 0;
  for (const Axis axis : kAxes) {
    if ((axes & AxisBit(axis)) == 0) continue;
    Stop& stop = stops[axis];
    stop.context.set_deadline(deadline);
    stop.reader = ((*stub_).*kStarts[axis])(&stop.context, request, &queue);
    stop.reader->Finish(&stop.reply, &stop.status, &stop);
    ++pending;
  }
  void* tag = nullptr;
  bool ok = false;
  // The events are only counted, in whatever order they come; each call has filled its own Stop.
  for (; pending > 0 && queue.Next(&tag, &ok); --pending) {
  }
  // A completion queue must be shut down and drained before it is destroyed.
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
  // Without this, gRPC would follow proxy settings in the environment, such as http_proxy, and
  // could send the driver's calls through a proxy.
  arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(),
                                   arguments);
}

std::optional<bool> ZorPtzDriverClient::zmcReset(bool dummy) {
  ZmcNullRequest request;
  request.set_dummy(dummy);
  return Call(&Stub::zmcReset, request);
}

}  // namespace ptzctl
