#include "driver_service.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/alarm.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/server_posix.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace ptzsim {

namespace {

constexpr std::string_view kServicePath = "/zmcentry.ZorPtzDriverEntry/";

std::optional<Method> MethodOfPath(std::string_view path) {
  if (path.substr(0, kServicePath.size()) != kServicePath) return std::nullopt;
  return MethodFromName(path.substr(kServicePath.size()));
}

// The descriptor of a connection that the listener handed over, from gRPC's
// name for its peer ("fd:12").
std::optional<int> ConnectionFd(std::string_view peer) {
  constexpr std::string_view kPrefix = "fd:";
  if (peer.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return std::atoi(std::string(peer.substr(kPrefix.size())).c_str());
}

std::string BytesOf(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (buffer.Dump(&slices).ok()) {
    for (const grpc::Slice& slice : slices) {
      bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
    }
  }
  return bytes;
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
  // Read as the wire carries it, not through the generated class, which
  // would cut a direction to 32 bits.
  using google::protobuf::internal::WireFormatLite;
  constexpr uint32_t kValueTag =
      WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_VARINT);
  const int size = static_cast<int>(bytes.size());
  google::protobuf::io::CodedInputStream input(
      reinterpret_cast<const uint8_t*>(bytes.data()), size);
  uint64_t raw = 0;  // proto3: an absent field is 0; the last one counts
  while (input.CurrentPosition() < size) {
    const uint32_t tag = input.ReadTag();  // 0 when malformed
    if (WireFormatLite::GetTagFieldNumber(tag) == 0) return std::nullopt;
    const bool read = tag == kValueTag ? input.ReadVarint64(&raw)
                                       : WireFormatLite::SkipField(&input, tag);
    if (!read) return std::nullopt;
  }
  switch (method) {
    case Method::kFocus:  // sint64: zigzag
      return static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
    case Method::kLight:
    case Method::kReset:
      return raw != 0 ? 1 : 0;
    case Method::kPan:
    case Method::kTilt:
    case Method::kZoom:
      break;
  }
  return static_cast<int64_t>(raw);
}

// One unary call: read the request, wait for the delay (a timer, so that no
// thread of gRPC's blocks), answer. A request that has not arrived in full
// within the idle limit closes its connection, since nothing else would.
class DriverServer::Call final : public grpc::ServerGenericBidiReactor {
 public:
  Call(DriverServer& server, grpc::GenericCallbackServerContext* context)
      : server_(server),
        context_(context),
        method_(MethodOfPath(context->method())),
        arrived_(std::chrono::system_clock::now()) {
    server_.NoteActivity();
    if (!method_) {
      Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, ""));
      return;
    }
    ++holds_;  // until the request timer's callback has run
    request_timer_.Set(
        std::chrono::system_clock::now() + server_.limits_.connection_idle,
        [this](bool expired) {
          if (expired) CloseConnection();
          Release();
        });
    StartRead(&request_);
  }

  void OnReadDone(bool ok) override {
    request_timer_.Cancel();
    if (!ok) {  // the client went before its request arrived
      Finish(grpc::Status(grpc::StatusCode::CANCELLED, ""));
      return;
    }
    ++server_.in_flight_;
    const auto delay = server_.faults().DelayOf(*method_);
    if (delay.count() > 0) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!cancelled_) {
        timer_set_ = true;
        // Runs at the deadline, or at once when OnCancel cancels it.
        timer_.Set(std::chrono::system_clock::now() + delay,
                   [this](bool /*expired*/) { Answer(); });
        return;
      }
    }
    Answer();
  }

  void OnCancel() override {
    bool timer_set = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
      timer_set = timer_set_;
    }
    // Outside the lock: the timer's callback (Answer) takes it.
    if (timer_set) timer_.Cancel();
  }

  void OnDone() override {
    request_timer_.Cancel();
    Release();
  }

 private:
  void Release() {
    if (--holds_ == 0) delete this;
  }

  // The call is alive, so its connection's descriptor is still the one the
  // listener handed over.
  void CloseConnection() {
    if (const auto fd = ConnectionFd(context_->peer())) {
      shutdown(*fd, SHUT_RDWR);
    }
  }

  // Why the client is gone, or "" while it is there.
  std::string ClientGone() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!cancelled_) return "";
    }
    if (server_.stopping_) return "ptzsim stopped";
    // The client's deadline runs from when it sent the request, ours from
    // when it arrived: its cancel can reach us a transit time before ours.
    const auto deadline = context_->deadline();
    const auto transit_allowance =
        std::min<std::chrono::system_clock::duration>(
            std::chrono::seconds(1), (deadline - arrived_) / 2);
    if (std::chrono::system_clock::now() >= deadline - transit_allowance) {
      return "deadline exceeded";
    }
    return "cancelled by the client or the connection lost";
  }

  [[nodiscard]] std::string Authority() const {
    const grpc::string_ref authority = context_->ExperimentalGetAuthority();
    return std::string(authority.data(), authority.size());
  }

  // Touches nothing of this object after Finish: OnDone may delete it.
  void Answer() {
    const CallRecord record = server_.Answer(*method_, BytesOf(request_),
                                             server_.PeerOf(context_->peer()),
                                             Authority(), ClientGone());
    if (record.code != grpc::StatusCode::OK) {
      Finish(grpc::Status(record.code, record.message));
    } else if (server_.faults().no_reply.count(*method_) != 0) {
      Finish(grpc::Status::OK);
    } else {
      zmcentry::ZmcCommonReply reply;
      reply.set_state(record.state);
      bool own_buffer = false;
      grpc::GenericSerialize<grpc::ProtoBufferWriter, zmcentry::ZmcCommonReply>(
          reply, &reply_, &own_buffer);
      StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
    }
  }

  DriverServer& server_;
  grpc::GenericCallbackServerContext* const context_;
  const std::optional<Method> method_;
  const std::chrono::system_clock::time_point arrived_;
  grpc::ByteBuffer request_;
  grpc::ByteBuffer reply_;
  std::mutex mutex_;  // guards cancelled_ and the timer
  bool cancelled_ = false;
  bool timer_set_ = false;
  grpc::Alarm timer_;
  grpc::Alarm request_timer_;
  std::atomic<int> holds_{1};  // OnDone, and the request timer's callback
};

