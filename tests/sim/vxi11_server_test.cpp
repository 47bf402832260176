/*
 * Sends the gateway raw bytes over loopback TCP and checks how it takes them: malformed and
 * randomly damaged RPC calls, fragmented records, call-backs to other hosts, host names to listen
 * on, portmapper queries and descriptors served on its own loop. Calls are built unframed, so that
 * a test can damage single bytes, then framed as records and sent over a fresh connection each.
 * The first complete record that comes back, a close or silence is the outcome a test judges.
 * Extra listeners and watched descriptors are set up before the gateway starts.
 */
#include "sim/vxi11_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "gateway_fixture.h"
#include "platform/vxi11_portmapper.h"
#include "platform/vxi11_protocol.h"
#include "platform/vxi11_rpc.h"
#include "platform/vxi11_xdr.h"

namespace {

namespace v = platform::vxi11;
using platform::XdrWriter;

// What the gateway did with some bytes: answered a record, closed the
// connection, or waited for more.
struct Outcome {
  // Waiting is the default, so it is what remains when the wait passes with neither a record nor a
  // close.
  enum Kind { Reply, Closed, Waiting } kind = Waiting;
  // Filled for Reply only: the RPC reply without its record header.
  std::string record;
};

// Sends the bytes as they are, so the caller frames them, and stops at the first complete record;
// later replies are dropped with the connection. The wait starts anew after each piece received,
// so it bounds the silence and not the whole exchange.
Outcome Exchange(uint16_t port, const std::string& bytes, double wait = 2) {
  int fd = platform::ConnectTcp("127.0.0.1", port, 2);
  EXPECT_GE(fd, 0);
  Outcome outcome;
  // The gateway may close while the bytes are still being sent, so a failed send counts as Closed.
  if (fd < 0 || !platform::SendAll(fd, bytes)) {
    if (fd >= 0) close(fd);
    outcome.kind = Outcome::Closed;
    return outcome;
  }
  platform::RecordAssembler assembler;
  char buffer[4096];
  while (platform::WaitReadable(fd, wait)) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // An orderly end (0) and a reset (-1) both count as closed.
    if (n <= 0) {
      outcome.kind = Outcome::Closed;
      break;
    }
    assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (std::optional<std::string> record = assembler.Next()) {
      outcome.kind = Outcome::Reply;
      outcome.record = *record;
      break;
    }
  }
  close(fd);
  return outcome;
}

// An unframed call with the fixed xid 7. One value is enough, because each exchange has its own
// connection and no test compares the xid.
std::string Call(uint32_t procedure, const std::string& args, uint32_t program = v::kCoreProgram,
                 uint32_t version = v::kVersion) {
  return platform::EncodeCall(7, program, version, procedure, args);
}

// Client id 1, no lock, lock timeout 0, then the device as an XDR string: "gpib0,1" takes a length
// word of 7, its 7 bytes and one byte of padding.
std::string CreateLinkArgs(const std::string& device) {
  XdrWriter w;
  w.I32(1);
  w.Bool(false);
  w.U32(0);
  w.Opaque(device);
  return w.Take();
}

// The accept status of a reply, -1 for a denied one.
int AcceptStat(const std::string& record) {
  // Skips the xid and the message type. A reply status other than 0 means denied, and such a reply
  // has no accept status; an accepted one has the verifier's flavour and body before it.
  platform::XdrReader in(record);
  in.U32();
  in.U32();
  if (in.U32() != 0) return -1;
  in.U32();
  in.Opaque(400);
  return static_cast<int>(in.U32());
}

