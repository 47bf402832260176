#pragma once
// A bare client of a gateway's channels for the server's tests: a call sent
// now and its reply taken later, so that a test can hold a call open while
// other clients work.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/vxi11_protocol.h"
#include "platform/vxi11_rpc.h"
#include "platform/vxi11_xdr.h"

struct RawClient {
  int fd = -1;
  platform::RecordAssembler assembler;
  uint32_t xid = 0;
  uint32_t program;

  explicit RawClient(uint16_t port, uint32_t program_number = platform::vxi11::kCoreProgram, int receive_buffer = 0)
      : program(program_number) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before the connect, so that the window is small from the start.
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~RawClient() {
    if (fd >= 0) close(fd);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void Send(uint32_t procedure, const std::string& args) {
    platform::SendAll(fd, platform::FrameRecord(platform::EncodeCall(++xid, program, 1, procedure, args)));
  }
  // The results of the next reply; nothing when none comes within `wait`
  // seconds or the gateway closed the connection.
  std::optional<std::string> Take(double wait = 10) {
    char buffer[65536];
    for (;;) {
      if (std::optional<std::string> record = assembler.Next()) {
        std::optional<platform::RpcReply> reply = platform::ParseReply(*record);
        if (!reply || !reply->success) return std::nullopt;
        return reply->results;
      }
      if (!platform::WaitReadable(fd, wait)) return std::nullopt;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
  std::optional<std::string> Call(uint32_t procedure, const std::string& args) {
    Send(procedure, args);
    return Take();
  }
  // The first word of the results (the VXI-11 error); -1 without a reply.
  int Error(uint32_t procedure, const std::string& args) {
    std::optional<std::string> results = Call(procedure, args);
    if (!results) return -1;
    platform::XdrReader in(*results);
    return in.I32();
  }
  // True when the gateway has closed the connection (within `wait` seconds).
  bool Closed(double wait = 10) {
    char buffer[65536];
    while (platform::WaitReadable(fd, wait)) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
    return false;
  }
};

inline std::string Words(std::initializer_list<uint32_t> words) {
  platform::XdrWriter w;
  for (uint32_t word : words) w.U32(word);
  return w.Take();
}

inline std::string CreateLinkArgs(const std::string& device, bool lock = false, uint32_t lock_timeout = 0) {
  platform::XdrWriter w;
  w.I32(1);
  w.Bool(lock);
  w.U32(lock_timeout);
  w.Opaque(device);
  return w.Take();
}

inline std::string WriteArgs(int32_t lid, const std::string& data, int32_t flags = platform::vxi11::kFlagEnd,
                             uint32_t lock_timeout = 0, uint32_t io_timeout = 1000) {
  platform::XdrWriter w;
  w.I32(lid);
  w.U32(io_timeout);
  w.U32(lock_timeout);
  w.I32(flags);
  w.Opaque(data);
  return w.Take();
}

inline std::string ReadArgs(int32_t lid, uint32_t io_timeout, int32_t flags = 0) {
  return Words({static_cast<uint32_t>(lid), 255, io_timeout, 0, static_cast<uint32_t>(flags), 0});
}

// Device_GenericParms: lid, flags, lock_timeout, io_timeout.
inline std::string GenericArgs(int32_t lid, int32_t flags = 0, uint32_t lock_timeout = 0) {
  return Words({static_cast<uint32_t>(lid), static_cast<uint32_t>(flags), lock_timeout, 1000});
}

// A link's id; -1 when the gateway refused it.
inline int32_t MakeLink(RawClient& client, const std::string& device) {
  std::optional<std::string> results = client.Call(platform::vxi11::kCreateLink, CreateLinkArgs(device));
  if (!results) return -1;
  platform::XdrReader in(*results);
  int32_t error = in.I32();
  int32_t lid = in.I32();
  return error == 0 ? lid : -1;
}

// The data of a read's results ("" on an error).
inline std::string ReadData(const std::optional<std::string>& results) {
  if (!results) return "";
  platform::XdrReader in(*results);
  if (in.I32() != 0) return "";
  in.I32();
  return in.Opaque(1 << 20);
}
