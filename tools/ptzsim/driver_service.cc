#include "driver_service.h"

#include <grpcpp/generic/async_generic_service.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace ptzsim {

using zmcentry::BoolRequest;
using zmcentry::MoveRequest;
using zmcentry::SintRequest;
using zmcentry::ZmcCommonReply;
using zmcentry::ZmcNullRequest;

namespace {

constexpr std::string_view kServicePath = "/zmcentry.ZorPtzDriverEntry/";

template <typename Request, typename Field>
std::optional<int64_t> Decode(const std::string& bytes, Field field) {
  Request request;
  if (!request.ParseFromString(bytes)) return std::nullopt;
  return static_cast<int64_t>((request.*field)());
}

}  // namespace

std::string_view MethodName(Method method) {
  return kMethodNames[static_cast<size_t>(method)];
}

std::optional<Method> MethodFromName(std::string_view name) {
  const auto* const found =
      std::find(kMethodNames.begin(), kMethodNames.end(), name);
  if (found == kMethodNames.end()) return std::nullopt;
  return static_cast<Method>(found - kMethodNames.begin());
}

std::optional<int64_t> DecodeRequest(Method method, const std::string& bytes) {
  switch (method) {
    case Method::kPan:
    case Method::kTilt:
    case Method::kZoom:
      return Decode<MoveRequest>(bytes, &MoveRequest::direction);
    case Method::kFocus:
      return Decode<SintRequest>(bytes, &SintRequest::multi);
    case Method::kLight:
      return Decode<BoolRequest>(bytes, &BoolRequest::state);
    case Method::kReset:
      return Decode<ZmcNullRequest>(bytes, &ZmcNullRequest::dummy);
  }
  return std::nullopt;
}

// The typed handlers: every method that the faults leave them.
class DriverServer::Service final
    : public zmcentry::ZorPtzDriverEntry::Service {
 public:
  explicit Service(DriverServer& server) : server_(server) {
    // A typed handler always sends a reply with status 0, so a method that
    // must end without one goes to the generic service instead.
    for (Method method : server.faults().no_reply) {
      MarkMethodGeneric(static_cast<int>(method));
    }
  }

  grpc::Status zmcPan(grpc::ServerContext* context, const MoveRequest* request,
                      ZmcCommonReply* reply) override {
    return Handle(Method::kPan, context, *request, reply);
  }
  grpc::Status zmcTilt(grpc::ServerContext* context, const MoveRequest* request,
                       ZmcCommonReply* reply) override {
    return Handle(Method::kTilt, context, *request, reply);
  }
  grpc::Status zmcZoom(grpc::ServerContext* context, const MoveRequest* request,
                       ZmcCommonReply* reply) override {
    return Handle(Method::kZoom, context, *request, reply);
  }
  grpc::Status zmcFocus(grpc::ServerContext* context,
                        const SintRequest* request,
                        ZmcCommonReply* reply) override {
    return Handle(Method::kFocus, context, *request, reply);
  }
  grpc::Status zmcLight(grpc::ServerContext* context,
                        const BoolRequest* request,
                        ZmcCommonReply* reply) override {
    return Handle(Method::kLight, context, *request, reply);
  }
  grpc::Status zmcReset(grpc::ServerContext* context,
                        const ZmcNullRequest* request,
                        ZmcCommonReply* reply) override {
    return Handle(Method::kReset, context, *request, reply);
  }

 private:
  grpc::Status Handle(Method method, grpc::ServerContext* context,
                      const google::protobuf::Message& request,
                      ZmcCommonReply* reply) {
    const Answer answer =
        server_.Handle(method, request.SerializeAsString(), context->peer(),
                       [context] { return context->IsCancelled(); });
    reply->set_state(answer.state);
    return answer.status;
  }

  DriverServer& server_;
};

// Ends the calls of the methods in Faults::no_reply with status 0 and no
// message; any other method that reaches it is unknown to the service.
class DriverServer::NoReplyService final : public grpc::CallbackGenericService {
 public:
  explicit NoReplyService(DriverServer& server) : server_(server) {}

  grpc::ServerGenericBidiReactor* CreateReactor(
      grpc::GenericCallbackServerContext* context) override {
    return new Reactor(server_, context);
  }

 private:
  class Reactor final : public grpc::ServerGenericBidiReactor {
   public:
    Reactor(DriverServer& server, grpc::GenericCallbackServerContext* context)
        : server_(server), context_(context) {
      StartRead(&request_);
    }