TEST(Vxi11Server, MalformedCallsGetAnRpcErrorOrAClosedConnection) {
  Gateway gateway;
  gateway.Furnish("");
  gateway.Start();
  const uint16_t port = gateway.server.Port();
  auto framed = [](const std::string& payload) { return platform::FrameRecord(payload); };

  std::string bad_credential = Call(v::kCreateLink, CreateLinkArgs("gpib0,1"));
  bad_credential[28 + 3] = 1;   // credential flavour 1 ...
  bad_credential[32] = '\x7f';  // ... with a body of about 2 GB
  std::string reply_not_call = Call(v::kCreateLink, "");
  // Byte 7 is the low byte of the message type, the second word: 0 is a call, 1 a reply.
  reply_not_call[7] = 1;
  std::string old_rpc = Call(v::kCreateLink, CreateLinkArgs("gpib0,1"));
  // Byte 11 is the low byte of the RPC version, the third word, which must be 2.
  old_rpc[11] = 1;
  XdrWriter huge_string;
  huge_string.I32(1);
  huge_string.Bool(false);
  huge_string.U32(0);
  // Only the length of the device name is written, with none of its bytes, so the length must be
  // checked against what is left of the record.
  huge_string.U32(1000000000);

  struct Case {
    const char* what;
    std::string bytes;
    Outcome::Kind kind;
    int stat;  // for a reply: the accept status, -1 denied
  } cases[] = {
      {"a record longer than any VXI-11 message", "\xff\xff\xff\xff" + std::string(64, 'x'), Outcome::Closed, 0},
      {"no RPC call at all", framed(reply_not_call), Outcome::Closed, 0},
      {"an RPC version other than 2", framed(old_rpc), Outcome::Reply, -1},
      {"another program", framed(Call(v::kCreateLink, "", 100003, 3)), Outcome::Reply, platform::kProgUnavail},
      {"another version", framed(Call(v::kCreateLink, "", v::kCoreProgram, 2)), Outcome::Reply,
       platform::kProgMismatch},
      {"an unknown procedure", framed(Call(99, "")), Outcome::Reply, platform::kProcUnavail},
      {"arguments cut short", framed(Call(v::kDeviceWrite, std::string("\0\0\0\1", 4))), Outcome::Reply,
       platform::kGarbageArgs},
      {"a string longer than the record", framed(Call(v::kCreateLink, huge_string.Bytes())), Outcome::Reply,
       platform::kGarbageArgs},
      {"a credential longer than allowed", framed(bad_credential), Outcome::Reply, platform::kGarbageArgs},
      {"a header and no record", std::string("\x80\0\0\x40", 4), Outcome::Waiting, 0},
      {"half a header", std::string("\x80\0", 2), Outcome::Waiting, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A Waiting case always uses up its whole wait, so it gets a short one; for the others 2
    // seconds is only an upper limit.
    Outcome outcome = Exchange(port, c.bytes, c.kind == Outcome::Waiting ? 0.1 : 2);
    EXPECT_EQ(outcome.kind, c.kind);
    if (outcome.kind == Outcome::Reply) {
      EXPECT_EQ(AcceptStat(outcome.record), c.stat);
    }
  }

  // A call in three fragments is one call.
  std::string call = Call(v::kCreateLink, CreateLinkArgs("gpib0,1"));
  std::string fragments;
  // The + 1 keeps the count at three: a call of 64 bytes gives pieces of 22, 22 and 20, where 64 /
  // 3 = 21 would leave a fourth of one byte.
  for (std::size_t at = 0, piece = call.size() / 3 + 1; at < call.size(); at += piece) {
    std::string part = call.substr(at, piece);
    XdrWriter header;
    // The top bit marks the last fragment, the other 31 bits are its length: a last piece of 20
    // bytes has the header 0x80000014.
    header.U32(static_cast<uint32_t>(part.size()) | (at + piece >= call.size() ? 0x80000000u : 0));
    fragments += header.Bytes() + part;
  }
  Outcome whole = Exchange(port, fragments);
  ASSERT_EQ(whole.kind, Outcome::Reply);
  EXPECT_EQ(AcceptStat(whole.record), platform::kRpcSuccess);
}

TEST(Vxi11Server, RandomlyDamagedCallsNeverBringItDown) {
  Gateway gateway;
  gateway.Furnish("device 5 ACME\n");
  gateway.Start();
  const uint16_t port = gateway.server.Port();
  XdrWriter write;
  write.I32(1);
  write.U32(1000);
  write.U32(0);
  write.I32(v::kFlagEnd);
  write.Opaque("ID?");
  XdrWriter read;
  for (uint32_t word : {1u, 255u, 1000u, 0u, 0u, 0u}) read.U32(word);
  XdrWriter intr;
  for (uint32_t word : {0x7f000001u, 1u, v::kInterruptProgram, 1u, 0u}) intr.U32(word);
  XdrWriter docmd;
  for (uint32_t word : {1u, 0u, 1000u, 0u, static_cast<uint32_t>(v::kDocmdBusStatus), 0u, 2u, 2u}) docmd.U32(word);
  // The two data bytes 00 02 and their two bytes of padding, written as one word because their
  // length, 2, already ends the list above.
  docmd.U32(0x00020000);
  const std::string seeds[] = {
      Call(v::kCreateLink, CreateLinkArgs("gpib0,5")),
      Call(v::kDeviceWrite, write.Bytes()),
      Call(v::kDeviceRead, read.Bytes()),
      Call(v::kCreateIntrChan, intr.Bytes()),
      Call(v::kDeviceDocmd, docmd.Bytes()),
      Call(v::kDeviceEnableSrq, std::string("\0\0\0\1\0\0\0\1\0\0\0\0", 12)),
  };
  // A fixed seed, so that a round that failed can be run again.
  std::mt19937 random(20240607);
  for (int round = 0; round < 600; ++round) {
    // One connection: a link first, so that damaged calls can meet it.
    std::string bytes = platform::FrameRecord(seeds[0]);
    std::string call = seeds[random() % std::size(seeds)];
    switch (random() % 3) {
      case 0:
        // The + 1 lets the length run from 0, an empty record, to the whole call left uncut.
        call.resize(random() % (call.size() + 1));
        break;
      case 1:
        for (int flips = 1 + random() % 4; flips > 0; --flips)
          call[random() % call.size()] = static_cast<char>(random());
        break;
      default:
        call += std::string(random() % 64, static_cast<char>(random()));
    }
    // The damage is inside the record: its header is made afterwards and fits the new length, so
    // the call parser is what meets it.
    bytes += platform::FrameRecord(call);
    Outcome outcome = Exchange(port, bytes);
    // The undamaged link call comes first, so a gateway that still serves has something to answer;
    // a close is accepted too, silence is not.
    ASSERT_NE(outcome.kind, Outcome::Waiting) << "round " << round;
  }
  // Still serving.
  Outcome outcome = Exchange(port, platform::FrameRecord(Call(v::kCreateLink, CreateLinkArgs("gpib0,5"))));
  ASSERT_EQ(outcome.kind, Outcome::Reply);
  EXPECT_EQ(AcceptStat(outcome.record), platform::kRpcSuccess);
}

TEST(Vxi11Server, CallsBackOnlyTheHostTheClientComesFrom) {
  Gateway gateway;
  gateway.Furnish("");
  gateway.Start();
  XdrWriter elsewhere;
  for (uint32_t word : {0x0a000001u, 5000u, v::kInterruptProgram, 1u, 0u}) elsewhere.U32(word);
  Outcome outcome = Exchange(gateway.server.Port(), platform::FrameRecord(Call(v::kCreateIntrChan, elsewhere.Bytes())));
  ASSERT_EQ(outcome.kind, Outcome::Reply);
  platform::XdrReader in(outcome.record);
  // Six words come before the results: xid, message type, reply status, the verifier's flavour and
  // its length (0, so no body), and accept status.
  for (int i = 0; i < 6; ++i) in.U32();
  EXPECT_EQ(in.I32(), v::kParameterError);
}

TEST(Vxi11Server, ListensOnAHostNameAsOnAnAddress) {
  sim::Vxi11Server::Config config;
  config.listen = "localhost";
  Gateway gateway(sim::Timing::Virtual, config);
  gateway.Furnish("");
  gateway.Start();
  Outcome outcome =
      Exchange(gateway.server.Port(), platform::FrameRecord(Call(v::kCreateLink, CreateLinkArgs("gpib0,1"))));
  EXPECT_EQ(outcome.kind, Outcome::Reply);

  config.listen = "no-such-host.invalid";
  sim::Bench bench;
  try {
    sim::Vxi11Server server(bench, config);
    // The constructor itself must throw, before any Start.
    ADD_FAILURE() << "served on a host that does not exist";
  } catch (const std::runtime_error& e) {
    // Only the start is compared, since the reason after the colon comes from the system's
    // resolver.
    EXPECT_THAT(e.what(), ::testing::StartsWith("cannot listen on no-such-host.invalid: "));
  }
}

TEST(Vxi11Server, AnswersThePortmappersGetPort) {
  Gateway gateway;
  gateway.Furnish("");
  // A free port stands in for 111, which a test cannot count on.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // Port 0 lets the kernel choose; getsockname then tells which port it was, and the close frees
  // it for the portmapper.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
  close(probe);
  ASSERT_TRUE(gateway.server.ServePortmapper(ntohs(a.sin_port)));
  gateway.Start();
  EXPECT_EQ(platform::PortmapperGetPort("127.0.0.1", v::kCoreProgram, v::kVersion, 2, ntohs(a.sin_port)),
            gateway.server.Port());
  EXPECT_EQ(platform::PortmapperGetPort("127.0.0.1", v::kAbortProgram, v::kVersion, 2, ntohs(a.sin_port)),
            gateway.server.AbortPort());
  // A program the gateway does not serve gets no port.
  EXPECT_EQ(platform::PortmapperGetPort("127.0.0.1", 100003, 3, 2, ntohs(a.sin_port)), std::nullopt);
}

TEST(Vxi11Server, AWatchedDescriptorIsServedOnItsThreadUntilItsCallbackDeclines) {
  Gateway gateway(sim::Timing::RealTime);
  gateway.Furnish("");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::atomic<int> bytes{0};
  std::atomic<int> ends{0};
  // Needs no lock: it is written before the atomic count goes up, and the test reads it only after
  // seeing the count at 2, when no byte is left to cause another write.
  std::thread::id served_on;
  gateway.server.Watch(pipe_fds[0], [&] {
    char c;
    // Takes one byte a call, so "ab" needs two calls: returning true must keep the descriptor
    // watched while data remains.
    if (read(pipe_fds[0], &c, 1) == 1) {
      served_on = std::this_thread::get_id();
      ++bytes;
      return true;
    }
    ++ends;  // hung up: readable for ever after, so it must leave the poll set
    return false;
  });
  gateway.Start();
  auto eventually = [](const std::atomic<int>& count, int wanted) {
    // Polls for up to 10 seconds and returns the last count, so that a failed check shows how far
    // it came.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         count < wanted && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return count.load();
  };
  ASSERT_EQ(write(pipe_fds[1], "ab", 2), 2);
  EXPECT_EQ(eventually(bytes, 2), 2);
  EXPECT_EQ(served_on, gateway.thread.get_id());
  close(pipe_fds[1]);
  EXPECT_EQ(eventually(ends, 1), 1);
  // Each call is a turn of the loop; a descriptor still watched would be
  // seen hung up at each of them.
  for (int i = 0; i < 2; ++i) {
    Outcome outcome = Exchange(gateway.server.Port(), platform::FrameRecord(Call(0, "")));
    ASSERT_EQ(outcome.kind, Outcome::Reply);
    EXPECT_EQ(AcceptStat(outcome.record), platform::kRpcSuccess);
  }
  // Stopped before the last look at the count and before the read end is closed, so that the loop
  // can neither raise the count nor poll a closed descriptor.
  gateway.Stop();
  EXPECT_EQ(ends, 1);
  close(pipe_fds[0]);
}

}  // namespace
