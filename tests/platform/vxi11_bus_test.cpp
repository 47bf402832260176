/*
 * Runs the Vxi11Bus client against local gateways of several kinds: the simulated bench served in
 * this process or in one of its own, a port that never answers, and a server that answers wrongly.
 * A test usually starts its gateway, builds a client from the address, gets a descriptor from Find
 * and passes it to the other calls. Bus calls leave their outcome in the GpibStatus passed in,
 * which the next call overwrites, so the checks follow at once. Trouble() adds the reason in words
 * when the gateway is at fault.
 */
#include "platform/vxi11_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "gateway_fixture.h"
#include "misbehaving_gateway.h"
#include "platform/clock.h"
#include "platform/gpib.h"
#include "sim/sim_bus.h"
#include "sim/virtual_clock.h"
#include "sim_server_process.h"

namespace {

using platform::GpibBackend;
using platform::GpibStatus;
using platform::Vxi11Bus;

// The address comes from the gateway's own URL, so callers start the gateway first. The parse
// result is dereferenced directly, which relies on that URL being well formed.
Vxi11Bus Client(const Gateway& gateway, Vxi11Bus::Tuning tuning = {}) {
  std::string error;
  return Vxi11Bus(*platform::ParseVxi11Address(gateway.Url(), error), platform::DefaultGpibConf(), tuning);
}

// What one call gave, as a line to compare between buses.
struct Record {
  std::string call;
  int result = 0;
  GpibStatus status;
  std::string data;
  // The call's text takes part in the comparison, so a step that is out of place shows up as well
  // as one with a different result.
  bool operator==(const Record& o) const {
    return call == o.call && result == o.result && status.sta == o.status.sta && status.err == o.status.err &&
           status.cnt == o.status.cnt && data == o.data;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Record; without it a mismatch would be printed as raw bytes.
void PrintTo(const Record& r, std::ostream* os) {
  *os << r.call << " -> " << r.result << " sta " << r.status.sta << " err " << r.status.err << " cnt " << r.status.cnt
      << " data \"" << r.data << "\"";
}

// A conversation that touches every call and its failures.
std::vector<Record> Converse(GpibBackend& bus) {
  std::vector<Record> log;
  GpibStatus s;
  // Copies s as it is at this moment, so a note must come before the next bus call. A call written
  // inside the argument list is fine too: it has run, and set s, before the body starts.
  auto note = [&](const std::string& call, int result = 0, const std::string& data = "") {
    log.push_back(Record{call, result, s, data});
  };
  int board = bus.Find("GPIB0", s);
  note("find board", board);
  int dev = bus.Find("ZEBDEV1", s);
  note("find device", dev);
  note("find unknown", bus.Find("NOPE", s));
  bus.Sic(board, s);
  note("sic board");
  bus.Sic(dev, s);
  note("sic device");
  std::string reply;
  // The buffer is shared by all reads, so after a failed read the log holds whatever that read
  // left in it; both buses must treat the buffer alike.
  auto query = [&](const std::string& text, std::size_t max = 255) {
    bus.Write(dev, text, s);
    note("write " + text);
    bus.Read(dev, reply, max, s);
    note("read", 0, reply);
  };
  query("ID?");
  // Takes only the first ten bytes of the identity; the read after it must get the remainder, not
  // a new reply or the beginning again.
  query("ID?", 10);
  bus.Read(dev, reply, 255, s);
  note("read rest", 0, reply);
  query("CH1?VAR");  // silent once: a time-out from a present instrument
  // This shorter limit also governs the later waits that include TIMO.
  bus.Tmo(dev, 9, s);
  note("tmo 9");
  bus.Pad(dev, 7, s);
  note("pad 7");
  query("ID?");
  bus.Pad(dev, 9, s);
  note("pad 9");
  query(" ");  // nobody there: no listener, then a time-out
  bus.Pad(dev, 1, s);
  note("pad 1");
  bus.Write(dev, "FOO", s);
  note("write FOO");
  uint8_t stb = 0;
  // Polls twice because a serial poll clears the service request on GPIB: the second status byte
  // shows whether the first poll had that effect.
  for (int i = 0; i < 2; ++i) {
    bus.Rsp(dev, stb, s);
    note("rsp", stb);
  }
  bus.Wait(dev, platform::TIMO | platform::RQS, s);
  note("timed wait, nothing");
  bus.Wait(dev, platform::TIMO, s);
  note("wait for time alone");
  // Without TIMO in the mask the wait has no time limit, so it relies on the button press in the
  // scenario.
  bus.Wait(dev, platform::RQS, s);
  note("wait for the press");
  for (int i = 0; i < 2; ++i) {
    bus.Rsp(dev, stb, s);
    note("rsp", stb);
  }
  query("EVE?");
  bus.Rsp(board, stb, s);
  note("rsp board");
  // Find has not given out 99, so this goes down the path for a bad descriptor.
  bus.Write(99, "x", s);
  note("write unknown descriptor");
  // GPIB primary addresses end at 30. The last step then logs which address the descriptor has
  // after this call, with -1 for none.
  bus.Pad(dev, 31, s);
  note("pad 31");
  note("primary address", bus.PrimaryAddress(dev).value_or(-1));
  return log;
}

// Each line serves a step of Converse: address 7 answers after pad 7, CH1?VAR goes unanswered, and
// the press ends the wait that has no time limit.
const char kBench[] =
    "device 7 ACME,DMM 100\n"
    "silent CH1?VAR\n"
    "press 2\n";

// Puts a virtual clock in place of the process-wide one while it lives. The destructor takes it
// out before the member is destroyed, so no later test is left with a pointer to a dead clock.
// Declare it ahead of the bench and the client, so that it outlives them.
struct VirtualTime {
  sim::VirtualClock clock;
  VirtualTime() { platform::SetClock(&clock); }
  ~VirtualTime() { platform::SetClock(nullptr); }
};

// The expected log is not written by hand: the same conversation runs first on the in-process bus,
// then through the gateway. Each run has its own bench furnished from the same text, because the
// conversation uses up the scenario's events.
TEST(Vxi11Bus, EveryCallGivesWhatTheSimulatedBusGives) {
  VirtualTime time;
  sim::Bench bench;
  sim::Furnish(bench, sim::ParseScenario(kBench, "test"));
  sim::SimBus sim_bus(bench);
  std::vector<Record> expected = Converse(sim_bus);

  Gateway gateway;
  gateway.Furnish(kBench);
  gateway.Start();
  Vxi11Bus client = Client(gateway);
  EXPECT_THAT(Converse(client), ::testing::ElementsAreArray(expected));
  EXPECT_TRUE(client.InterruptChannel());
}

// k9xx-sim's gateway says that it is a simulated bench; a gateway that
// refuses the question, as every real one does, is taken for real, and its
// refusal is no trouble to tell the user of.
TEST(Vxi11Bus, OnlyTheSimulatedGatewaySaysItIsSimulated) {
  VirtualTime time;
  for (bool simulated : {true, false}) {
    sim::Vxi11Server::Config config;
    config.says_simulated = simulated;
    Gateway gateway(sim::Timing::Virtual, config);
    gateway.Furnish(kBench);
    gateway.Start();
    Vxi11Bus client = Client(gateway);
    EXPECT_EQ(client.SaysSimulated(), simulated);
    EXPECT_EQ(client.Trouble(), std::nullopt);
  }
  // Nor does a gateway that cannot be reached.
  Vxi11Bus away({"127.0.0.1", 1, "gpib0"}, platform::DefaultGpibConf());
  EXPECT_FALSE(away.SaysSimulated());
}

// Records what it is sent, whole messages only.
class Recorder : public sim::Instrument {
 public:
  std::vector<std::string> messages;
  // Adds one entry per call, so a message handed over in pieces would show as several entries.
  void Receive(const std::string& message, double) override { messages.push_back(message); }
  std::optional<std::string> Reply() override { return std::nullopt; }
  uint8_t SerialPoll() override { return 0; }
  bool RequestingService() const override { return false; }
  void OperatorEvent(int) override {}
};

TEST(Vxi11Bus, AWriteLongerThanTheGatewayTakesGoesInPiecesAndArrivesAsOneMessage) {
  sim::Vxi11Server::Config config;
  // With this limit 3000 bytes need at least three pieces, for example 1024 + 1024 + 952.
  config.max_recv_size = 1024;
  Gateway gateway(sim::Timing::Virtual, config);
  auto recorder = std::make_unique<Recorder>();
  // The reference is taken before Place receives ownership; it is valid as long as the bench keeps
  // the instrument.
  Recorder& received = *recorder;
  gateway.bench.Place(1, std::move(recorder));
  gateway.Start();
  Vxi11Bus client = Client(gateway);
  GpibStatus s;
  int dev = client.Find("ZEBDEV1", s);
  std::string text(3000, 'x');
  // Index 1500 falls in the second full piece (1024 to 2047), so pieces joined in the wrong order
  // would move the y and fail the comparison.
  text[1500] = 'y';
  client.Write(dev, text, s);
  EXPECT_EQ(s.sta, platform::CMPL);
  // The count is that of the whole message, not of the last piece.
  EXPECT_EQ(s.cnt, 3000);
  client.Write(dev, "", s);  // an empty message is still a message
  EXPECT_THAT(received.messages, ::testing::ElementsAre(text, ""));
}

// A person at the bench presses a button a little later, from another thread.
std::thread PressLater(Gateway& gateway, int button) {
  // The delay lets the caller enter its wait first. Wake follows the action so that the server
  // notices it. The thread holds the gateway by reference, so the caller must join it while the
  // gateway still exists.
  return std::thread([&gateway, button] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gateway.bench.PersonAction(sim::Action{sim::ActionKind::Press, button, "", std::nullopt, 0});
    gateway.server.Wake();
  });
}

TEST(Vxi11Bus, ServiceRequestsInRealTimeThroughInterruptsAndByPolling) {
  for (bool interrupts : {true, false}) {
    SCOPED_TRACE(interrupts ? "interrupt channel" : "polling the status byte");
    sim::Vxi11Server::Config config;
    // Off, this leaves the client without an interrupt channel, and the same wait must find the
    // request by polling; the results below have to be equal either way.
    config.interrupts = interrupts;
    Gateway gateway(sim::Timing::RealTime, config);
    gateway.Furnish("");
    gateway.Start();
    Vxi11Bus client = Client(gateway);
    GpibStatus s;
    int dev = client.Find("ZEBDEV1", s);
    std::thread person = PressLater(gateway, 3);
    client.Wait(dev, platform::RQS, s);
    person.join();
    EXPECT_EQ(s.sta, platform::CMPL | platform::RQS);
    EXPECT_EQ(client.InterruptChannel(), interrupts);
    uint8_t stb = 0;
    client.Rsp(dev, stb, s);
    // 96 is 64 + 32, where 64 is the request-service bit of a GPIB status byte. The poll also
    // takes back the request, so the wait after the next write must see a new one.
    EXPECT_EQ(stb, 96);
    // An operation that ends with a service request completes on its own time.
    client.Write(dev, "MEN", s);
    client.Wait(dev, platform::RQS, s);
    EXPECT_EQ(s.sta, platform::CMPL | platform::RQS);
    client.Rsp(dev, stb, s);
    EXPECT_EQ(stb, 96);
  }
}

TEST(Vxi11Bus, AGatewayThatGoesAwayIsABusErrorAndTheNextCallConnectsAgain) {
  // Held by pointer so that it can be destroyed in mid-test while the client lives on.
  auto first = std::make_unique<Gateway>();
  first->Furnish("");
  first->Start();
  Vxi11Bus client = Client(*first);
  uint16_t port = first->server.Port();
  GpibStatus s;
  int dev = client.Find("ZEBDEV1", s);
  client.Write(dev, "ID?", s);
  ASSERT_EQ(s.sta, platform::CMPL);
  first.reset();

  client.Write(dev, "ID?", s);
  EXPECT_EQ(s.sta, platform::ERR);
  EXPECT_EQ(s.err, 14);
  EXPECT_FALSE(client.Connected());

  sim::Vxi11Server::Config same_port;
  // The client keeps the address it was built with, so the second gateway must listen on the very
  // port the first one had.
  same_port.port = port;
  Gateway second(sim::Timing::Virtual, same_port);
  second.Furnish("");
  second.Start();
  // Uses the old descriptor without another Find: descriptors outlast the connection, and the call
  // itself connects again.
  client.Write(dev, "ID?", s);
  EXPECT_EQ(s.sta, platform::CMPL);
  std::string reply;
  client.Read(dev, reply, 255, s);
  EXPECT_EQ(reply, "DSO/K935B,CF:91.1CT,FV:v2.1\n");
}

TEST(Vxi11Bus, AWaitWithoutLimitEndsWhenTheGatewayGoes) {
  // Real time: the gateway drops while the program waits.
  {
    Gateway gateway(sim::Timing::RealTime);
    gateway.Furnish("");
    gateway.Start();
    Vxi11Bus client = Client(gateway);
    GpibStatus s;
    int dev = client.Find("ZEBDEV1", s);
    std::thread stop([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      gateway.server.Stop();
    });
    // RQS alone sets no limit and nobody presses a button, so only the loss of the gateway can end
    // this wait.
    client.Wait(dev, platform::RQS, s);
    stop.join();
    EXPECT_EQ(s.sta, platform::ERR);
    EXPECT_EQ(s.err, 14);
  }
  // A scripted gateway whose scenario has nothing left ends its run.
  {
    Gateway gateway;
    gateway.Furnish("");
    gateway.Start();
    Vxi11Bus client = Client(gateway);
    GpibStatus s;
    int dev = client.Find("ZEBDEV1", s);
    client.Wait(dev, platform::RQS, s);
    EXPECT_EQ(s.err, 14);
    gateway.Stop();
    ASSERT_TRUE(gateway.ended);
    // The two sides learn different things: the client sees just error 14, while the gateway's own
    // run ends with status 3 and a reason naming what was awaited.
    EXPECT_EQ(gateway.ended->status, 3);
    EXPECT_THAT(gateway.ended->reason, ::testing::HasSubstr("a service request from the oscilloscope at address 1"));
  }
}

TEST(Vxi11Bus, AGatewayThatCannotBeReachedIsABoardThatIsNotThere) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // The port is still 0 here, so the system picks a free one and getsockname reads back which.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);  // nobody listens on this port now
  platform::Vxi11Address address{"127.0.0.1", ntohs(a.sin_port), "gpib0"};
  Vxi11Bus client(address, platform::DefaultGpibConf());
  GpibStatus s;
  EXPECT_EQ(client.Find("GPIB0", s), -1);
  EXPECT_EQ(s.err, platform::ENEB);
  int dev = client.Find("ZEBDEV1", s);
  // Finding a device succeeds without a gateway, unlike finding the board; the failure appears at
  // the first write.
  EXPECT_EQ(dev, 1);
  client.Write(dev, "ID?", s);
  EXPECT_EQ(s.sta, platform::ERR);
  EXPECT_EQ(s.err, 14);
}

TEST(Vxi11Bus, ABoardWithoutTimeLimitWaitsForTheGatewayInsteadOfTimingOutAtOnce) {
  Gateway gateway;
  gateway.Furnish("");
  gateway.Start();
  Vxi11Bus client = Client(gateway);
  GpibStatus s;
  int board = client.Find("GPIB0", s);
  // Board and device have separate limits, so both are set to 0 in turn: Sic goes by the board's,
  // the write and read by the device's.
  client.Tmo(board, 0, s);  // TNONE
  client.Sic(board, s);
  EXPECT_EQ(s.sta, platform::CMPL);
  int dev = client.Find("ZEBDEV1", s);
  client.Tmo(dev, 0, s);
  client.Write(dev, "ID?", s);
  std::string reply;
  client.Read(dev, reply, 255, s);
  EXPECT_EQ(reply, "DSO/K935B,CF:91.1CT,FV:v2.1\n");
}

// A port on 127.0.0.1 that takes connections and never answers a call.
struct SilentGateway {
  // Non-blocking, so that accept in Connections returns when the queue is empty instead of
  // hanging. The system completes connections to a listening port by itself, which is why clients
  // get through although nothing here reads or replies.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  uint16_t port = 0;
  SilentGateway() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // A port of 0 (no listener) fails the tests that connect to it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) return;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~SilentGateway() { close(fd); }
  // The connections made to it so far.
  int Connections() {
    int n = 0;
    // Accepting removes a connection from the queue, so a second call would count only those made
    // since.
    for (int c; (c = accept(fd, nullptr, nullptr)) >= 0; ++n) close(c);
    return n;
  }
};

TEST(Vxi11Bus, AfterAGatewayStopsAnsweringTheNextCallsFailAtOnce) {
  SilentGateway silent;
  Vxi11Bus::Tuning tuning;
  tuning.reply_margin = 0.1;
  // A minute is far longer than the scan, so the client must not try the gateway again within it.
  // Asking at each address would take 30 times 0.2 s, about 6 s.
  tuning.silent_retry = 60;
  Vxi11Bus client(platform::Vxi11Address{"127.0.0.1", silent.port, "gpib0"}, platform::DefaultGpibConf(), tuning);
  GpibStatus s;
  int dev = client.Find("ZEBDEV1", s);
  client.Tmo(dev, 9, s);  // T100ms: the first call gives up after 0.2 s
  // A bus scan: one address after another.
  for (int pad = 1; pad <= 30; ++pad) {
    client.Pad(dev, pad, s);
    client.Write(dev, " ", s);
    EXPECT_EQ(s.err, 14) << pad;
  }
  EXPECT_EQ(silent.Connections(), 1) << "the gateway was asked once, not once an address";
  ASSERT_TRUE(client.Trouble());
  EXPECT_EQ(*client.Trouble(), "the gateway 127.0.0.1 does not answer");
}

TEST(Vxi11Bus, SaysWhyAGatewayCannotBeReached) {
  uint16_t port = 0;
  {
    SilentGateway gone;  // nobody listens on its port once it is gone
    // Read while the listener still exists; the end of the block closes it and the port then
    // refuses connections.
    port = gone.port;
  }
  // The names under .invalid are reserved and never resolve, so the second case fails at the
  // lookup, before any connection.
  struct Case {
    std::string host;
    uint16_t port;
    std::string trouble;
  } cases[] = {
      {"127.0.0.1", port, "cannot reach the gateway 127.0.0.1:" + std::to_string(port) + ": connection refused"},
      {"no-such-host.invalid", 5025, "cannot reach the gateway no-such-host.invalid:5025: no such host"},
  };
  for (const Case& c : cases) {
    Vxi11Bus client(platform::Vxi11Address{c.host, c.port, "gpib0"}, platform::DefaultGpibConf());
    GpibStatus s;
    EXPECT_EQ(client.Find("GPIB0", s), -1);
    ASSERT_TRUE(client.Trouble()) << c.host;
    EXPECT_EQ(*client.Trouble(), c.trouble);
  }
}

// Each way a gateway can fail a write gives the library's status as before
// and one reason line for the end of the run, naming the gateway and what
// it did (the VXI-11 error by number and meaning).
TEST(Vxi11Bus, AGatewayThatBreaksTheProtocolIsToldWhy) {
  using Call = platform::RpcCall;
  using G = MisbehavingGateway;
  namespace v = platform::vxi11;
  struct Case {
    const char* what;
    // Called for each request. All cases but the refused link let the link succeed, so that the
    // fault falls on device_write; an empty optional closes the connection.
    G::Answer answer;
    // A VXI-11 error number in a proper reply gives EDVR, or ENOL when the link is refused; a
    // broken connection or RPC reply gives 14.
    int err;
    std::string trouble;
  } cases[] = {
      {"error 4 to every write",
       [](const Call& c) {
         return c.procedure == v::kCreateLink ? G::Linked(c) : G::Reply(c, G::Words({4, 0}));
       },
       platform::EDVR, "answered device_write with VXI-11 error 4 (invalid link identifier)"},
      {"error 11 to a write",
       [](const Call& c) {
         return c.procedure == v::kCreateLink ? G::Linked(c) : G::Reply(c, G::Words({11, 0}));
       },
       platform::EDVR, "answered device_write with VXI-11 error 11 (device locked by another link)"},
      {"a refused link",
       [](const Call& c) {
         return G::Reply(c, G::Words({3, 0, 0, 0}));
       },
       platform::ENOL, "refused the link gpib0,1: VXI-11 error 3 (device not accessible)"},
      {"closed after the link",
       [](const Call& c) { return c.procedure == v::kCreateLink ? std::optional(G::Linked(c)) : std::nullopt; }, 14,
       "closed the connection during device_write"},
      {"the wrong xid",
       [](const Call& c) {
         Call other = c;
         // The link was transaction 1 and the write is 2, hence 102 in the message. The results
         // say success with 3 bytes taken, the length of ID?, so the id is the only thing wrong.
         other.xid += 100;
         return c.procedure == v::kCreateLink ? G::Linked(c) : G::Reply(other, G::Words({0, 3}));
       },
       14, "answered device_write with the wrong transaction id (102, not 2)"},
      {"garbage",
       [](const Call& c) {
         // The framing is correct and just the contents are not a reply, so the client gets a
         // complete record to judge rather than waiting for more bytes.
         return c.procedure == v::kCreateLink ? G::Linked(c) : platform::FrameRecord(G::Words({4, 0xdeadbeef}));
       },
       14, "answered device_write with a record that is no RPC reply"},
      {"garbage arguments",
       [](const Call& c) {
         return c.procedure == v::kCreateLink
                    ? G::Linked(c)
                    : platform::FrameRecord(platform::EncodeReply(c.xid, platform::kGarbageArgs));
       },
       14, "rejected device_write: RPC accept status 4 (garbage arguments)"},
      {"results too short",
       [](const Call& c) { return c.procedure == v::kCreateLink ? G::Linked(c) : G::Reply(c, ""); }, 14,
       "answered device_write with results too short"},
  };
  for (const Case& c : cases) {
    G gateway(c.answer);
    Vxi11Bus::Tuning tuning;
    tuning.reply_margin = 0.1;
    Vxi11Bus client(platform::Vxi11Address{"127.0.0.1", gateway.port, "gpib0"}, platform::DefaultGpibConf(), tuning);
    GpibStatus s;
    int dev = client.Find("ZEBDEV1", s);
    client.Tmo(dev, 9, s);  // T100ms
    client.Write(dev, "ID?", s);
    // Only the ERR bit is compared; the other status bits are left open.
    EXPECT_EQ(s.sta & platform::ERR, platform::ERR) << c.what;
    EXPECT_EQ(s.err, c.err) << c.what;
    ASSERT_TRUE(client.Trouble()) << c.what;
    EXPECT_EQ(*client.Trouble(), "the gateway 127.0.0.1 " + c.trouble) << c.what;
  }
}

// At namespace scope because a lambda that captures cannot serve as a signal handler; the type is
// one that a handler may write.
volatile std::sig_atomic_t program_signal = 0;

TEST(Vxi11Bus, ASignalDuringALongReadEndsItThroughTheAbortChannelThenReachesTheProgram) {
  // The gateway is a process of its own, so a signal sent to this process cannot land on one of
  // the server's threads.
  SimServerProcess gateway({"--no-portmapper"});
  ASSERT_GT(gateway.port, 0) << gateway.line;
  struct sigaction program {
  }, before{};
  program.sa_handler = [](int signal) { program_signal = signal; };
  sigaction(SIGINT, &program, &before);
  Vxi11Bus client(platform::Vxi11Address{"127.0.0.1", static_cast<uint16_t>(gateway.port), "gpib0"},
                  platform::DefaultGpibConf());
  GpibStatus s;
  int dev = client.Find("ZEBDEV1", s);
  client.Tmo(dev, 14, s);  // T30s, and nothing to read
  std::atomic<bool> read_ended{false}, long_past{false};
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGINT);
    // Waits up to 100 times 100 ms, about 10 s, for the read to end. That is well below the 30 s
    // limit, so a read still running then was not ended by the signal.
    for (int i = 0; i < 100 && !read_ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long_past = !read_ended;
  });
  std::string data;
  client.Read(dev, data, 255, s);
  read_ended = true;
  interrupter.join();
  sigaction(SIGINT, &before, nullptr);
  EXPECT_FALSE(long_past) << "the read waited for its time limit";
  EXPECT_EQ(program_signal, SIGINT) << "the program's own handler had the signal after the read";
  EXPECT_EQ(s.sta, platform::ERR | platform::TIMO);
  EXPECT_EQ(s.err, platform::EABO);
  EXPECT_TRUE(client.Connected()) << "the call was aborted, its connection kept";
  // A full query on the same descriptor shows that the link still works and that the aborted read
  // left nothing behind.
  client.Write(dev, "ID?", s);
  client.Read(dev, data, 255, s);
  EXPECT_EQ(data, "DSO/K935B,CF:91.1CT,FV:v2.1\n");
}

