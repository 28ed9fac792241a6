/*
 * Turns a HOST:PORT name into socket addresses, opens a listening socket at each, and accepts
 * connections on one thread that passes each descriptor with its peer name to a handler.
 * Listener::Open resolves and binds on the caller's thread; Start then runs AcceptLoop, and Stop
 * ends it through the wake pipe before closing the sockets. The loop reads the sockets and
 * handlers without a lock, which works because they are set before the thread begins and the
 * sockets are closed only after it is joined. Accept errors either drop one connection, pause the
 * loop, or end it through the failure handler.
 */
#include "listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/escaping.h"

namespace ptzsim {

using ptz_common::Quoted;

namespace {

constexpr int kMaxPort = 65535;
// How long accepting pauses when the process is out of descriptors.
constexpr int kPauseMilliseconds = 10;

// The checks come before std::stoi, which throws on empty text and on numbers beyond int. Five
// digits fit: "99999" converts and is then refused as above 65535, while "00080" gives 80 and "0"
// is kept.
std::optional<int> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int port = std::stoi(std::string(text));
  if (port > kMaxPort) return std::nullopt;
  return port;
}

template <typename Address>
SocketAddress From(const Address& address) {
  SocketAddress result;
  std::memcpy(&result.storage, &address, sizeof address);
  result.length = sizeof address;
  return result;
}

SocketAddress Ipv4(in_addr host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = host;
  address.sin_port = htons(static_cast<uint16_t>(port));
  return From(address);
}

SocketAddress Ipv6(const in6_addr& host, int port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = host;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  return From(address);
}

SocketAddress Loopback4(int port) {
  return Ipv4(in_addr{htonl(INADDR_LOOPBACK)}, port);
}

SocketAddress Loopback6(int port) { return Ipv6(in6addr_loopback, port); }

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS ||
         error == ENOMEM;
}

// The errors of one connection that accept passes on (the connection is
// lost, accepting goes on), as accept(2) lists them, and a firewall's veto.
bool LostConnection(int error) {
  switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETDOWN:
    case ENETUNREACH:
    case EPERM:
      return true;
    default:
      return false;
  }
}

// Whether ::1 can be bound here: IPv6 may be missing or switched off.
bool HasIpv6Loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Port 0 lets the system choose, so the probe tests the address alone and cannot collide with a
  // port in use.
  const SocketAddress any_port = Loopback6(0);
  const bool bound =
      bind(fd, reinterpret_cast<const sockaddr*>(&any_port.storage),
           any_port.length) == 0;
  close(fd);
  return bound;
}

std::optional<std::vector<SocketAddress>> Resolve(const std::string& host,
                                                  int port,
                                                  std::string* error) {
  std::vector<SocketAddress> addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int failed = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (failed != 0) {
    *error = "cannot resolve " + ptz_common::Quoted(host) + ": " +
             gai_strerror(failed);
    return std::nullopt;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    address.set_port(port);
    // The same address bound twice would fail with EADDRINUSE and take the whole listener down
    // with it. Both sides already carry the same port, so equal bytes mean the same address.
    const bool seen = std::any_of(
        addresses.begin(), addresses.end(), [&](const SocketAddress& other) {
          return other.length == address.length &&
                 std::memcmp(&other.storage, &address.storage,
                             address.length) == 0;
        });
    if (!seen) addresses.push_back(address);
  }
  freeaddrinfo(found);
  if (addresses.empty()) {
    *error = ptz_common::Quoted(host) + " has no IPv4 or IPv6 address";
    return std::nullopt;
  }
  return addresses;
}

// A socket listening at `address`, or -1 with errno set.
int ListenAt(const SocketAddress& address) {
  const int family = address.storage.ss_family;
  // Non-blocking, so that AcceptLoop can call accept4 until the queue is empty without getting
  // stuck; close-on-exec, so that a child program does not keep the port.
  const int fd =
      socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return -1;
  const int on = 1;
  // A restart may bind at once over connections in TIME_WAIT; a second
  // listener is still refused, since no port is shared (no SO_REUSEPORT).
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // [::] covers only IPv6, so that 0.0.0.0 can be bound beside it.
  if (family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address.storage),
           address.length) != 0 ||
      listen(fd, SOMAXCONN) != 0) {
    // close may overwrite errno, and Open needs the cause both for its message and to tell
    // EADDRINUSE apart.
    const int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  SocketAddress bound;
  bound.length = sizeof bound.storage;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length);
  return bound.port();
}

}  // namespace

