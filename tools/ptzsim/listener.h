#ifndef PTZSIM_LISTENER_H_
#define PTZSIM_LISTENER_H_

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ptzsim {

// One address to listen at.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  // "127.0.0.1:48057" or "[::1]:48057".
  [[nodiscard]] std::string Text() const;
  [[nodiscard]] int port() const;
  void set_port(int port);
};

// A client's address as gRPC names a peer: "ipv4:127.0.0.1:40000" or
// "ipv6:[::1]:40000".
std::string PeerName(const SocketAddress& address);

// The addresses that a listen name ("HOST:PORT", "[IPV6]:PORT") stands for,
// as a client would reach them: for "localhost" both 127.0.0.1 and ::1
// (where the system has IPv6 loopback), whatever /etc/hosts lists; for an IP
// address that address; for any other name every address it resolves to.
// The port is 1 to 65535, or 0 for one that the system picks. Nothing, with
// the reason in `error`, for anything else.
std::optional<std::vector<SocketAddress>> ResolveListenName(
    const std::string& name, std::string* error);

// Listening sockets at every address of a listen name, and the thread that
// accepts their connections and hands each one on. Running out of
// descriptors only pauses accepting: it goes on as soon as one is free. Any
// other failure is reported, never left silent.
class Listener {
 public:
  // Called on the accepting thread with a connected, non-blocking socket,
  // which it then owns, and the peer's address as gRPC writes it
  // ("ipv4:127.0.0.1:50000").
  using Handler = std::function<void(int fd, std::string peer)>;

  // Binds every address of `name` (one port for all when it is 0). Nothing,
  // with the address and the cause in `error`, when any of them fails.
  static std::unique_ptr<Listener> Open(const std::string& name,
                                        std::string* error);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The addresses with their real port, as text.
  [[nodiscard]] std::vector<std::string> addresses() const;
  [[nodiscard]] int port() const;

  // Called on the accepting thread when accepting fails for good (not for
  // running out of descriptors, which only pauses it), with the cause; the
  // thread then ends.
  using FailureHandler = std::function<void(const std::string& cause)>;

  void Start(Handler handler, FailureHandler failed = nullptr);
  // Stops accepting and closes the listening sockets.
  void Stop();

 private:
  Listener() = default;
  void AcceptLoop();
  void Fail(const std::string& cause);

  std::vector<SocketAddress> addresses_;
  std::vector<int> sockets_;
  int wake_[2] = {-1, -1};  // a pipe that ends the accepting thread's poll
  Handler handler_;
  FailureHandler failed_;
  std::thread thread_;
};

// Raises the soft limit on open descriptors to the hard one, so that many
// clients at once find room before accepting has to pause.
void RaiseDescriptorLimit();

}  // namespace ptzsim

#endif  // PTZSIM_LISTENER_H_
