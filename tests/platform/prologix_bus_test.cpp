/*
 * Tests PrologixBus, a GPIB backend that reaches its instruments through an adapter on TCP or a
 * serial line. Converse drives one fixed conversation through the GpibBackend interface and logs a
 * Record after each step; the log taken from the in-process SimBus is the standard that a
 * PrologixBus behind the adapter simulator has to match. Where a test needs wrong answers, silence
 * or a dropped connection, FakeAdapter takes the simulator's place with a thread on a loopback
 * socket. The clients all come from Client, so their addresses pass through ParsePrologixAddress,
 * and an adapter has to be started before its address is used.
 */
#include "platform/prologix_bus.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>

#include "adapter_fixture.h"
#include "platform/clock.h"
#include "platform/gpib.h"
#include "sim/sim_bus.h"
#include "sim/virtual_clock.h"

namespace {

using platform::EBUS;
using platform::ENEB;
using platform::ENOL;
using platform::ERR;
using platform::GpibBackend;
using platform::GpibStatus;
using platform::PrologixBus;
using ::testing::HasSubstr;

// Makes a virtual clock the platform's clock for one scope. Declare it before the adapter and the
// client, so that it is destroyed after them. The destructor resets the clock before the member
// goes, so the platform is not left with a dangling pointer; it does not restore an earlier clock,
// so two of these must not overlap.
struct VirtualTime {
  sim::VirtualClock clock;
  VirtualTime() { platform::SetClock(&clock); }
  ~VirtualTime() { platform::SetClock(nullptr); }
};

// A text that does not parse marks the test as failed, but the client is still built, from a
// default address, so the caller needs no check of its own.
PrologixBus Client(const std::string& bus, PrologixBus::Tuning tuning = {}) {
  std::string error;
  std::optional<platform::PrologixAddress> address = platform::ParsePrologixAddress(bus, error);
  EXPECT_TRUE(address) << error;
  return PrologixBus(address.value_or(platform::PrologixAddress{}), platform::DefaultGpibConf(), tuning);
}

// What one call gave, as a line to compare between buses.
struct Record {
  std::string call;
  // Its meaning depends on the call: a descriptor from Find, a status byte from Rsp, an address
  // from PrimaryAddress, and 0 where the call returns nothing.
  int result = 0;
  GpibStatus status;
  std::string data;
  bool operator==(const Record& o) const {
    return call == o.call && result == o.result && status.sta == o.status.sta && status.err == o.status.err &&
           status.cnt == o.status.cnt && data == o.data;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Record's namespace;
// without it a mismatch between two logs would print as raw bytes.
void PrintTo(const Record& r, std::ostream* os) {
  *os << r.call << " -> " << r.result << " sta " << r.status.sta << " err " << r.status.err << " cnt " << r.status.cnt
      << " data \"" << r.data << "\"";
}

// A conversation that touches every call and its failures.
std::vector<Record> Converse(GpibBackend& bus) {
  std::vector<Record> log;
  GpibStatus s;
  // Reads s by reference, so it logs the status that the latest call left; it must run before the
  // next call overwrites it.
  auto note = [&](const std::string& call, int result = 0, const std::string& data = "") {
    log.push_back(Record{call, result, s, data});
  };
  int board = bus.Find("GPIB0", s);
  note("find board", board);
  int dev = bus.Find("ZEBDEV1", s);
  note("find device", dev);
  // The argument is evaluated before the body of note reads s, so the record holds this call's own
  // status.
  note("find unknown", bus.Find("NOPE", s));
  bus.Sic(board, s);
  note("sic board");
  bus.Sic(dev, s);
  note("sic device");
  std::string reply;
  auto query = [&](const std::string& text, std::size_t max = 255) {
    bus.Write(dev, text, s);
    note("write " + text);
    bus.Read(dev, reply, max, s);
    note("read", 0, reply);
  };
  query("ID?");
  // A limit of 10 splits the 28-byte identification: this read takes "DSO/K935B," and the next
  // one, with no new write between them, must get the remaining 18 bytes.
  query("ID?", 10);
  bus.Read(dev, reply, 255, s);
  note("read rest", 0, reply);
  // Code 9 is the 100 ms limit. The time-outs that follow run in real time in one of the tests, so
  // a longer limit would slow it.
  bus.Tmo(dev, 9, s);
  note("tmo 9");
  query("CH1?VAR");  // silent once: a time-out from a present instrument
  // Bytes that must be escaped: a command to the adapter would answer the read.
  query("++ver\r\n\x1b+");
  uint8_t rejected = 0;
  bus.Rsp(dev, rejected, s);
  note("rsp after the rejected text", rejected);
  // The same descriptor now reaches the second instrument, the one that kBench puts at address 7.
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
  // Polls twice, so that the log also shows what the first poll leaves for the second.
  for (int i = 0; i < 2; ++i) {
    bus.Rsp(dev, stb, s);
    note("rsp", stb);
  }
  bus.Wait(dev, platform::TIMO | platform::RQS, s);
  note("timed wait, nothing");
  bus.Wait(dev, platform::TIMO, s);
  note("wait for time alone");
  // Only RQS is in the mask, so this wait depends on the press line of kBench to end it.
  bus.Wait(dev, platform::RQS, s);
  note("wait for the press");
  for (int i = 0; i < 2; ++i) {
    bus.Rsp(dev, stb, s);
    note("rsp", stb);
  }
  query("EVE?");
  bus.Rsp(board, stb, s);
  note("rsp board");
  bus.Write(99, "x", s);
  note("write unknown descriptor");
  // Primary addresses run from 0 to 30, so 31 is out of range. The address logged next shows what
  // the device is left with after that.
  bus.Pad(dev, 31, s);
  note("pad 31");
  note("primary address", bus.PrimaryAddress(dev).value_or(-1));
  return log;
}

// The simulated bus and the adapter's bench must both be furnished with this text, or their logs
// could not agree. Converse depends on each line: the instrument at address 7, the one unanswered
// CH1?VAR, and the press that ends its last wait.
const char kBench[] =
    "device 7 ACME,DMM 100\n"
    "silent CH1?VAR\n"
    "press 2 after 2\n";

TEST(PrologixBus, EveryCallGivesWhatTheSimulatedBusGivesInEachDialectAndOnEachLine) {
  std::vector<Record> expected;
  double expected_time = 0;
  {
    // This clock lives in a block of its own, so it is gone before the runs below install theirs,
    // and each run counts its time from a new clock.
    VirtualTime time;
    sim::Bench bench;
    sim::Furnish(bench, sim::ParseScenario(kBench, "test"));
    sim::SimBus sim_bus(bench);
    expected = Converse(sim_bus);
    expected_time = bench.Time().Now();
  }
  for (const char* dialect : {"prologix", "ar488"}) {
    for (bool pty : {false, true}) {
      const std::string where = std::string(dialect) + (pty ? " on a pty" : " on TCP");
      VirtualTime time;
      AdapterSim adapter(sim::Timing::Virtual, AdapterConfig(dialect, pty));
      adapter.Furnish(kBench);
      adapter.Start();
      PrologixBus::Tuning tuning;
      tuning.scripted = true;
      PrologixBus client = Client(adapter.server.Bus(), tuning);
      EXPECT_THAT(Converse(client), ::testing::ElementsAreArray(expected)) << where;
      // One clock for both: the scripted run's times are the simulated bus's.
      EXPECT_DOUBLE_EQ(time.clock.Now(), expected_time) << where;
      EXPECT_EQ(client.Dialect(),
                std::string(dialect) == "ar488" ? platform::AdapterDialect::Ar488 : platform::AdapterDialect::Prologix);
      // Shows that the client really met the scripted adapter; the real-time test checks that the
      // word is absent.
      EXPECT_THAT(client.Version(), HasSubstr("(k9xx-sim, scripted)"));
    }
  }
}

TEST(PrologixBus, InRealTimeTheSameCallsGiveTheSameAnswers) {
  // The adapter's own ways: silence for a time-out, a probe for a listener,
  // looks at the SRQ line for a service request.
  std::vector<Record> expected;
  {
    // Only the expected log is made in virtual time. At the end of the block the clock is taken
    // out, and the adapters below run without it, which is why this test compares logs and not
    // times.
    VirtualTime time;
    sim::Bench bench;
    sim::Furnish(bench, sim::ParseScenario(kBench, "test"));
    sim::SimBus sim_bus(bench);
    expected = Converse(sim_bus);
  }
  for (const char* dialect : {"prologix", "ar488"}) {
    AdapterSim adapter(sim::Timing::RealTime, AdapterConfig(dialect));
    adapter.Furnish(kBench);
    adapter.Start();
    PrologixBus::Tuning tuning;
    // Converse runs into several time-outs and an address with no listener, and here each of them
    // costs real time, so the margins are cut short.
    tuning.reply_margin = 0.05;
    tuning.probe_ms = 10;
    tuning.probe_margin = 0.05;
    PrologixBus client = Client(adapter.server.Bus(), tuning);
    EXPECT_THAT(Converse(client), ::testing::ElementsAreArray(expected)) << dialect;
    EXPECT_GT(client.SrqPolls(), 0);
    EXPECT_EQ(client.Version().find("scripted"), std::string::npos);
  }
}

TEST(PrologixBus, PutsBackTheSettingsItChangedAndNothingElse) {
  VirtualTime time;
  AdapterSim adapter(sim::Timing::Virtual, AdapterConfig("prologix", false, true));
  adapter.Furnish("");
  adapter.Start();
  std::map<std::string, int> before;
  for (const char* s : {"mode", "auto", "eoi", "eos", "eot_enable", "eot_char", "read_tmo_ms"})
    before[s] = adapter.server.Adapter().Setting(s);
  {
    // The inner block matters: its end destroys the client, and the settings must be back by then,
    // with no explicit call to restore them.
    PrologixBus client = Client(adapter.server.Bus());
    GpibStatus s;
    EXPECT_GE(client.Find("GPIB0", s), 0);
    int dev = client.Find("ZEBDEV1", s);
    client.Write(dev, "ID?", s);
    std::string reply;
    client.Read(dev, reply, 100, s);
    EXPECT_EQ(reply, "DSO/K935B,CF:91.1CT,FV:v2.1\n");
  }
  adapter.Stop();
  for (const auto& [setting, value] : before) EXPECT_EQ(adapter.server.Adapter().Setting(setting), value) << setting;
}

// A scripted stand-in for an adapter on TCP: each line the bus sends goes
// to `answer`, whose text goes back; nothing from it closes the connection.
class FakeAdapter {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& line)>;
  explicit FakeAdapter(Answer answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 from the zero initialisation, so the kernel picks a free one; getsockname
    // below reads it back for Bus.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length), 0);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket already listens. A client may therefore connect as soon as the
    // constructor returns: the connection waits in the backlog until Serve accepts it.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeAdapter() {
    // On Linux this wakes a thread that is blocked in accept, which then fails and lets Serve
    // return. Without it the join would hang when no client ever connected.
    shutdown(listener_, SHUT_RDWR);
    if (peer_ >= 0) shutdown(peer_, SHUT_RDWR);
    thread_.join();
    // Closed only after the join, so that the descriptor's number cannot be reused while Serve
    // still works with it.
    close(listener_);
  }
  std::string Bus() const { return "prologix://127.0.0.1:" + std::to_string(port_); }

 private:
  // Takes a single connection and returns when it ends; a later one is not accepted. Bytes are
  // gathered up to a newline, so an unfinished line gets no answer.
  void Serve() {
    peer_ = accept(listener_, nullptr, nullptr);
    if (peer_ < 0) return;
    std::string line;
    char c;
    while (read(peer_, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      // An empty text sends nothing and keeps the connection, which the client sees as silence; no
      // value at all leaves the loop and hangs up.
      std::optional<std::string> reply = answer_(line);
      line.clear();
      if (!reply) break;
      const std::string bytes = *reply;
      if (!bytes.empty() && write(peer_, bytes.data(), bytes.size()) < 0) break;
    }
    shutdown(peer_, SHUT_RDWR);
  }

  Answer answer_;
  int listener_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// A Prologix with an oscilloscope at address 1 that answers every query
// "DSO/K935B", unless `odd` says otherwise for a line.
FakeAdapter::Answer Adapter(const std::function<std::optional<std::optional<std::string>>(const std::string&)>& odd) {
  return [odd](const std::string& line) -> std::optional<std::string> {
    // The two levels of optional differ: an empty outer one means that the line is not odd and the
    // usual answers below apply, while a full outer one with an empty inner one means hang up.
    if (std::optional<std::optional<std::string>> special = odd(line)) return *special;
    if (line == "++ver") return "Prologix GPIB-ETHERNET Controller version 01.06.06.00\r\n";
    if (line == "++mode") return "1\r\n";
    if (line == "++srq") return "0\r\n";
    if (line == "++spoll 1") return "0\r\n";
    if (line == "++read eoi") return "DSO/K935B\n\x04";
    if (line.rfind("++", 0) == 0 && line.find(' ') == std::string::npos) return "0\r\n";  // a setting's query
    return "";
  };
}

TEST(PrologixBus, FaultsOfTheAdapterAreTheDriversErrorsWithTheReason) {
  struct Case {
    std::string what;
    // The adapter's odd answers: a line, and what it answers (nothing: closes).
    std::map<std::string, std::optional<std::string>> odd;
    // What the program does after opening the board: "open", "query", "wait", "write 5".
    std::string step;
    int sta, err;
    std::string trouble;
  };
  // The last two rows are no faults of the adapter: silence after "++read eoi" is an ordinary
  // time-out and silence after "++spoll 5" means no listener, so they expect no trouble text,
  // whereas silence after "++srq" is a bus error. The row with the held SRQ line is the reverse:
  // the wait completes with TIMO and err 0, yet leaves a reason. Malformed answers are quoted,
  // with the control byte in "x\x01y" shown as "?", and "16a" is refused rather than read as 16.
  const Case cases[] = {
      {"no adapter at all",
       {{"++ver", "hello\r\n"}},
       "open",
       ERR,
       ENEB,
       "does not answer as a Prologix-style adapter (++ver: it said \"hello\")"},
      {"an adapter that says nothing", {{"++ver", ""}}, "open", ERR, ENEB, "(++ver: no answer)"},
      {"stuck in device mode", {{"++mode", "0\r\n"}}, "open", ERR, ENEB, "stays in device mode"},
      {"unplugged mid-run", {{"ID?", std::nullopt}}, "query", ERR, EBUS, "the adapter closed the connection"},
      {"a reply that never comes", {{"++srq", ""}}, "wait", ERR, EBUS, "the adapter does not answer ++srq"},
      {"garbage on the line", {{"++srq", "x\x01y\r\n"}}, "wait", ERR, EBUS, "the adapter answered \"x?y\" to ++srq"},
      {"garbage for a serial poll",
       {{"++spoll 1", "16a\r\n"}},
       "poll",
       ERR,
       EBUS,
       "the adapter answered \"16a\" to a serial poll"},
      {"a device that holds SRQ",
       {{"++srq", "1\r\n"}},
       "wait",
       platform::CMPL | platform::TIMO,
       0,
       "the SRQ line was held by a device other than the one at address 1"},
      {"a read that times out", {{"++read eoi", ""}}, "query", ERR | platform::TIMO, platform::EABO, ""},
      {"nobody at the address", {{"++spoll 5", ""}}, "write 5", ERR, ENOL, ""},
  };
  for (const Case& c : cases) {
    FakeAdapter fake(Adapter([&c](const std::string& line) -> std::optional<std::optional<std::string>> {
      auto it = c.odd.find(line);
      if (it == c.odd.end()) return std::nullopt;
      // Wraps the map's value in a full outer optional even when that value is empty, so {"ID?",
      // nullopt} closes the connection instead of falling back to the usual answer.
      return it->second;
    }));
    PrologixBus::Tuning tuning;
    tuning.open_timeout = 0.3;
    tuning.command_timeout = 0.2;
    tuning.reply_margin = 0.05;
    tuning.probe_ms = 10;
    tuning.probe_margin = 0.05;
    PrologixBus client = Client(fake.Bus(), tuning);
    // The board's status is kept apart, because the calls that follow overwrite s.
    GpibStatus opened, s;
    int board = client.Find("GPIB0", opened);
    int dev = client.Find("ZEBDEV1", s);
    client.Tmo(dev, 10, s);  // T300ms
    std::string reply;
    uint8_t stb = 0;
    if (c.step == "query") {
      client.Write(dev, "ID?", s);
      client.Read(dev, reply, 100, s);
    } else if (c.step == "wait") {
      // The limit set above is 0.3 s; at 20 looks a second that makes 6 looks, and one more at the
      // start gives the bound of 7 below.
      client.Wait(dev, platform::TIMO | platform::RQS, s);
      // At most 20 looks a second, however the line stands.
      EXPECT_LE(client.SrqPolls(), 7) << c.what;
    } else if (c.step == "poll") {
      client.Rsp(dev, stb, s);
    } else if (c.step == "write 5") {
      client.Pad(dev, 5, s);
      client.Write(dev, "ID?", s);
    } else {
      EXPECT_EQ(board, -1) << c.what;
      // Lets the shared checks below judge the opening itself.
      s = opened;
    }
    EXPECT_EQ(s.sta, c.sta) << c.what;
    EXPECT_EQ(s.err, c.err) << c.what;
    if (c.trouble.empty()) {
      // The message is evaluated only when the check fails, that is when Trouble has a value, so
      // the dereference never meets an empty one.
      EXPECT_FALSE(client.Trouble()) << c.what << ": " << *client.Trouble();
    } else {
      EXPECT_THAT(client.Trouble().value_or(""), HasSubstr(c.trouble)) << c.what;
    }
  }
}

TEST(PrologixBus, ASerialAdapterUnpluggedMidRunIsABusErrorAndOpensAgain) {
  VirtualTime time;
  // Held by pointer so that the test can destroy the adapter while the client is still connected.
  auto adapter = std::make_unique<AdapterSim>(sim::Timing::Virtual, AdapterConfig("prologix", true));
  adapter->Furnish("");
  adapter->Start();
  // Copied now, since the adapter no longer exists when the last check prints it.
  const std::string path = adapter->server.PtyPath();
  PrologixBus::Tuning tuning;
  tuning.open_timeout = 0.3;
  PrologixBus client = Client(adapter->server.Bus(), tuning);
  GpibStatus s;
  client.Find("GPIB0", s);
  int dev = client.Find("ZEBDEV1", s);
  client.Write(dev, "ID?", s);
  EXPECT_EQ(s.sta, platform::CMPL);
  adapter.reset();  // the pseudo-terminal goes: the line hangs up
  std::string reply;
  client.Read(dev, reply, 100, s);
  EXPECT_EQ(s.sta, ERR);
  EXPECT_EQ(s.err, EBUS);
  EXPECT_THAT(client.Trouble().value_or(""), HasSubstr("the adapter is gone (unplugged?)"));
  // The next call tries the port again, and says why it cannot.
  client.Write(dev, "ID?", s);
  EXPECT_EQ(s.err, EBUS);
  EXPECT_TRUE(client.Trouble()) << path;
}

TEST(PrologixBus, ASerialPortIsOneProgramsAtATime) {
  VirtualTime time;
  AdapterSim adapter(sim::Timing::Virtual, AdapterConfig("ar488", true));
  adapter.Furnish("");
  adapter.Start();
  PrologixBus first = Client(adapter.server.Bus());
  PrologixBus second = Client(adapter.server.Bus());
  GpibStatus s;
  EXPECT_GE(first.Find("GPIB0", s), 0);
  // Both clients stay alive to the end of the test: the second is refused because the first, whose
  // Find came earlier, still has the port.
  EXPECT_EQ(second.Find("GPIB0", s), -1);
  EXPECT_EQ(s.err, ENEB);
  EXPECT_THAT(second.Trouble().value_or(""), HasSubstr("is in use by another program"));
}

TEST(PrologixBus, TheAdapterListensOnAHostName) {
  VirtualTime time;
  sim::PrologixServer::Config config = AdapterConfig("prologix");
  // Uses a name in place of the default, then runs a whole query, since a server that merely
  // starts would not show that a client can reach it.
  config.listen = "localhost";
  AdapterSim adapter(sim::Timing::Virtual, config);
  adapter.Furnish("");
  adapter.Start();
  PrologixBus client = Client(adapter.server.Bus());
  GpibStatus s;
  client.Find("GPIB0", s);
  int dev = client.Find("ZEBDEV1", s);
  client.Write(dev, "ID?", s);
  std::string reply;
  client.Read(dev, reply, 100, s);
  EXPECT_THAT(reply, ::testing::StartsWith("DSO/K9"));
}

TEST(PrologixBus, Addresses) {
  struct Case {
    std::string bus;
    std::string device, host;
    int port, baud;
  };
  // Three slashes mean an empty host, so the rest is a device path. Port and baud take their
  // defaults, 1234 and 115200, even where the kind of line does not use them, and the brackets of
  // an IPv6 host are stripped.
  const Case good[] = {
      {"prologix:///dev/ttyUSB0", "/dev/ttyUSB0", "", 1234, 115200},
      {"prologix:///dev/ttyACM0?baud=57600", "/dev/ttyACM0", "", 1234, 57600},
      {"prologix://192.168.1.50", "", "192.168.1.50", 1234, 115200},
      {"prologix://esp.local:23", "", "esp.local", 23, 115200},
      {"prologix://[::1]:1234", "", "::1", 1234, 115200},
  };
  for (const Case& c : good) {
    std::string error;
    std::optional<platform::PrologixAddress> a = platform::ParsePrologixAddress(c.bus, error);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(a) << c.bus << ": " << error;
    EXPECT_EQ(a->device, c.device);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->baud, c.baud);
  }
  // Covers a missing target, a port that is zero or no number, an unsupported speed, an unknown
  // option, an unclosed bracket and another scheme; each refusal must also give a reason.
  for (const char* bad : {"prologix://", "prologix://host:0", "prologix://host:x", "prologix:///dev/tty?baud=7",
                          "prologix:///dev/tty?speed=9600", "prologix://[::1", "vxi11://host/gpib0"}) {
    std::string error;
    EXPECT_FALSE(platform::ParsePrologixAddress(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
