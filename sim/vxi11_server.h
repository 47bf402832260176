#pragma once
// The simulated bench as a LAN/GPIB gateway speaking VXI-11: the core and
// abort channels on TCP, service requests through the interrupt channel, and
// the portmapper (rpcbind's versions 2 to 4, over TCP and UDP) when it is given port
// 111. Links "gpib0,N" (and "gpib0,N,SAD") reach the instrument at address
// N, "inst0" the oscilloscope, the bare interface name the bus itself.
//
// One thread runs the server, and only it touches the bench. Nothing in it
// blocks: a call that must wait (a read with nothing to read, a lock held by
// another link, a connect back for an interrupt channel) is parked on its
// connection and answered when it can end, its time limit passes or the
// abort channel ends it, while every other connection is served. Each
// connection has one call in progress at a time, as VXI-11 clients expect,
// and each turn of the loop serves at most one call of each connection.
//
// The bus does one operation at a time per address, in the order they came:
// a read holds its address until it has its data or its time-out, and the
// other links' operations there wait behind it. Other addresses go on (a
// silent instrument does not stall the rest). A lock taken by another link
// sends the operations parked at its address back to wait for the lock.
//
// A client's wait for a service request is the time between its
// device_enable_srq on and off: then the bench delivers the operator's
// actions and completes a pending operation, as it does for ibwait on the
// simulated bus.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/vxi11_protocol.h"
#include "platform/vxi11_rpc.h"
#include "platform/vxi11_xdr.h"
#include "sim/bench.h"
#include "sim/bench_port.h"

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
    // Connections of all channels at once (one host at most three quarters
    // of them); when all are taken, a newcomer takes the place of the
    // connection idle longest that holds no link.
    std::size_t max_connections = 256;
    std::size_t max_links_per_connection = 128;
    // The bytes of a write without END that a link holds (a gateway's buffer).
    std::size_t max_pending_write = 1 << 20;
    // Replies not yet taken by the client; a connection beyond it is closed.
    std::size_t max_output = 256 * 1024;
    // A connection that holds no link is closed after this long without a call.
    double idle_seconds = 60;
    // The time a connect back for an interrupt channel may take.
    double connect_seconds = 2;
    // Off: the question whether it is a simulated bench is refused, as a
    // real gateway refuses it (a stand-in for one, for tests of clients).
    bool says_simulated = true;
  };

  // Binds the core and abort channels; throws std::runtime_error when it cannot.
  Vxi11Server(Bench& bench, Config config);
  ~Vxi11Server();
  Vxi11Server(const Vxi11Server&) = delete;
  Vxi11Server& operator=(const Vxi11Server&) = delete;

  uint16_t Port() const { return core_port_; }
  uint16_t AbortPort() const { return abort_port_; }
  // Answers the portmapper's calls on `port` of the listen address, TCP and
  // UDP; false when that port cannot be bound (taken, or not root).
  bool ServePortmapper(uint16_t port = platform::vxi11::kPortmapperPort);

  // Serves until Stop. When the bench ends a scripted run (the program
  // waits for what the scenario will never give), the ProgramEnded of
  // platform::EndProgram comes out of Run. Either way the clients'
  // connections are closed when it returns.
  void Run();
  // Thread-safe and safe in a signal handler.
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
  enum class InterruptState { None, Connecting, Up };
  // A call that waits; answered with one of its results.
  struct Parked {
    uint32_t xid = 0;
    int32_t lid = 0;
    int address = 0;
    // The call's results once it can end; nothing while it must wait.
    std::function<std::optional<std::string>()> attempt;
    // An operation on the bus at `address`: it takes its turn there, after
    // the operations that came before it (`order`).
    bool operation = false;
    uint64_t order = 0;
    // Waits for the device's lock first (until lock_deadline); with
    // wait_lock (waitlock with a lock_timeout) it may wait for it again when
    // another link takes it.
    bool needs_lock = false;
    bool wait_lock = false;
    uint32_t lock_timeout = 0;
    // On the network clock; io_limit in seconds, for a virtual bench's clock.
    double lock_deadline = 0;
    double io_deadline = 0;
    double io_limit = 0;
    std::string locked, timed_out, aborted;
  };
  struct Connection {
    int fd = -1;
    Channel channel = Channel::Core;
    platform::RecordAssembler assembler;
    std::string output;
    uint32_t peer_address = 0;
    double last_call = 0;  // on the network clock
    bool closed = false;
    // The events the loop's epoll set waits for on it.
    uint32_t watched_events = 0;
    std::optional<Parked> parked;
    std::set<int32_t> links;
    // Core connections: the interrupt channel back to the client.
    Connection* interrupt = nullptr;
    InterruptState interrupt_state = InterruptState::None;
    uint32_t interrupt_xid = 0;
    // Interrupt channels: the core connection it serves, and its connect.
    Connection* owner = nullptr;
    double connect_deadline = 0;
  };
  struct Link {
    Connection* owner = nullptr;
    int address = 0;  // 0: the interface itself
    std::string pending_write;
    bool srq_enabled = false;
    std::string handle;
    double wait_limit = -1;
  };
  // A procedure's answer: its results, or an RPC error, or parked.
  struct Outcome {
    platform::AcceptStat stat = platform::kRpcSuccess;
    std::string results;
    bool parked = false;
  };
  struct Request {
    Connection* connection;  // nothing for a call over UDP
    platform::XdrReader in;
    uint32_t xid;
    uint32_t procedure;
  };
  // A program that the portmapper gives out.
  struct Registration {
    uint32_t program;
    uint32_t version;
    uint32_t protocol;
    uint16_t port;
  };
  static Outcome Done(std::string results) { return {platform::kRpcSuccess, std::move(results), false}; }
  static Outcome Garbage() { return {platform::kGarbageArgs, "", false}; }
  using Handler = Outcome (Vxi11Server::*)(Request&);
  struct Procedure {
    uint32_t number;
    Handler handler;
  };
  static const std::vector<Procedure>& CoreProcedures();
  static const std::vector<Procedure>& AbortProcedures();
  static const std::vector<Procedure>& PortmapperProcedures();
  static const std::vector<Procedure>& RpcbindProcedures(uint32_t version);

  // The loop and its connections (vxi11_server.cpp).
  void Turn();
  int PollTimeout() const;
  void Accept(int listener, Channel channel);
  Connection& Add(int fd, Channel channel, uint32_t peer);
  // Brings the events that the loop waits for on a connection up to date.
  void Interest(Connection& connection);
  void Register(int fd, uint64_t tag);
  bool MakeRoom(uint32_t peer);
  std::size_t LiveConnections() const;
  // Holds no link and waits for nothing (an interrupt channel lives as long as its core connection).
  static bool Idle(const Connection& c) { return c.links.empty() && !c.parked && c.channel != Channel::InterruptOut; }
  void Close(Connection& connection);
  void Sweep();
  void Readable(Connection& connection);
  void Writable(Connection& connection);
  // Whether a connection has a call to be served now.
  static bool HasWork(const Connection& c);
  // One call of each connection that has one: a client that sends many
  // calls at once gets no more turns than one that sends one at a time.
  void ServeTurn();
  void ServeOne(Connection& connection);
  void Send(Connection& connection, const std::string& record);
  void ExpireTimers();
  bool RetryParked();
  // Answers the connection's parked call (`results` is taken before the call goes).
  void Finish(Connection& connection, std::string results);
  // An earlier operation that may go on holds the address.
  bool AddressBusy(int address) const;
  // No other connection holds a link: nobody but this client could end its wait.
  bool Alone(const Connection& connection) const;
  void ServeDatagram();
  void DropAll();
  void BeginWait();
  // Real time: what has fallen due for the waiting links.
  void CatchUp();
  // Sends device_intr_srq for each waiting link whose instrument requests service.
  void SignalRequests();
  // Milliseconds until a waiting link's operation falls due (real time); -1: none.
  int NextDue() const;

  // Calls (vxi11_server_calls.cpp).
  std::string Answer(Connection* connection, const std::string& record);
  Outcome Dispatch(const std::vector<Procedure>& table, const platform::RpcCall& call, Connection* connection);
  Link* OwnLink(Request& request, int32_t lid);
  bool MayUse(int32_t lid, int address) const;
  // When a wait of `milliseconds` ends, on the network clock.
  double Deadline(uint32_t milliseconds) const;
  Outcome Guarded(Request& request, int32_t lid, int address, int32_t flags, uint32_t lock_timeout, uint32_t io_timeout,
                  std::function<std::optional<std::string>()> operation, std::string timed_out,
                  bool bus_operation = true);
  int32_t NewLink(Connection& owner, int address);
  void ForgetLink(int32_t lid);
  Outcome CreateLink(Request& r);
  Outcome DeviceWrite(Request& r);
  Outcome DeviceRead(Request& r);
  std::optional<std::string> ReadNow(int32_t lid, uint32_t request_size, int32_t flags, uint32_t term_char);
  Outcome DeviceReadStb(Request& r);
  Outcome DeviceTrigger(Request& r);
  Outcome DeviceClear(Request& r);
  Outcome DeviceRemote(Request& r);
  Outcome DeviceLocal(Request& r);
  Outcome Generic(Request& r, void (Instrument::*message)());
  Outcome DeviceLock(Request& r);
  Outcome DeviceUnlock(Request& r);
  Outcome DeviceEnableSrq(Request& r);
  Outcome DeviceDocmd(Request& r);
  std::string Docmd(int32_t command, const std::string& data);
  Outcome DestroyLink(Request& r);
  Outcome CreateIntrChan(Request& r);
  Outcome DestroyIntrChan(Request& r);
  Outcome DeviceAbort(Request& r);
  Outcome Null(Request& r);
  // The portmapper (vxi11_server_portmap.cpp).
  std::vector<Registration> Registrations() const;
  const Registration* FindRegistration(const std::vector<Registration>& entries, uint32_t program, uint32_t version,
                                       uint32_t protocol, bool exact) const;
  uint32_t HostAddress(const Request& r) const;
  Outcome GetPort(Request& r);
  Outcome Dump(Request& r);
  Outcome Refuse(Request& r);
  Outcome GetAddr(Request& r);
  Outcome RpcbDump(Request& r);
  Outcome GetTime(Request& r);
  Outcome GetAddrList(Request& r);
  Outcome GetStat(Request& r);

  Bench& bench_;
  Config config_;
  // Connections' own times (idle limits, connects): real even on a virtual bench.
  platform::RealClock network_;
  int core_listener_ = -1;
  int abort_listener_ = -1;
  int portmapper_listener_ = -1;
  int portmapper_datagram_ = -1;
  uint16_t core_port_ = 0;
  uint16_t abort_port_ = 0;
  uint16_t portmapper_port_ = 0;
  // The address the channels listen on (host order; INADDR_ANY: every interface).
  uint32_t listen_address_ = 0;
  // The portmapper's calls, per version 2 to 4 and procedure, for GETSTAT.
  uint32_t portmapper_calls_[3][13] = {};
  int wake_fd_ = -1;
  // One epoll set for every descriptor: a turn costs the same however many
  // connections sit idle.
  int epoll_fd_ = -1;
  // Kept free so that a connection can still be taken and refused when
  // every descriptor of the process is used.
  int spare_fd_ = -1;
  int watched_fd_ = -1;
  std::function<bool()> watched_ready_;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<int32_t, Link> links_;
  int32_t next_lid_ = 1;
  uint64_t next_order_ = 1;
  // The link holding each address's lock (address 0: the whole interface).
  std::map<int, int32_t> locks_;
  // Per address, the links waiting for a service request not yet signalled.
  std::map<int, std::set<int32_t>> waiters_;
  // The bench as the bus sees it: messages, and unread rests of replies.
  BenchPort port_;
  // A wait for a service request that begins once its call is answered.
  std::optional<int32_t> begin_wait_;
  // The interface's state that docmd sets and reads.
  bool remote_enable_ = true;
  int bus_address_ = 0;
};

}  // namespace sim
