#pragma once
// The simulated bench as a LAN/GPIB gateway speaking VXI-11: the core and
// abort channels on TCP, service requests through the interrupt channel, and
// the portmapper's GETPORT when it is given port 111. Links "gpib0,N" (and
// "gpib0,N,SAD") reach the instrument at address N, "inst0" the
// oscilloscope, the bare interface name the bus itself (interface clear).
//
// One thread runs the server, and only it touches the bench. A client's
// wait for a service request is the time between its device_enable_srq on
// and off: then the bench delivers the operator's actions and completes a
// pending operation, as it does for ibwait on the simulated bus.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vxi11_protocol.h"
#include "platform/vxi11_rpc.h"
#include "sim/bench.h"

namespace sim {

class Vxi11Server {
 public:
  struct Config {
    std::string listen = "127.0.0.1";
    // The core channel's port; 0: any free one.
    uint16_t port = 0;
    std::string interface = "gpib0";
    // Off: create_intr_chan is refused, as by a gateway without one.
    bool interrupts = true;
    uint32_t max_recv_size = 65536;
  };

  // Binds the core and abort channels; throws std::runtime_error when it cannot.
  Vxi11Server(Bench& bench, Config config);
  ~Vxi11Server();
  Vxi11Server(const Vxi11Server&) = delete;
  Vxi11Server& operator=(const Vxi11Server&) = delete;

  uint16_t Port() const { return core_port_; }
  uint16_t AbortPort() const { return abort_port_; }
  // Answers the portmapper's calls for our programs on `port` of the listen
  // address; false when that port cannot be bound (taken, or not root).
  bool ServePortmapper(uint16_t port = platform::vxi11::kPortmapperPort);

  // Serves until Stop. When the bench ends a scripted run (the program
  // waits for what the scenario will never give), the ProgramEnded of
  // platform::EndProgram comes out of Run. Either way the clients'
  // connections are closed when it returns.
  void Run();
  // Thread-safe.
  void Stop();
  // Thread-safe: a person did something at the bench (the front panel put
  // a PersonAction there); the server looks at the bench at once.
  void Wake();
  // A descriptor of the caller's served by the same wait, such as the
  // terminal of a front panel: `ready` runs on the server's thread when it
  // is readable or hung up, and after a signal cut the wait short; it
  // returns false to be watched no longer. Set before Run; -1: none.
  void Watch(int fd, std::function<bool()> ready);

 private:
  enum class Channel { Core, Abort, Portmapper, InterruptOut };
  struct Connection {
    int fd = -1;
    Channel channel = Channel::Core;
    platform::RecordAssembler assembler;
    uint32_t peer_address = 0;
    // Core connections: the interrupt channel back to the client.
    int interrupt_fd = -1;
    uint32_t interrupt_xid = 0;
  };
  struct Link {
    int owner = -1;  // the core connection's fd
    int address = 0;  // 0: the interface itself
    std::string pending_write;
    bool waiting = false;
    bool signalled = false;
    std::string handle;
    double wait_limit = -1;
  };

  void Serve();
  void Accept(int listener, Channel channel);
  void Close(std::size_t index);
  void Receive(std::size_t index);
  std::string Answer(Connection& connection, const std::string& record, std::optional<int32_t>& waiting_lid);
  std::string Core(Connection& connection, const platform::RpcCall& call, std::optional<int32_t>& waiting_lid);
  std::string PortmapperAnswer(const platform::RpcCall& call);
  // The bench's part of a wait that has just begun on a link.
  void BeginWait(Link& link);
  // Real time: what has fallen due for the waiting links.
  void CatchUp();
  // Sends device_intr_srq for each waiting link whose instrument requests service.
  void SignalRequests();
  // Milliseconds until a waiting link's operation falls due (real time); -1: none.
  int NextDue() const;
  void DropAll();

  Bench& bench_;
  Config config_;
  int core_listener_ = -1;
  int abort_listener_ = -1;
  int portmapper_listener_ = -1;
  uint16_t core_port_ = 0;
  uint16_t abort_port_ = 0;
  int wake_fd_ = -1;
  int watched_fd_ = -1;
  std::function<bool()> watched_ready_;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<int32_t, Link> links_;
  int32_t next_lid_ = 1;
  // The rest of a reply longer than the read that took its start, per address.
  std::map<int, std::string> unread_;
};

}  // namespace sim