std::string SocketAddress::Text() const {
  char host[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(port());
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
  inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(port());
}

std::string PeerName(const SocketAddress& address) {
  return (address.storage.ss_family == AF_INET6 ? "ipv6:" : "ipv4:") +
         address.Text();
}

int SocketAddress::port() const {
  if (storage.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
}

// The family must be set already, as it decides which field is written. The port must lie in 0 to
// 65535: the cast keeps 16 bits, so 65536 would become 0.
void SocketAddress::set_port(int port) {
  const auto network_port = htons(static_cast<uint16_t>(port));
  if (storage.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(storage).sin6_port = network_port;
  } else {
    reinterpret_cast<sockaddr_in&>(storage).sin_port = network_port;
  }
}

std::optional<std::vector<SocketAddress>> ResolveListenName(
    const std::string& name, std::string* error) {
  std::string_view host = name;
  std::string_view port_text;
  bool bracketed = false;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos || close + 1 >= host.size() ||
        host[close + 1] != ':') {
      *error = ptz_common::Quoted(name) + ": not [IPV6-ADDRESS]:PORT";
      return std::nullopt;
    }
    // For "[::1]:48057" the bracket closes at index 4, so the port is everything from 6 and the
    // host the three characters from 1. The port is cut first because the next line narrows
    // `host`.
    port_text = host.substr(close + 2);
    host = host.substr(1, close - 1);
    bracketed = true;
  } else {
    // The last colon splits the name, so "::1:48057" leaves "::1" as the host, and the colons
    // still in it give the missing brackets away.
    const size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) {
      *error = ptz_common::Quoted(name) + ": no port (HOST:PORT)";
      return std::nullopt;
    }
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (host.find(':') != std::string_view::npos) {
      *error = ptz_common::Quoted(name) +
               ": an IPv6 address goes in brackets, " + "as in [::1]:48057";
      return std::nullopt;
    }
  }
  const std::optional<int> port = ParsePort(port_text);
  if (!port) {
    *error = ptz_common::Quoted(name) +
             ": the port must be 1 to 65535, or 0 for one " +
             "that the system picks";
    return std::nullopt;
  }
  if (host.empty()) {
    *error = ptz_common::Quoted(name) +
             ": no host (localhost, 127.0.0.1, [::1], or " +
             "0.0.0.0 for every address)";
    return std::nullopt;
  }

  const std::string host_text(host);
  in6_addr v6{};
  in_addr v4{};
  if (bracketed) {
    if (inet_pton(AF_INET6, host_text.c_str(), &v6) != 1) {
      *error = ptz_common::Quoted(name) + ": " + ptz_common::Quoted(host_text) +
               " is not an IPv6 address";
      return std::nullopt;
    }
    return std::vector<SocketAddress>{Ipv6(v6, *port)};
  }
  if (inet_pton(AF_INET, host_text.c_str(), &v4) == 1) {
    return std::vector<SocketAddress>{Ipv4(v4, *port)};
  }
  if (strcasecmp(host_text.c_str(), "localhost") == 0) {
    // Clients resolve localhost to ::1 and 127.0.0.1 whatever /etc/hosts
    // lists, so a simulator on one of them alone would miss calls.
    std::vector<SocketAddress> loopback = {Loopback4(*port)};
    if (HasIpv6Loopback()) loopback.push_back(Loopback6(*port));
    return loopback;
  }
  auto resolved = Resolve(host_text, *port, error);
  if (!resolved) *error = ptz_common::Quoted(name) + ": " + *error;
  return resolved;
}

