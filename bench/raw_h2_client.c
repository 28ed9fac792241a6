/*
 * The least a program can do to make ptzctl's calls: the five unary calls of
 * `ptzctl -p 1 -t -1 -z 0 -l 1 -r`, or with a number N the N calls of a
 * session of `-p 1` and `-p 0` in turn, one after another on one plaintext
 * HTTP/2 connection to localhost:48057, written by hand without any library.
 * The benchmark measures ptzctl against it. Exits 0 when every call was
 * answered with a reply message, 1 otherwise.
 * Usage: raw_h2_client [N]
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kData = 0, kHeaders = 1, kSettings = 4, kPing = 6, kGoaway = 7 };
enum { kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4 };

struct Call {
  const char* method;
  const char* message; /* the request message's bytes */
  size_t length;
};

static const struct Call kCalls[] = {
    {"zmcPan", "\x08\x02", 2},   {"zmcTilt", "", 0},
    {"zmcZoom", "\x08\x01", 2},  {"zmcLight", "\x08\x01", 2},
    {"zmcReset", "\x08\x01", 2},
};
static const struct Call kPanInTurn[] = {
    {"zmcPan", "\x08\x02", 2},
    {"zmcPan", "\x08\x01", 2},
};

static int WriteAll(int fd, const void* data, size_t length) {
  const char* p = data;
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n <= 0) return -1;
    p += n;
    length -= (size_t)n;
  }
  return 0;
}

static int ReadAll(int fd, void* data, size_t length) {
  char* p = data;
  while (length > 0) {
    const ssize_t n = read(fd, p, length);
    if (n <= 0) return -1;
    p += n;
    length -= (size_t)n;
  }
  return 0;
}

static int SendFrame(int fd, int type, int flags, uint32_t stream,
                     const void* payload, size_t length) {
  unsigned char frame[9 + 256];
  if (length > 256) return -1;
  frame[0] = (unsigned char)(length >> 16);
  frame[1] = (unsigned char)(length >> 8);
  frame[2] = (unsigned char)length;
  frame[3] = (unsigned char)type;
  frame[4] = (unsigned char)flags;
  frame[5] = (unsigned char)(stream >> 24);
  frame[6] = (unsigned char)(stream >> 16);
  frame[7] = (unsigned char)(stream >> 8);
  frame[8] = (unsigned char)stream;
  if (length > 0) memcpy(frame + 9, payload, length);
  return WriteAll(fd, frame, 9 + length);
}

/* HPACK: a string as its length (under 127, no Huffman coding) and bytes. */
static size_t PutString(unsigned char* out, const char* text) {
  const size_t length = strlen(text);
  out[0] = (unsigned char)length;
  /* Length-prefixed, so no terminating NUL. */
  /* NOLINTNEXTLINE(bugprone-not-null-terminated-result) */
  memcpy(out + 1, text, length);
  return 1 + length;
}

/* HPACK: a literal field with an indexed name (index < 15), not indexed. */
static size_t LiteralIndexedName(unsigned char* out, int index,
                                 const char* value) {
  out[0] = (unsigned char)index;
  return 1 + PutString(out + 1, value);
}

/* HPACK: a literal field with a literal name, not indexed. */
static size_t LiteralNewName(unsigned char* out, const char* name,
                             const char* value) {
  out[0] = 0;
  const size_t name_size = PutString(out + 1, name);
  return 1 + name_size + PutString(out + 1 + name_size, value);
}

static int SendCall(int fd, uint32_t stream, const struct Call* call) {
  unsigned char headers[256];
  char path[64];
  size_t n = 0;
  snprintf(path, sizeof path, "/zmcentry.ZorPtzDriverEntry/%s", call->method);
  headers[n++] = 0x83;                                        /* :method POST */
  headers[n++] = 0x86;                                        /* :scheme http */
  n += LiteralIndexedName(headers + n, 4, path);              /* :path */
  n += LiteralIndexedName(headers + n, 1, "localhost:48057"); /* :authority */
  n += LiteralNewName(headers + n, "content-type", "application/grpc");
  n += LiteralNewName(headers + n, "te", "trailers");
  if (SendFrame(fd, kHeaders, kEndHeaders, stream, headers, n) != 0) return -1;

  unsigned char data[5 + 16];
  data[0] = 0; /* not compressed */
  data[1] = data[2] = data[3] = 0;
  data[4] = (unsigned char)call->length;
  memcpy(data + 5, call->message, call->length);
  return SendFrame(fd, kData, kEndStream, stream, data, 5 + call->length);
}

/* Reads frames until `stream` ends; 0 when it carried a reply message. */
static int AwaitReply(int fd, uint32_t stream) {
  int replied = 0;
  for (;;) {
    unsigned char header[9];
    unsigned char payload[16384];
    if (ReadAll(fd, header, sizeof header) != 0) return -1;
    const size_t length =
        ((size_t)header[0] << 16) | ((size_t)header[1] << 8) | header[2];
    const int type = header[3];
    const int flags = header[4];
    const uint32_t id = ((uint32_t)(header[5] & 0x7f) << 24) |
                        ((uint32_t)header[6] << 16) |
                        ((uint32_t)header[7] << 8) | header[8];
    if (length > sizeof payload || ReadAll(fd, payload, length) != 0) return -1;
    if (type == kSettings && !(flags & kAck)) {
      if (SendFrame(fd, kSettings, kAck, 0, NULL, 0) != 0) return -1;
    } else if (type == kPing && !(flags & kAck)) {
      if (SendFrame(fd, kPing, kAck, 0, payload, length) != 0) return -1;
    } else if (type == kGoaway) {
      return -1;
    } else if (id == stream) {
      if (type == kData && length >= 5) replied = 1;
      if ((type == kData || type == kHeaders) && (flags & kEndStream)) {
        return replied ? 0 : -1;
      }
    }
  }
}

static int Connect(void) {
  struct addrinfo hints = {0};
  struct addrinfo* addresses = NULL;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo("localhost", "48057", &hints, &addresses) != 0) return -1;
  int fd = -1;
  for (struct addrinfo* a = addresses; a != NULL && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    /* As gRPC does: a frame must not wait for the previous one's ACK. */
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(addresses);
  return fd;
}

int main(int argc, char* argv[]) {
  const struct Call* calls = kCalls;
  size_t count = sizeof kCalls / sizeof kCalls[0];
  size_t cycle = count;
  if (argc > 1) {
    calls = kPanInTurn;
    count = (size_t)strtoul(argv[1], NULL, 10);
    cycle = 2;
  }
  static const char kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  const int fd = Connect();
  if (fd < 0) {
    fprintf(stderr, "raw_h2_client: cannot connect to localhost:48057\n");
    return 1;
  }
  if (WriteAll(fd, kPreface, sizeof kPreface - 1) != 0 ||
      SendFrame(fd, kSettings, 0, 0, NULL, 0) != 0) {
    return 1;
  }
  uint32_t stream = 1;
  for (size_t i = 0; i < count; ++i, stream += 2) {
    const struct Call* call = &calls[i % cycle];
    if (SendCall(fd, stream, call) != 0 || AwaitReply(fd, stream) != 0) {
      fprintf(stderr, "raw_h2_client: %s failed\n", call->method);
      return 1;
    }
  }
  close(fd);
  return 0;
}
