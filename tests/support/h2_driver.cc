/*
 * Plays canned HTTP/2 answers to gRPC clients on a loopback port, and can also open a client call
 * that stays incomplete. Start binds the port and launches the accepting thread, which gives each
 * connection it serves a thread with its own nghttp2 session. On that thread the callbacks gather
 * a request per stream, and its last frame leads to the lookup, the record and the queued answer.
 * The threads share the answers, which are set before any of them starts, and the list of calls,
 * which `mutex_` guards.
 */
#include "h2_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testing_support {

namespace {

constexpr size_t kGrpcPrefixSize = 5;  // the flag byte and the length

// The entries point into the strings of `headers`, so these must outlive the block. With
// NGHTTP2_NV_FLAG_NONE nghttp2 copies names and values when they are submitted, so both may go
// after that call.
std::vector<nghttp2_nv> HeaderBlock(const std::vector<Header>& headers) {
  std::vector<nghttp2_nv> block;
  block.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    block.push_back(
        nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                   reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())),
                   name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  return block;
}

}  // namespace

// One client connection, served on a thread of its own with blocking I/O.
class H2Driver::Connection {
 public:
  Connection(H2Driver& driver, int fd) : driver_(driver), fd_(fd) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_send_callback(callbacks, &Send);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &OnHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks,
                                                              &OnData);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &OnFrame);
    // `this` becomes the user data from which the static callbacks find their connection, so the
    // object must stay at one address. The session keeps its own copy of the callbacks.
    nghttp2_session_server_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
  }
  ~Connection() {
    nghttp2_session_del(session_);
    close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Until the client closes the connection or the driver stops.
  void Serve() {
    // This only queues the server's SETTINGS, which HTTP/2 wants as its first frame; the first
    // pass of the loop sends it.
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    while (!driver_.stopping_ && !hung_up_) {
      // Sending comes before waiting: what the callbacks queued during the last
      // nghttp2_session_mem_recv must go out before poll blocks for a client that may itself be
      // waiting for the answer.
      if (nghttp2_session_send(session_) != 0) return;
      pollfd readable{fd_, POLLIN, 0};
      // The 100 ms limit lets an idle connection notice `stopping_`, which nothing else signals to
      // this thread.
      const int ready = poll(&readable, 1, 100);
      if (ready < 0 && errno != EINTR) return;
      if (ready <= 0) continue;
      uint8_t buffer[16384];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      if (nghttp2_session_mem_recv(session_, buffer, static_cast<size_t>(n)) <
          0) {
        return;
      }
    }
  }

 private:
  struct Stream {
    std::string method;
    std::string body;  // the request as it arrives, then the answer's body
    // How much of the answer's body nghttp2 has taken; at most body.size(), so the subtraction in
    // ReadBody cannot wrap.
    size_t sent = 0;
    std::vector<Header> trailers;
  };

  static Connection& Of(void* user_data) {
    return *static_cast<Connection*>(user_data);
  }

  static ssize_t Send(nghttp2_session* /*session*/, const uint8_t* data,
                      size_t length, int /*flags*/, void* user_data) {
    for (size_t done = 0; done < length;) {
      // Not SIGPIPE, for the whole test, when the client has gone.
      const ssize_t n =
          send(Of(user_data).fd_, data + done, length - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return NGHTTP2_ERR_CALLBACK_FAILURE;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(length);
  }

  static int OnHeader(nghttp2_session* /*session*/, const nghttp2_frame* frame,
                      const uint8_t* name, size_t name_length,
                      const uint8_t* value, size_t value_length,
                      uint8_t /*flags*/, void* user_data) {
    const std::string header(reinterpret_cast<const char*>(name), name_length);
    if (header == ":path") {
      const std::string path(reinterpret_cast<const char*>(value),
                             value_length);
      // "/zmcentry.ZorPtzDriverEntry/zmcPan" has its last slash at 27, so the method is what
      // starts at 28, "zmcPan". Without a slash, npos + 1 wraps to 0 and the whole path is kept.
      Of(user_data).streams_[frame->hd.stream_id].method =
          path.substr(path.rfind('/') + 1);
    }
    return 0;
  }

  static int OnData(nghttp2_session* /*session*/, uint8_t /*flags*/,
                    int32_t stream_id, const uint8_t* data, size_t length,
                    void* user_data) {
    // One message may come in several chunks, hence the append.
    Of(user_data).streams_[stream_id].body.append(
        reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int OnFrame(nghttp2_session* /*session*/, const nghttp2_frame* frame,
                     void* user_data) {
    // The type must be checked too: the bit that means END_STREAM here means ACK on SETTINGS and
    // PING frames. HEADERS carries it when a request has no body.
    const bool request_complete =
        (frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (request_complete) Of(user_data).Answer(frame->hd.stream_id);
    return 0;
  }

  static ssize_t ReadBody(nghttp2_session* session, int32_t stream_id,
                          uint8_t* buffer, size_t length, uint32_t* flags,
                          nghttp2_data_source* source, void* /*user_data*/) {
    // nghttp2 calls this from nghttp2_session_send, after Answer has returned. The pointer still
    // holds because a std::map never moves its elements and no stream is erased.
    Stream& stream = *static_cast<Stream*>(source->ptr);
    const size_t n = std::min(length, stream.body.size() - stream.sent);
    std::copy_n(stream.body.data() + stream.sent, n, buffer);
    stream.sent += n;
    // EOF alone would put END_STREAM on the last DATA frame; NO_END_STREAM leaves the stream open
    // for the trailers, which then end it. An empty body gets here on the first call with n = 0.
    if (stream.sent == stream.body.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
      const std::vector<nghttp2_nv> trailers = HeaderBlock(stream.trailers);
      nghttp2_submit_trailer(session, stream_id, trailers.data(),
                             trailers.size());
    }
    return static_cast<ssize_t>(n);
  }

  void Answer(int32_t stream_id) {
    Stream& stream = streams_[stream_id];
    // A body of 00 00 00 00 02 08 01 gives the request 08 01. One shorter than the prefix counts
    // as an empty request.
    const std::string request = stream.body.size() >= kGrpcPrefixSize
                                    ? stream.body.substr(kGrpcPrefixSize)
                                    : "";
    // Recorded before anything is sent, so a client that has its answer can rely on finding the
    // call in calls(), and a call that ends in a hang-up is listed too.
    driver_.Record(Call{stream.method, request});
    auto found = driver_.answers_.find(stream.method + ":" + request);
    if (found == driver_.answers_.end()) {
      found = driver_.answers_.find(stream.method);
    }
    const H2Answer answer =
        found == driver_.answers_.end() ? H2Answer{} : found->second;
    if (answer.hang_up) {
      // The client sees the end at once, while the descriptor stays valid until the destructor
      // closes it. `hung_up_` makes Serve leave before it sends again.
      shutdown(fd_, SHUT_RDWR);
      hung_up_ = true;
      return;
    }
    const std::vector<nghttp2_nv> headers = HeaderBlock(answer.headers);
    // Without a data provider nghttp2 sets END_STREAM on the HEADERS frame itself.
    if (answer.trailers_only) {
      nghttp2_submit_response(session_, stream_id, headers.data(),
                              headers.size(), nullptr);
      return;
    }
    // The body and trailers move into the stream because `answer` is gone by the time ReadBody
    // runs. Overwriting the request is fine here: `request` is a copy.
    stream.body = answer.body;
    stream.sent = 0;
    stream.trailers = answer.trailers;
    nghttp2_data_provider provider{};
    provider.source.ptr = &stream;
    provider.read_callback = &ReadBody;
    nghttp2_submit_response(session_, stream_id, headers.data(), headers.size(),
                            &provider);
  }

  H2Driver& driver_;
  const int fd_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, Stream> streams_;
  // A plain bool will do, since only this connection's thread touches it.
  bool hung_up_ = false;
};

bool H2Driver::Start(int port, std::map<std::string, H2Answer> answers,
                     std::string* error) {
  answers_ = std::move(answers);
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets a test bind a fixed port again while connections of an earlier run linger in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  // getsockname replaces the requested port in `address` with the bound one, which is how port 0
  // turns into a real number.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    *error = std::string("cannot listen at 127.0.0.1:") + std::to_string(port) +
             ": " + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  // Started last, as the new thread reads `answers_` and `listen_fd_` without a lock.
  accepter_ = std::thread([this] { Accept(); });
  return true;
}

H2Driver::~H2Driver() {
  // The flag goes first, then the shutdown that wakes a blocked accept4. The descriptor is closed
  // only after the joins, so that its number cannot be reused while a thread still accepts on it.
  stopping_ = true;
  if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
  if (accepter_.joinable()) accepter_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

void H2Driver::Accept() {
  while (!stopping_) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A signal or a client that gave up early concerns one attempt only; other errors, such as
      // the one after the destructor's shutdown, end the thread.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (stopping_) {
      close(fd);
      return;
    }
    // nghttp2 writes an answer as several frames; without this the last of
    // them waits for the client's delayed acknowledgement (about 40 ms).
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The destructor joins this thread before it reads `connections_`.
    connections_.emplace_back([this, fd] { Connection(*this, fd).Serve(); });
  }
}

void H2Driver::Record(Call call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<H2Driver::Call> H2Driver::calls() const {
  // The copy is made before the lock is released, so the caller can read it while more calls
  // arrive.
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

int OpenUnfinishedCall(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_send_callback(
      callbacks, [](nghttp2_session* /*session*/, const uint8_t* data,
                    size_t length, int /*flags*/, void* user_data) {
        const int socket_fd = *static_cast<int*>(user_data);
        return write(socket_fd, data, length);
      });
  // The session holds a pointer to this variable, which must therefore outlive it.
  int socket_fd = fd;
  nghttp2_session* session = nullptr;
  nghttp2_session_client_new(&session, callbacks, &socket_fd);
  nghttp2_session_callbacks_del(callbacks);
  const std::vector<Header> fields = {
      {":method", "POST"},
      {":scheme", "http"},
      {":path", "/zmcentry.ZorPtzDriverEntry/zmcPan"},
      {":authority", "localhost"},
      {"content-type", "application/grpc"},
      {"te", "trailers"},
  };
  const std::vector<nghttp2_nv> headers = HeaderBlock(fields);
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
  // Without END_STREAM: the request is still to come.
  nghttp2_submit_headers(session, NGHTTP2_FLAG_NONE, -1, nullptr,
                         headers.data(), headers.size(), nullptr);
  // Writes the client preface, SETTINGS and HEADERS. Deleting the session afterwards sends nothing
  // and leaves the socket open, so the server goes on waiting for the request. The caller owns the
  // returned socket.
  const bool sent = nghttp2_session_send(session) == 0;
  nghttp2_session_del(session);
  if (!sent) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace testing_support