// Every method of the driver, read as raw bytes.
class DriverServer::Service final : public grpc::CallbackGenericService {
 public:
  explicit Service(DriverServer& server) : server_(server) {}

  grpc::ServerGenericBidiReactor* CreateReactor(
      grpc::GenericCallbackServerContext* context) override {
    return new Call(server_, context);
  }

 private:
  DriverServer& server_;
};

DriverServer::DriverServer(Faults faults, Observer observer,
                           ServerLimits limits)
    : faults_(std::move(faults)),
      observer_(std::move(observer)),
      limits_(limits),
      unit_(SimulatedUnit::Clock::now()),
      overlap_watch_(
          [this](const std::string& peer) { return Connected(peer); }) {
  NoteActivity();
}

DriverServer::~DriverServer() { Shutdown(); }

std::unique_ptr<DriverServer> DriverServer::Start(
    const std::string& address, Faults faults, Observer observer,
    std::string* error, ServerLimits limits,
    std::function<void(const std::string& cause)> accept_failed) {
  std::unique_ptr<Listener> listener = Listener::Open(address, error);
  if (!listener) return nullptr;
  std::unique_ptr<DriverServer> server(
      new DriverServer(std::move(faults), std::move(observer), limits));
  server->service_ = std::make_unique<Service>(*server);

  // The server has no port of its own: the listener accepts, and hands each
  // connection over.
  grpc::ServerBuilder builder;
  builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS,
                             static_cast<int>(limits.connection_idle.count()));
  builder.RegisterCallbackGenericService(server->service_.get());
  server->server_ = builder.BuildAndStart();
  if (!server->server_) {
    *error = "cannot start the gRPC server";
    return nullptr;
  }
  server->listener_ = std::move(listener);
  DriverServer* const raw = server.get();
  server->listener_->Start(
      [raw](int fd, std::string peer) {
        {
          const std::lock_guard<std::mutex> lock(raw->peers_mutex_);
          raw->peers_[fd] = std::move(peer);
        }
        grpc::AddInsecureChannelFromFd(raw->server_.get(), fd);
      },
      std::move(accept_failed));
  return server;
}

int DriverServer::port() const { return listener_->port(); }

std::vector<std::string> DriverServer::addresses() const {
  return listener_->addresses();
}

void DriverServer::StopAccepting() {
  if (listener_) listener_->Stop();
}

void DriverServer::Shutdown() {
  StopAccepting();
  if (server_) server_->Shutdown();
}

void DriverServer::Shutdown(std::chrono::system_clock::time_point deadline) {
  StopAccepting();
  stopping_ = true;
  if (server_) server_->Shutdown(deadline);
}

void DriverServer::NoteActivity() {
  last_activity_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

SimulatedUnit::State DriverServer::unit_state() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return unit_.StateAt(SimulatedUnit::Clock::now());
}

std::vector<Overlap> DriverServer::overlaps() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return overlap_watch_.all();
}

bool DriverServer::Connected(const std::string& peer) {
  const std::lock_guard<std::mutex> lock(peers_mutex_);
  for (const auto& [fd, name] : peers_) {
    if (name != peer) continue;
    // The descriptor may have been closed since, and reused: it must still
    // be that client's socket, and the client must not have closed it.
    SocketAddress address;
    address.length = sizeof address.storage;
    tcp_info info{};
    socklen_t info_length = sizeof info;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&address.storage),
                       &address.length) == 0 &&
           PeerName(address) == peer &&
           getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_length) == 0 &&
           info.tcpi_state == TCP_ESTABLISHED;
  }
  return false;  // its descriptor went to another connection
}

std::string DriverServer::PeerOf(const std::string& connection) {
  if (const auto fd = ConnectionFd(connection)) {
    const std::lock_guard<std::mutex> lock(peers_mutex_);
    if (const auto found = peers_.find(*fd); found != peers_.end()) {
      return found->second;
    }
  }
  return connection;
}

CallRecord DriverServer::Answer(Method method, std::string request,
                                std::string peer, std::string authority,
                                std::string client_gone) {
  CallRecord record;
  record.method = method;
  record.value = DecodeRequest(method, request);
  record.request = std::move(request);
  record.peer = std::move(peer);
  record.authority = std::move(authority);
  record.client_gone = std::move(client_gone);

  NoteActivity();
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto now = SimulatedUnit::Clock::now();
  record.time = std::chrono::system_clock::now();
  record.client = clients_.Of(record.peer);
  if (const auto fault = faults_.status.find(method);
      fault != faults_.status.end()) {
    record.code = fault->second.error_code();
    record.message = fault->second.error_message();
    record.replied = false;
  } else {
    record.state = Apply(method, record.value, now);
    record.replied =
        faults_.no_reply.count(method) == 0 && record.client_gone.empty();
    if (record.state) {
      record.overlaps = overlap_watch_.Note(method, *record.value,
                                            record.client, record.peer);
    }
  }
  record.unit = unit_.StateAt(now);
  // Out of the count before the observer sees the record, so that no one
  // sees the call both answered and in flight.
  --in_flight_;
  if (observer_) observer_(record);
  return record;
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

}  // namespace ptzsim
