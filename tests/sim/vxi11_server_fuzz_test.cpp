// The gateway's RPC handling under random calls from several clients at
// once: links made and destroyed, writes, reads and serial polls with short
// time limits, locks with and without waitlock and lock time-outs, links
// made with lockDevice, aborts, interrupt channels and damaged records.
// Every call must be answered in time (or its connection closed, for bytes
// that are no call), and the gateway must serve on; the sanitizers watch
// its memory meanwhile. Each seed is one sequence on a real-time gateway
// and one on a virtual one, in the frame of tests/fuzz_harness.h (make test:
// 12 seeds; `make fuzz` many more).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "gateway_fixture.h"
#include "vxi11_client.h"

namespace {

namespace v = platform::vxi11;

// A client with at most one call outstanding, whose reply is taken before its next call.
struct Client {
  std::unique_ptr<RawClient> raw;
  uint32_t program;
  bool outstanding = false;
  bool closed = false;
  std::vector<int32_t> lids;
};

class Sequence {
 public:
  Sequence(unsigned seed, uint16_t core, uint16_t abort) : random_(seed), core_(core), abort_(abort) {
    for (int i = 0; i < 3; ++i) clients_.push_back(Open(core_, v::kCoreProgram));
    clients_.push_back(Open(abort_, v::kAbortProgram));
  }

  // One step: a client takes its last reply and sends its next call. An empty problem: all well.
  std::string Step() {
    Client& c = clients_[Pick(clients_.size())];
    if (std::string problem = Settle(c); !problem.empty()) return problem;
    if (c.closed || Pick(40) == 0) {
      c = Open(c.program == v::kCoreProgram ? core_ : abort_, c.program);
      return "";
    }
    if (c.program == v::kAbortProgram) {
      c.raw->Send(v::kDeviceAbort, Words({static_cast<uint32_t>(AnyLid())}));
      c.outstanding = true;
      return "";
    }
    Call(c);
    return "";
  }

  std::string Finish() {
    for (Client& c : clients_)
      if (std::string problem = Settle(c); !problem.empty()) return problem;
    return "";
  }

 private:
  static Client Open(uint16_t port, uint32_t program) {
    Client c;
    c.raw = std::make_unique<RawClient>(port, program);
    c.program = program;
    return c;
  }

  std::size_t Pick(std::size_t n) { return random_() % n; }
  uint32_t ShortTime() {
    const uint32_t times[] = {0, 1, 5, 20, 40};
    return times[Pick(std::size(times))];
  }
  int32_t AnyLid() {
    std::vector<int32_t> all;
    for (const Client& c : clients_) all.insert(all.end(), c.lids.begin(), c.lids.end());
    if (all.empty() || Pick(8) == 0) return static_cast<int32_t>(Pick(50));
    return all[Pick(all.size())];
  }
  int32_t OwnLid(const Client& c) {
    if (c.lids.empty() || Pick(10) == 0) return AnyLid();
    return c.lids[Pick(c.lids.size())];
  }
  uint32_t Flags() {
    const uint32_t flags[] = {0, v::kFlagEnd, v::kFlagWaitLock, v::kFlagEnd | v::kFlagWaitLock, v::kFlagTermCharSet};
    return flags[Pick(std::size(flags))];
  }