    void OnReadDone(bool ok) override {
      const std::optional<Method> method = NoReplyMethod();
      if (!ok || !method) {
        Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, ""));
        return;
      }
      const Answer answer =
          server_.Handle(*method, RequestBytes(), context_->peer(),
                         [this] { return context_->IsCancelled(); });
      Finish(answer.status);
    }

    void OnDone() override { delete this; }

   private:
    [[nodiscard]] std::optional<Method> NoReplyMethod() const {
      std::string_view path = context_->method();
      if (path.substr(0, kServicePath.size()) != kServicePath) {
        return std::nullopt;
      }
      const auto method = MethodFromName(path.substr(kServicePath.size()));
      if (!method || server_.faults().no_reply.count(*method) == 0) {
        return std::nullopt;
      }
      return method;
    }

    std::string RequestBytes() {
      std::vector<grpc::Slice> slices;
      std::string bytes;
      if (request_.Dump(&slices).ok()) {
        for (const grpc::Slice& slice : slices) {
          bytes.append(reinterpret_cast<const char*>(slice.begin()),
                       slice.size());
        }
      }
      return bytes;
    }

    DriverServer& server_;
    grpc::GenericCallbackServerContext* context_;
    grpc::ByteBuffer request_;
  };

  DriverServer& server_;
};

DriverServer::DriverServer(Faults faults, Listener listener)
    : faults_(std::move(faults)),
      listener_(std::move(listener)),
      unit_(SimulatedUnit::Clock::now()) {}

DriverServer::~DriverServer() { Shutdown(); }

std::unique_ptr<DriverServer> DriverServer::Start(const std::string& address,
                                                  Faults faults,
                                                  Listener listener,
                                                  std::string* error) {
  std::unique_ptr<DriverServer> server(
      new DriverServer(std::move(faults), std::move(listener)));
  server->service_ = std::make_unique<Service>(*server);

  grpc::ServerBuilder builder;
  // gRPC shares ports by default, which would let a second server start on a
  // taken address and receive none of the calls.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(),
                           &server->port_);
  builder.RegisterService(server->service_.get());
  if (!server->faults_.no_reply.empty()) {
    server->no_reply_service_ = std::make_unique<NoReplyService>(*server);
    builder.RegisterCallbackGenericService(server->no_reply_service_.get());
  }
  server->server_ = builder.BuildAndStart();
  if (!server->server_ || server->port_ == 0) {
    *error = "cannot listen at \"" + address +
             "\": the address is malformed or already in use";
    return nullptr;
  }
  return server;
}

void DriverServer::Shutdown() {
  if (server_) server_->Shutdown();
}

DriverServer::Answer DriverServer::Handle(
    Method method, std::string request, std::string peer,
    const std::function<bool()>& cancelled) {
  ++in_flight_;
  Delay(method, cancelled);
  CallRecord record;
  record.method = method;
  record.value = DecodeRequest(method, request);
  record.request = std::move(request);
  record.peer = std::move(peer);
  grpc::Status status = grpc::Status::OK;

  const std::lock_guard<std::mutex> lock(mutex_);
  const auto now = SimulatedUnit::Clock::now();
  record.time = std::chrono::system_clock::now();
  if (const auto fault = faults_.status.find(method);
      fault != faults_.status.end()) {
    status = fault->second;
    record.code = status.error_code();
    record.message = status.error_message();
    record.replied = false;
  } else {
    record.state = Apply(method, record.value, now);
    record.replied = faults_.no_reply.count(method) == 0;
  }
  record.unit = unit_.StateAt(now);
  if (listener_) listener_(record);
  --in_flight_;
  return Answer{status, record.state};
}

bool DriverServer::Apply(Method method, std::optional<int64_t> value,
                         SimulatedUnit::Clock::time_point now) {
  if (!value) return false;
  switch (method) {
    case Method::kPan:
      return unit_.Move(SimulatedUnit::kPan, *value, now);
    case Method::kTilt:
      return unit_.Move(SimulatedUnit::kTilt, *value, now);
    case Method::kZoom:
      return unit_.Move(SimulatedUnit::kZoom, *value, now);
    case Method::kFocus:
      unit_.Focus(*value);
      return true;
    case Method::kLight:
      unit_.Light(*value != 0);
      return true;
    case Method::kReset:
      unit_.Reset(now);
      return true;
  }
  return false;
}

SimulatedUnit::State DriverServer::unit_state() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return unit_.StateAt(SimulatedUnit::Clock::now());
}

void DriverServer::Delay(Method method,
                         const std::function<bool()>& cancelled) const {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPollInterval = std::chrono::milliseconds(10);
  const Clock::time_point until = Clock::now() + faults_.DelayOf(method);
  for (auto now = Clock::now(); now < until && !cancelled();
       now = Clock::now()) {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(kPollInterval, until - now));
  }
}

}  // namespace ptzsim
