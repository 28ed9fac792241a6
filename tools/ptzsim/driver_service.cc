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

}  // namespace

std::string_view MethodName(Method method) {
  return kMethodNames[static_cast<size_t>(method)];
}

std::optional<Method> MethodFromName(std::string_view name) {
  const auto found = std::find(kMethodNames.begin(), kMethodNames.end(), name);
  if (found == kMethodNames.end()) return std::nullopt;
  return static_cast<Method>(found - kMethodNames.begin());
}

// The typed handlers: every method the faults leave to them.
class DriverServer::Service final
    : public zmcentry::ZorPtzDriverEntry::Service {
 public:
  explicit Service(DriverServer& server) : server_(server) {
    // A method answered without a reply cannot go through a typed handler,
    // which always sends one: leave it to the generic service.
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
    server_.Delay([context] { return context->IsCancelled(); });
    CallRecord record{method,
                      request.SerializeAsString(),
                      context->peer(),
                      grpc::StatusCode::OK,
                      {},
                      /*replied=*/true,
                      /*state=*/true};
    grpc::Status status = grpc::Status::OK;
    const auto& injected = server_.faults().status;
    if (const auto fault = injected.find(method); fault != injected.end()) {
      status = fault->second;
      record.code = status.error_code();
      record.message = status.error_message();
      record.replied = false;
      record.state = false;
    } else {
      reply->set_state(record.state);
    }
    server_.Report(record);
    return status;
  }

  DriverServer& server_;
};

// Ends the calls of the methods in Faults::no_reply with status 0 and no
// message; any other method it sees is unknown to the service.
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
      server_.Delay([this] { return context_->IsCancelled(); });
      server_.Report(CallRecord{*method,
                                RequestBytes(),
                                context_->peer(),
                                grpc::StatusCode::OK,
                                {},
                                /*replied=*/false,
                                /*state=*/false});
      Finish(grpc::Status::OK);
    }

    void OnDone() override { delete this; }

   private:
    std::optional<Method> NoReplyMethod() const {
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
    : faults_(std::move(faults)), listener_(std::move(listener)) {}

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

void DriverServer::Report(const CallRecord& record) {
  if (!listener_) return;
  const std::lock_guard<std::mutex> lock(listener_mutex_);
  listener_(record);
}

void DriverServer::Delay(const std::function<bool()>& cancelled) const {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPollInterval = std::chrono::milliseconds(10);
  const Clock::time_point until = Clock::now() + faults_.delay;
  for (auto now = Clock::now(); now < until && !cancelled();
       now = Clock::now()) {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(kPollInterval, until - now));
  }
}

}  // namespace ptzsim