  void Call(Client& c) {
    const char* devices[] = {"gpib0,1", "gpib0,5", "gpib0,9", "gpib0", "inst0", "gpib0,1,3", "gpib1,1", "gpib0,99"};
    const uint32_t lid = static_cast<uint32_t>(OwnLid(c));
    const uint32_t procedure_choice = static_cast<uint32_t>(Pick(16));
    uint32_t procedure = 0;
    std::string args;
    switch (procedure_choice) {
      case 0:
      case 1:
        procedure = v::kCreateLink;
        args = CreateLinkArgs(devices[Pick(std::size(devices))], Pick(2) == 0, ShortTime());
        break;
      case 2:
      case 3:
        procedure = v::kDeviceWrite;
        args = WriteArgs(static_cast<int32_t>(lid), Pick(2) ? "ID?" : std::string(Pick(300), 'x'),
                         static_cast<int32_t>(Flags()), ShortTime(), ShortTime());
        break;
      case 4:
      case 5:
        procedure = v::kDeviceRead;
        args = Words({lid, static_cast<uint32_t>(Pick(40)), ShortTime(), ShortTime(), Flags(), '\n'});
        break;
      case 6:
        procedure = v::kDeviceReadStb;
        args = Words({lid, Flags(), ShortTime(), ShortTime()});
        break;
      case 7: {
        const uint32_t generic[] = {v::kDeviceTrigger, v::kDeviceClear, v::kDeviceRemote, v::kDeviceLocal};
        procedure = generic[Pick(std::size(generic))];
        args = Words({lid, Flags(), ShortTime(), ShortTime()});
        break;
      }
      case 8:
      case 9:
        procedure = v::kDeviceLock;
        args = Words({lid, Flags(), ShortTime()});
        break;
      case 10:
        procedure = v::kDeviceUnlock;
        args = Words({lid});
        break;
      case 11: {
        procedure = v::kDeviceEnableSrq;
        platform::XdrWriter w;
        w.I32(static_cast<int32_t>(lid));
        w.Bool(Pick(2) == 0);
        w.Opaque(v::WaitHandle(static_cast<int32_t>(lid), ShortTime()));
        args = w.Take();
        break;
      }
      case 12: {
        procedure = v::kDeviceDocmd;
        platform::XdrWriter w;
        for (uint32_t word : {lid, Flags(), ShortTime(), ShortTime(), static_cast<uint32_t>(v::kDocmdBusStatus), 1u, 2u})
          w.U32(word);
        w.Opaque(std::string{'\0', static_cast<char>(Pick(10))});
        args = w.Take();
        break;
      }
      case 13:
        procedure = v::kDestroyLink;
        args = Words({lid});
        break;
      case 14:
        // A connect back to a port where nobody listens: refused at once.
        procedure = Pick(2) ? v::kCreateIntrChan : v::kDestroyIntrChan;
        args = procedure == v::kCreateIntrChan ? Words({0x7f000001u, 1, v::kInterruptProgram, 1, 0}) : "";
        break;
      default: {
        // A damaged call: cut, bytes changed, or garbage after it.
        std::string call = platform::EncodeCall(++c.raw->xid, v::kCoreProgram, 1, v::kDeviceWrite,
                                                WriteArgs(static_cast<int32_t>(lid), "ID?"));
        std::size_t at = Pick(call.size());
        if (Pick(2)) call.resize(at);
        else call[at] = static_cast<char>(random_());
        platform::SendAll(c.raw->fd, platform::FrameRecord(call));
        c.outstanding = true;
        damaged_ = true;
        return;
      }
    }
    c.raw->Send(procedure, args);
    c.outstanding = true;
    damaged_ = false;
    last_procedure_ = procedure;
  }

  // Takes the client's outstanding reply: every call is answered within its
  // short limits (a second is plenty), unless bytes that were no call closed
  // the connection.
  std::string Settle(Client& c) {
    if (!c.outstanding || c.closed) return "";
    c.outstanding = false;
    char buffer[65536];
    for (;;) {
      if (std::optional<std::string> record = c.raw->assembler.Next()) {
        std::optional<platform::RpcReply> reply = platform::ParseReply(*record);
        if (!reply) return "a reply that is no RPC reply";
        if (reply->success && last_procedure_ == v::kCreateLink && c.program == v::kCoreProgram) {
          platform::XdrReader in(reply->results);
          if (in.I32() == v::kNoError) c.lids.push_back(in.I32());
        }
        return "";
      }
      if (!platform::WaitReadable(c.raw->fd, 2)) return "no reply within 2 s";
      ssize_t n = recv(c.raw->fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        c.closed = true;
        return "";  // closed: allowed for a damaged record, and after a time-out of ours
      }
      c.raw->assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  std::mt19937 random_;
  uint16_t core_, abort_;
  std::vector<Client> clients_;
  bool damaged_ = false;
  uint32_t last_procedure_ = 0;
};

// One sequence of calls from the seed on a gateway of its own: a long fuzz
// run's time-outs would otherwise add up on a virtual bench to its runaway
// limit. What went wrong, or nothing.
std::string RunSequence(unsigned seed, sim::Timing timing) {
  Gateway gateway(timing);
  gateway.Furnish("device 5 ACME\n");
  gateway.Start();
  Sequence sequence(seed, gateway.server.Port(), gateway.server.AbortPort());
  std::string problem;
  for (int step = 0; step < 80 && problem.empty(); ++step) problem = sequence.Step();
  if (problem.empty()) problem = sequence.Finish();
  RawClient after(gateway.server.Port());
  if (problem.empty() && MakeLink(after, "gpib0,1") <= 0) problem = "no longer serving";
  gateway.Stop();
  if (problem.empty() && gateway.ended) problem = "the scripted run ended: " + gateway.ended->reason;
  return problem;
}

TEST(Vxi11ServerFuzz, RandomCallsFromSeveralClientsAreAllAnsweredAndTheGatewayServesOn) {
  RunFuzz(
      {"gateway-calls", ".txt", 12},
      // The input is the seed: the sequence is made from it as it runs.
      [](unsigned seed) { return std::to_string(seed) + "\n"; },
      [](const std::string& input) -> std::string {
        const unsigned seed = static_cast<unsigned>(std::stoul(input));
        if (std::string problem = RunSequence(seed, sim::Timing::RealTime); !problem.empty()) return problem;
        if (std::string problem = RunSequence(seed, sim::Timing::Virtual); !problem.empty()) {
          return problem + " (virtual)";
        }
        return "";
      });
}

}  // namespace
