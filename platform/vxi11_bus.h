#pragma once
// The bus through a LAN/GPIB gateway (or a LAN instrument) speaking VXI-11:
// `--bus vxi11://HOST[:PORT]/INTERFACE`. Names and addresses come from a
// configuration in the Linux GPIB driver's syntax; descriptors are numbered
// as on the simulated bus (from 0 in the order of ibfind, a device never 0).
//
// One link per device address ("gpib0,5", "gpib0,5,SAD"), made at the first
// I/O; ibpad and ibtmo are local. A service request is seen through the
// interrupt channel, or by polling the status byte where the gateway has
// none; the status bytes polled while waiting queue per device, and ibrsp
// takes from that queue before it polls the device. A gateway that goes
// away is reported as a bus error (EBUS); the next call connects again.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor_table.h"
#include "platform/gpib_backend.h"
#include "platform/gpib_conf.h"
#include "platform/vxi11_rpc.h"

namespace platform {

struct Vxi11Address {
  std::string host;
  // 0: ask the gateway's portmapper.
  uint16_t port = 0;
  std::string interface;
};

// "vxi11://HOST[:PORT]/INTERFACE" (an IPv6 HOST in brackets); nothing, with
// `error` set, when the text is no such address.
std::optional<Vxi11Address> ParseVxi11Address(const std::string& bus, std::string& error);

class Vxi11Bus : public GpibBackend {
 public:
  struct Tuning {
    // Off: never ask for an interrupt channel; poll the status byte.
    bool interrupts = true;
    double connect_timeout = 5;
    // Between two polls of the status byte when there is no interrupt
    // channel: the first pause, doubled while nothing comes up to the last.
    double poll_interval = 0.02;
    double max_poll_interval = 0.25;
    // Added to a call's own time limit (the device's time-out) before the
    // gateway counts as gone.
    double reply_margin = 2;
    // After a gateway stopped answering, calls fail at once for this long
    // before it is asked again.
    double silent_retry = 5;
    // Connections to the interrupt channel kept at once (the gateway needs one).
    std::size_t max_interrupt_peers = 4;
  };

  Vxi11Bus(Vxi11Address address, GpibConf conf, Tuning tuning);
  Vxi11Bus(Vxi11Address address, GpibConf conf) : Vxi11Bus(std::move(address), std::move(conf), Tuning{}) {}
  ~Vxi11Bus() override;
  Vxi11Bus(const Vxi11Bus&) = delete;
  Vxi11Bus& operator=(const Vxi11Bus&) = delete;

  int Find(const std::string& name, GpibStatus& status) override;
  void Sic(int ud, GpibStatus& status) override;
  void Pad(int ud, int address, GpibStatus& status) override;
  void Tmo(int ud, int code, GpibStatus& status) override;
  void Write(int ud, const std::string& data, GpibStatus& status) override;
  void Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) override;
  void Rsp(int ud, uint8_t& status_byte, GpibStatus& status) override;
  void Wait(int ud, int mask, GpibStatus& status) override;
  std::optional<int> PrimaryAddress(int ud) const override;

  bool Connected() const { return core_.IsOpen(); }
  // For the user, beside the library's report, one reason a line: what the
  // gateway did wrong during the run (a VXI-11 error with its number and
  // meaning, a refused link, a closed connection, a reply that was none),
  // then why it could not be reached the last time it was not (nothing
  // once it was reached again).
  std::optional<std::string> Trouble() const override;
  // Asks the gateway (k9xx-sim answers, a real gateway refuses the question).
  bool SaysSimulated() override;
  // Whether service requests come through the interrupt channel (known
  // after the first wait for one).
  bool InterruptChannel() const { return interrupt_listener_ >= 0; }
  // The port the gateway calls back on (0: no interrupt channel).
  uint16_t InterruptPort() const;

 private:
  struct Link {
    int32_t lid = 0;
    uint16_t abort_port = 0;
    uint32_t max_recv_size = 0;
  };

  std::string LinkName(const Descriptor& d) const;
  // Within SaysSimulated: a refusal is no trouble.
  bool asking_ = false;
  bool Connect();
  // The gateway is gone: every link and the interrupt channel with it.
  void Disconnect();
  // The gateway is gone, or broke the protocol in `procedure`; one that no
  // longer answers is left alone for a while.
  void BusError(GpibStatus& status, RpcConnection::Failure failure, uint32_t procedure);
  // Results of `procedure` that could not be read: the gateway is taken for gone.
  void Garbled(GpibStatus& status, uint32_t procedure);
  // Keeps a reason line for the end of the run (each once, the first few).
  void Note(const std::string& line);
  // A call's limit: the device's time-out and the margin (< 0: none).
  double CallLimit(const Descriptor& d) const;
  std::optional<Link> LinkTo(const std::string& name, double limit, GpibStatus& status);
  // A call whose arguments start with the link id and whose results start
  // with the VXI-11 error; a link the gateway no longer knows is made again
  // once. Nothing (status set) when the gateway is gone.
  std::optional<std::string> LinkCall(const std::string& name, uint32_t procedure, const std::string& rest,
                                      double timeout, GpibStatus& status, int32_t& error, Link* used = nullptr);
  // Ends the link's call in progress through the gateway's abort channel.
  void AbortCall(const Link& link);
  // A live serial poll; nothing (status set) on failure.
  std::optional<uint8_t> ReadStb(const std::string& name, const Descriptor& d, GpibStatus& status);
  bool SetUpInterrupts(double limit, GpibStatus& status);
  void AcceptInterruptPeer();
  void CloseInterrupts();
  // Waits at most `timeout` seconds (< 0: no limit) for a device_intr_srq.
  // False on time-out or when the gateway closes the core channel (then
  // `gone` is set).
  bool AwaitInterrupt(double timeout, bool& gone);
  void ServeInterruptCalls(std::size_t index);

  Vxi11Address address_;
  GpibConf conf_;
  Tuning tuning_;
  DescriptorTable descriptors_;
  RpcConnection core_;
  std::map<std::string, Link> links_;
  std::map<std::string, std::deque<uint8_t>> polled_;
  int interrupt_listener_ = -1;
  bool interrupts_refused_ = false;
  struct InterruptPeer {
    int fd;
    RecordAssembler assembler;
  };
  std::vector<InterruptPeer> interrupt_peers_;
  bool interrupt_seen_ = false;
  // The gateway's address, the only one that may call back (network order).
  uint32_t gateway_address_ = 0;
  // Kept free so that an interrupt connection can still be taken and
  // refused when every descriptor of the process is used.
  int spare_fd_ = -1;
  std::optional<std::string> trouble_;
  std::vector<std::string> notes_;
  // The end signals' relay stands in front of the program's handlers (from the first read).
  bool relay_held_ = false;
  std::chrono::steady_clock::time_point silent_until_{};
  // Connections taken in the current burst, and the listener's rest after one.
  int burst_ = 0;
  std::chrono::steady_clock::time_point burst_start_{};
  std::chrono::steady_clock::time_point listener_rest_until_{};
};

}  // namespace platform