TEST(Vxi11Address, ParsesHostPortAndInterface) {
  struct Case {
    std::string text;
    std::string host;
    // 0 means that the text names no port. The field is an int so that -1 fits beside the real
    // ports.
    int port;  // -1: not an address
    std::string interface;
  };
  // Brackets keep an IPv6 address's colons apart from the port's and are not part of the host.
  // 99999 is over the 16-bit limit of 65535. A comma is refused in the interface because it
  // introduces the device address in a link name, as in gpib0,1.
  const Case cases[] = {
      {"vxi11://127.0.0.1/gpib0", "127.0.0.1", 0, "gpib0"},
      {"vxi11://gw.lab:1024/gpib1", "gw.lab", 1024, "gpib1"},
      {"vxi11://[::1]:5025/inst0", "::1", 5025, "inst0"},
      {"vxi11://[::1]/gpib0", "::1", 0, "gpib0"},
      {"vxi11://127.0.0.1", "", -1, ""},
      {"vxi11://127.0.0.1/", "", -1, ""},
      {"vxi11:///gpib0", "", -1, ""},
      {"vxi11://host:/gpib0", "", -1, ""},
      {"vxi11://host:99999/gpib0", "", -1, ""},
      {"vxi11://host:12a/gpib0", "", -1, ""},
      {"vxi11://host/gpib0,5", "", -1, ""},
      {"sim", "", -1, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<platform::Vxi11Address> a = platform::ParseVxi11Address(c.text, error);
    ASSERT_EQ(a.has_value(), c.port >= 0) << c.text;
    if (!a) {
      // The error must quote the rejected text, so that the user sees which address was meant.
      EXPECT_THAT(error, ::testing::HasSubstr(c.text)) << c.text;
      continue;
    }
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->interface, c.interface);
  }
}

}  // namespace
