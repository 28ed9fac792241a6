#include "client.h"

#include <iostream>
#include <utility>

#include "failure_line.h"

using zmcentry::BoolRequest;
using zmcentry::Direction;
using zmcentry::MoveRequest;
using zmcentry::ZmcNullRequest;

ZorPtzDriverClient::ZorPtzDriverClient(std::shared_ptr<grpc::Channel> channel,
                                       std::chrono::milliseconds call_timeout,
                                       ptzctl::Interruption* interruption,
                                       FailureSink failure_sink)
    : stub_(zmcentry::ZorPtzDriverEntry::NewStub(std::move(channel))),
      call_timeout_(call_timeout),
      interruption_(interruption),
      failure_sink_(std::move(failure_sink)) {}

template <typename Request>
std::optional<bool> ZorPtzDriverClient::Call(BlockingCall<Request> call,
                                             const Request& request) {
  zmcentry::ZmcCommonReply reply;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + call_timeout_);
  grpc::Status status;
  {
    const ptzctl::ArmedCall armed(interruption_,
                                  [&context] { context.TryCancel(); });
    status = ((*stub_).*call)(&context, request, &reply);
  }
  last_code_ = static_cast<int>(status.error_code());
  if (status.ok()) return reply.state();
  std::string line = ptzctl::FailureLine(static_cast<int>(status.error_code()),
                                         status.error_message());
  if (failure_sink_) {
    failure_sink_(std::move(line));
    return std::nullopt;
  }
  // A write that failed before (a reader that has gone) must not silence
  // this one.
  std::cout.clear();
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()))
      .flush();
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

std::shared_ptr<grpc::Channel> ptzctl::DriverChannel(
    const std::string& target) {
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(),
                                   arguments);
}

std::optional<bool> ZorPtzDriverClient::zmcReset(bool dummy) {
  ZmcNullRequest request;
  request.set_dummy(dummy);
  return Call(&Stub::zmcReset, request);
}
