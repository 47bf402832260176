#pragma once
// A VXI-11 gateway on 127.0.0.1 that answers each call as the test says:
// with a record of its choosing, or by closing the connection. It serves
// one connection after another on its own thread, for tests of what a
// client makes of a gateway that breaks the protocol.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/vxi11_protocol.h"
#include "platform/vxi11_rpc.h"
#include "platform/vxi11_xdr.h"

struct MisbehavingGateway {
  // The bytes to send for a call (framed already); nothing: close the connection.
  using Answer = std::function<std::optional<std::string>(const platform::RpcCall& call)>;

  explicit MisbehavingGateway(Answer answer) : answer_(std::move(answer)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~MisbehavingGateway() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  MisbehavingGateway(const MisbehavingGateway&) = delete;
  MisbehavingGateway& operator=(const MisbehavingGateway&) = delete;

  std::string Url() const { return "vxi11://127.0.0.1:" + std::to_string(port) + "/gpib0"; }

  // A proper reply with these results.
  static std::string Reply(const platform::RpcCall& call, const std::string& results) {
    return platform::FrameRecord(platform::EncodeReply(call.xid, platform::kRpcSuccess, results));
  }
  static std::string Words(std::initializer_list<uint32_t> words) {
    platform::XdrWriter w;
    for (uint32_t word : words) w.U32(word);
    return w.Take();
  }
  // create_link's results: link 1, no abort channel, a maxRecvSize of 1024.
  static std::string Linked(const platform::RpcCall& call) { return Reply(call, Words({0, 1, 0, 1024})); }

  uint16_t port = 0;

 private:
  void Serve() {
    while (!stop_) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      platform::RecordAssembler assembler;
      char buffer[4096];
      bool open = true;
      while (open) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
        while (std::optional<std::string> record = assembler.Next()) {
          platform::RpcCall call;
          platform::ParseCall(*record, call);
          std::optional<std::string> bytes = answer_(call);
          if (!bytes) {
            open = false;
            break;
          }
          platform::SendAll(fd, *bytes);
        }
      }
      close(fd);
    }
  }

  Answer answer_;
  int listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