// All or nothing: on an early return or a retry, the destructor of the local listener closes the
// sockets opened so far.
std::unique_ptr<Listener> Listener::Open(const std::string& name,
                                         std::string* error) {
  const auto addresses = ResolveListenName(name, error);
  if (!addresses) {
    *error = "cannot listen at " + *error;
    return nullptr;
  }
  const bool any_port = addresses->front().port() == 0;
  // With port 0 the first socket picks the port; another program may hold
  // it at a later address, and then another port is tried.
  constexpr int kAttempts = 20;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::unique_ptr<Listener> listener(new Listener);
    // A fresh copy for each attempt puts the ports back to 0 after a clash.
    listener->addresses_ = *addresses;
    bool retry = false;
    for (SocketAddress& address : listener->addresses_) {
      if (any_port && !listener->sockets_.empty()) {
        address.set_port(listener->port());
      }
      const int fd = ListenAt(address);
      if (fd < 0) {
        // Only a clash at a later address is worth another port; a failure at the first address,
        // or with a fixed port, is final.
        if (any_port && errno == EADDRINUSE && !listener->sockets_.empty()) {
          retry = true;
          break;
        }
        *error =
            "cannot listen at " + address.Text() + ": " + std::strerror(errno);
        return nullptr;
      }
      listener->sockets_.push_back(fd);
      // port() reads the first address, and later addresses take their port from it, so this must
      // be done before the next one is bound.
      if (any_port) address.set_port(BoundPort(fd));
    }
    if (retry) continue;
    if (pipe2(listener->wake_, O_CLOEXEC) != 0) {
      *error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return nullptr;
    }
    return listener;
  }
  *error = "cannot find one free port for every address of " +
           ptz_common::Quoted(name);
  return nullptr;
}

// Stop joins the accepting thread first, since that thread polls the pipe closed here. The ends
// are still -1 when Open gave up before making the pipe.
Listener::~Listener() {
  Stop();
  for (const int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

std::vector<std::string> Listener::addresses() const {
  std::vector<std::string> texts;
  texts.reserve(addresses_.size());
  for (const SocketAddress& address : addresses_) {
    texts.push_back(address.Text());
  }
  return texts;
}

int Listener::port() const { return addresses_.front().port(); }

// Both handlers are stored before the thread exists, so AcceptLoop needs no lock to read them.
// Call it only once: assigning over a thread that is still joinable terminates the program.
void Listener::Start(Handler handler, FailureHandler failed) {
  handler_ = std::move(handler);
  failed_ = std::move(failed);
  thread_ = std::thread([this] { AcceptLoop(); });
}

// Works without Start and may be repeated, since the thread is then not joinable and the socket
// list is empty. It must not run on the accepting thread, which cannot join itself. The addresses
// are kept, so port() still answers afterwards.
void Listener::Stop() {
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : sockets_) close(fd);
  sockets_.clear();
}

void Listener::AcceptLoop() {
  std::vector<pollfd> polled;
  for (const int fd : sockets_) polled.push_back({fd, POLLIN, 0});
  // The pipe goes last, so that the entries before it match `sockets_` by index.
  polled.push_back({wake_[0], POLLIN, 0});
  bool paused = false;
  for (;;) {
    // While paused, only the wake pipe is watched: a waiting connection
    // would wake every poll at once.
    const auto watched = paused ? polled.end() - 1 : polled.begin();
    const int ready = poll(&*watched, polled.end() - watched,
                           paused ? kPauseMilliseconds : -1);
    if (ready < 0 && errno != EINTR) {
      Fail(std::string("poll: ") + std::strerror(errno));
      return;
    }
    // Checked before accepting, so a stop takes priority over waiting connections. The byte is
    // left unread, as the thread ends here.
    if (polled.back().revents != 0) return;
    paused = false;
    // Each socket is tried whatever poll reported for it: after a pause the sockets were not
    // polled at all, and a needless accept4 just returns EAGAIN.
    for (size_t i = 0; i + 1 < polled.size() && !paused; ++i) {
      for (;;) {
        SocketAddress peer;
        peer.length = sizeof peer.storage;
        const int fd =
            accept4(sockets_[i], reinterpret_cast<sockaddr*>(&peer.storage),
                    &peer.length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          // As gRPC's own listener does: small replies leave at once
          // instead of waiting for the client's delayed acknowledgement.
          const int on = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          // The descriptor belongs to the handler from here on; this loop does not close it.
          handler_(fd, PeerName(peer));
          continue;
        }
        if (OutOfDescriptors(errno)) {
          paused = true;  // the connection waits in the backlog
        } else if (errno == EINTR || LostConnection(errno)) {
          // Tries the same socket again, since other connections may be queued behind the lost
          // one.
          continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
          Fail(std::string("accept: ") + std::strerror(errno));
          return;
        }
        break;
      }
    }
  }
}

void Listener::Fail(const std::string& cause) {
  if (failed_) failed_(cause);
}

// Best effort: when either call fails, the limit stays as it was and nothing is reported.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace ptzsim
