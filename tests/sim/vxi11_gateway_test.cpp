// The gateway's VXI-11 behaviour as clients meet it: calls that wait never
// hold up other clients, the abort channel, locks, the bus messages, docmd,
// and the bounds of what one client may take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <thread>
#include <vector>

#include "gateway_fixture.h"
#include "sim/simple_instrument.h"
#include "vxi11_client.h"

namespace {

namespace v = platform::vxi11;

const char kIdentity[] = "DSO/K935B,CF:91.1CT,FV:v2.1\n";

std::string Query(RawClient& client, int32_t lid, const std::string& text) {
  if (client.Error(v::kDeviceWrite, WriteArgs(lid, text)) != 0) return "write failed";
  return ReadData(client.Call(v::kDeviceRead, ReadArgs(lid, 1000)));
}

int ErrorOf(const std::optional<std::string>& results) {
  if (!results) return -1;
  platform::XdrReader in(*results);
  return in.I32();
}

TEST(Vxi11Gateway, AReadThatWaitsHoldsUpNobodyAndTheAbortChannelEndsIt) {
  Gateway gateway(sim::Timing::RealTime);
  gateway.Furnish("device 5 ACME\n");
  gateway.Start();
  RawClient waiting(gateway.server.Port());
  int32_t silent = MakeLink(waiting, "gpib0,5");
  waiting.Send(v::kDeviceRead, ReadArgs(silent, 5000));

  RawClient other(gateway.server.Port());
  int32_t scope = MakeLink(other, "gpib0,1");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Query(other, scope, "ID?"), kIdentity) << i;
  EXPECT_EQ(waiting.Take(0), std::nullopt) << "the read is still waiting";

  RawClient abort(gateway.server.AbortPort(), v::kAbortProgram);
  EXPECT_EQ(abort.Error(v::kDeviceAbort, Words({static_cast<uint32_t>(silent)})), v::kNoError);
  EXPECT_EQ(ErrorOf(waiting.Take(1)), v::kAbort);
  EXPECT_EQ(abort.Error(v::kDeviceAbort, Words({9999})), v::kInvalidLink);
  // The connection goes on after the aborted call.
  EXPECT_EQ(Query(waiting, MakeLink(waiting, "gpib0,1"), "ID?"), kIdentity);
}

TEST(Vxi11Gateway, AReadWithoutTimeLimitHoldsItsAddressUntilAbortedAndNeverEndsAScriptedRun) {
  for (sim::Timing timing : {sim::Timing::RealTime, sim::Timing::Virtual}) {
    Gateway gateway(timing);
    gateway.Furnish("");
    gateway.Start();
    RawClient waiting(gateway.server.Port());
    int32_t lid = MakeLink(waiting, "gpib0,1");
    waiting.Send(v::kDeviceRead, ReadArgs(lid, v::kNoTimeLimit));
    EXPECT_EQ(waiting.Take(0.2), std::nullopt);
    // Another client's write waits behind the read, which holds the bus at
    // that address, and ends by its own time-out.
    RawClient other(gateway.server.Port());
    const int32_t other_lid = MakeLink(other, "gpib0,1");
    EXPECT_EQ(other.Error(v::kDeviceWrite, WriteArgs(other_lid, "ID?", v::kFlagEnd, 0, 200)), v::kIoTimeout);
    RawClient abort(gateway.server.AbortPort(), v::kAbortProgram);
    EXPECT_EQ(abort.Error(v::kDeviceAbort, Words({static_cast<uint32_t>(lid)})), v::kNoError);
    EXPECT_EQ(ErrorOf(waiting.Take(2)), v::kAbort);
    EXPECT_EQ(Query(other, other_lid, "ID?"), kIdentity);
    gateway.Stop();
    EXPECT_FALSE(gateway.ended);
  }
}

TEST(Vxi11Gateway, ALockIsExclusiveUntilReleasedAndAWaitForItGoesOnWhenItIs) {
  Gateway gateway(sim::Timing::RealTime);
  gateway.Furnish("");
  gateway.Start();
  const uint16_t port = gateway.server.Port();
  RawClient a(port);
  auto second = std::make_unique<RawClient>(port);
  RawClient& b = *second;
  const int32_t la = MakeLink(a, "gpib0,1");
  const int32_t lb = MakeLink(b, "gpib0,1");
  const uint32_t ua = static_cast<uint32_t>(la), ub = static_cast<uint32_t>(lb);
  ASSERT_EQ(a.Error(v::kDeviceLock, Words({ua, 0, 0})), v::kNoError);
  struct Case {
    const char* what;
    RawClient& client;
    uint32_t procedure;
    std::string args;
    int error;
  } cases[] = {
      {"lock again by its holder", a, v::kDeviceLock, Words({ua, 0, 0}), v::kNoError},
      {"lock by another link", b, v::kDeviceLock, Words({ub, 0, 0}), v::kDeviceLocked},
      {"write by another link", b, v::kDeviceWrite, WriteArgs(lb, "ID?"), v::kDeviceLocked},
      {"serial poll by another link", b, v::kDeviceReadStb, GenericArgs(lb), v::kDeviceLocked},
      {"a link made with lockDevice", b, v::kCreateLink, CreateLinkArgs("gpib0,1", true, 0), v::kDeviceLocked},
      {"unlock without the lock", b, v::kDeviceUnlock, Words({ub}), v::kNoLockHeld},
      {"write by the holder", a, v::kDeviceWrite, WriteArgs(la, "ID?"), v::kNoError},
      {"another device is free", b, v::kCreateLink, CreateLinkArgs("gpib0,2", true, 0), v::kNoError},
  };
  for (Case& c : cases) EXPECT_EQ(c.client.Error(c.procedure, c.args), c.error) << c.what;

  // With waitlock the write waits for the lock, and goes on when it is released.
  b.Send(v::kDeviceWrite, WriteArgs(lb, "ID?", v::kFlagEnd | v::kFlagWaitLock, 10000));
  EXPECT_EQ(b.Take(0.2), std::nullopt);
  EXPECT_EQ(a.Error(v::kDeviceUnlock, Words({ua})), v::kNoError);
  EXPECT_EQ(ErrorOf(b.Take(2)), v::kNoError);
  EXPECT_EQ(a.Error(v::kDeviceUnlock, Words({ua})), v::kNoLockHeld);

  // A wait for the lock ends with 11 when lock_timeout passes; a lock goes
  // with its link's connection.
  ASSERT_EQ(b.Error(v::kDeviceLock, Words({ub, 0, 0})), v::kNoError);
  EXPECT_EQ(a.Error(v::kDeviceLock, Words({ua, v::kFlagWaitLock, 100})), v::kDeviceLocked);
  {
    RawClient interface(port);
    int32_t bus = MakeLink(interface, "gpib0");
    a.Send(v::kDeviceLock, Words({ua, v::kFlagWaitLock, 10000}));
    second.reset();
    EXPECT_EQ(ErrorOf(a.Take(2)), v::kNoError);
    EXPECT_EQ(interface.Error(v::kDeviceLock, Words({static_cast<uint32_t>(bus), 0, 0})), v::kDeviceLocked);
    ASSERT_EQ(a.Error(v::kDeviceUnlock, Words({ua})), v::kNoError);
    // A lock on the interface holds the whole bus.
    ASSERT_EQ(interface.Error(v::kDeviceLock, Words({static_cast<uint32_t>(bus), 0, 0})), v::kNoError);
    EXPECT_EQ(a.Error(v::kDeviceWrite, WriteArgs(la, "ID?")), v::kDeviceLocked);
  }
  // Once the interface's connection is gone, a write that waits for the lock goes on.
  EXPECT_EQ(a.Error(v::kDeviceWrite, WriteArgs(la, "ID?", v::kFlagEnd | v::kFlagWaitLock, 10000)), v::kNoError);
}

// Two links, A and B: B's read (without time limit) waits at an address
// where nothing is to be read, A queries the oscilloscope at address 1 with
// a write of io_timeout 300 ms; then the abort channel ends B's read. One
// operation at a time per address, in the order they came; what is produced
// for the lock's holder goes to nobody else.
TEST(Vxi11Gateway, TwoLinksShareAnAddressOneOperationAtATimeAndTheLockKeepsTheHoldersReplies) {
  struct Case {
    const char* what;
    const char* b_device;
    enum { None, Before, During } lock;
    bool b_waits_for_lock;
    int a_write;  // 15: it waited behind B's read until its own time-out
    int b_error;
  } cases[] = {
      {"same address", "gpib0,1", Case::None, false, v::kIoTimeout, v::kAbort},
      {"same address, A locked it first", "gpib0,1", Case::Before, false, v::kNoError, v::kDeviceLocked},
      {"same address, A locked it first, B waits for the lock", "gpib0,1", Case::Before, true, v::kNoError, v::kAbort},
      {"same address, A locks it while B reads", "gpib0,1", Case::During, false, v::kNoError, v::kDeviceLocked},
      {"same address, A locks it while B reads with waitlock", "gpib0,1", Case::During, true, v::kNoError, v::kAbort},
      {"other address", "gpib0,5", Case::None, false, v::kNoError, v::kAbort},
      {"other address, A locked its own", "gpib0,5", Case::Before, false, v::kNoError, v::kAbort},
  };
  for (const Case& c : cases) {
    Gateway gateway(sim::Timing::RealTime);
    gateway.Furnish("device 5 ACME\n");
    gateway.Start();
    RawClient a(gateway.server.Port()), b(gateway.server.Port());
    RawClient abort(gateway.server.AbortPort(), v::kAbortProgram);
    const int32_t la = MakeLink(a, "gpib0,1"), lb = MakeLink(b, c.b_device);
    const uint32_t ua = static_cast<uint32_t>(la), ub = static_cast<uint32_t>(lb);
    if (c.lock == Case::Before) {
      ASSERT_EQ(a.Error(v::kDeviceLock, Words({ua, 0, 0})), v::kNoError) << c.what;
    }
    const uint32_t flags = c.b_waits_for_lock ? v::kFlagWaitLock : 0;
    b.Send(v::kDeviceRead, Words({ub, 255, v::kNoTimeLimit, 60000, flags, 0}));
    // B's read is answered at once (refused) or has reached the gateway and waits.
    std::optional<std::string> b_read = b.Take(0.2);
    if (c.lock == Case::During) {
      EXPECT_EQ(b_read, std::nullopt) << c.what;
      ASSERT_EQ(a.Error(v::kDeviceLock, Words({ua, 0, 0})), v::kNoError) << c.what;
    }
    EXPECT_EQ(a.Error(v::kDeviceWrite, WriteArgs(la, "ID?", v::kFlagEnd, 0, 300)), c.a_write) << c.what;
    if (c.a_write == v::kNoError) {
      EXPECT_EQ(ReadData(a.Call(v::kDeviceRead, ReadArgs(la, 1000))), kIdentity) << c.what;
    }
    if (c.lock != Case::None) {
      EXPECT_EQ(a.Error(v::kDeviceUnlock, Words({ua})), v::kNoError) << c.what;
    }
    EXPECT_EQ(abort.Error(v::kDeviceAbort, Words({ub})), v::kNoError) << c.what;
    if (!b_read) b_read = b.Take(3);
    EXPECT_EQ(ErrorOf(b_read), c.b_error) << c.what;
    // Once B's read has ended, A's query goes through in every case.
    EXPECT_EQ(Query(a, la, "ID?"), kIdentity) << c.what;
  }
}

// A link made with lockDevice waits for another link's lock, and after its
// lock_timeout is refused with 11; the answer outlives the waiting call.
TEST(Vxi11Gateway, ALinkThatWaitsForALockIsRefusedCleanlyAtItsTimeOut) {
  Gateway gateway(sim::Timing::RealTime);
  gateway.Furnish("");
  gateway.Start();
  RawClient holder(gateway.server.Port()), asking(gateway.server.Port());
  const int32_t held = MakeLink(holder, "gpib0,1");
  ASSERT_EQ(holder.Error(v::kDeviceLock, Words({static_cast<uint32_t>(held), 0, 0})), v::kNoError);
  for (uint32_t lock_timeout : {0u, 200u}) {
    std::optional<std::string> results = asking.Call(v::kCreateLink, CreateLinkArgs("gpib0,1", true, lock_timeout));
    ASSERT_TRUE(results) << lock_timeout;
    platform::XdrReader in(*results);
    EXPECT_EQ(in.I32(), v::kDeviceLocked) << lock_timeout;
    EXPECT_EQ(in.I32(), 0) << lock_timeout;
    EXPECT_EQ(in.U32(), gateway.server.AbortPort()) << lock_timeout;
    EXPECT_EQ(in.U32(), 0u) << lock_timeout;
    EXPECT_TRUE(in.Ok() && in.Rest().empty()) << lock_timeout;
  }
}

// Under a script a wait that another client could end waits in real time
// as at a real gateway, and its time passes on the bench's virtual clock.
TEST(Vxi11Gateway, AScriptedGatewayWaitsAClientsTimeOutAsInRealTime) {
  Gateway gateway(sim::Timing::Virtual);
  gateway.Furnish("");
  gateway.Start();
  RawClient a(gateway.server.Port()), b(gateway.server.Port());
  const int32_t la = MakeLink(a, "gpib0,1"), lb = MakeLink(b, "gpib0,1");
  ASSERT_EQ(a.Error(v::kDeviceLock, Words({static_cast<uint32_t>(la), 0, 0})), v::kNoError);
  b.Send(v::kDeviceWrite, WriteArgs(lb, "ID?", v::kFlagEnd | v::kFlagWaitLock, 5000));
  EXPECT_EQ(b.Take(0.2), std::nullopt) << "waits for the lock";
  ASSERT_EQ(a.Error(v::kDeviceUnlock, Words({static_cast<uint32_t>(la)})), v::kNoError);
  EXPECT_EQ(ErrorOf(b.Take(2)), v::kNoError);
  EXPECT_EQ(ReadData(b.Call(v::kDeviceRead, ReadArgs(lb, 1000))), kIdentity);
  // A read with nothing to say ends by its time-out, not before.
  b.Send(v::kDeviceRead, ReadArgs(lb, 400));
  EXPECT_EQ(b.Take(0.2), std::nullopt);
  EXPECT_EQ(ErrorOf(b.Take(2)), v::kIoTimeout);
  gateway.Stop();
  EXPECT_DOUBLE_EQ(gateway.bench.Clock().Now(), 0.4);
}

// A record of endless empty fragments, or of more bytes than a call can
// hold, closes its connection; the others go on.
TEST(Vxi11Gateway, ARecordOfTooManyFragmentsOrBytesClosesItsConnection) {
  Gateway gateway(sim::Timing::RealTime);
  gateway.Furnish("");
  gateway.Start();
  RawClient good(gateway.server.Port());
  const int32_t lid = MakeLink(good, "gpib0,1");
  const std::string empty_fragment(4, '\0');
  std::string fragments;
  for (int i = 0; i < 1000; ++i) fragments += empty_fragment;
  const std::string too_long = Words({0x80000000u | (1u << 20)}) + std::string(1 << 20, 'x');
  for (const std::string& bytes : {fragments, too_long}) {
    RawClient abuser(gateway.server.Port());
    platform::SendAll(abuser.fd, bytes);
    EXPECT_TRUE(abuser.Closed(2)) << bytes.size();
    EXPECT_EQ(Query(good, lid, "ID?"), kIdentity);
  }
}

TEST(Vxi11Gateway, ClearTriggerRemoteAndLocalReachTheInstrument) {
  Gateway gateway(sim::Timing::RealTime);
  auto device = std::make_unique<sim::SimpleInstrument>("ACME");
  sim::SimpleInstrument& acme = *device;
  gateway.bench.Place(5, std::move(device));
  gateway.Start();
  RawClient client(gateway.server.Port());
  const int32_t lid = MakeLink(client, "gpib0,5");
  ASSERT_EQ(client.Error(v::kDeviceWrite, WriteArgs(lid, "ID?")), 0);
  EXPECT_EQ(client.Error(v::kDeviceClear, GenericArgs(lid)), 0);
  EXPECT_EQ(ErrorOf(client.Call(v::kDeviceRead, ReadArgs(lid, 0))), v::kIoTimeout) << "the clear emptied its output";
  // A clear also drops a message whose end has not come.
  ASSERT_EQ(client.Error(v::kDeviceWrite, WriteArgs(lid, "I", 0)), 0);
  EXPECT_EQ(client.Error(v::kDeviceClear, GenericArgs(lid)), 0);
  ASSERT_EQ(client.Error(v::kDeviceWrite, WriteArgs(lid, "ID?")), 0);
  EXPECT_EQ(ReadData(client.Call(v::kDeviceRead, ReadArgs(lid, 1000))), "ACME\n");
  EXPECT_EQ(client.Error(v::kDeviceTrigger, GenericArgs(lid)), 0);
  EXPECT_EQ(client.Error(v::kDeviceRemote, GenericArgs(lid)), 0);
  gateway.Stop();
  EXPECT_EQ(acme.Clears(), 2);
  EXPECT_EQ(acme.Triggers(), 1);
  EXPECT_TRUE(acme.Remote());
  EXPECT_THAT(acme.Received(), ::testing::ElementsAre("ID?", "ID?"));
}

TEST(Vxi11Gateway, DocmdAnswersWhatAGpibGatewaySupports) {
  Gateway gateway;
  gateway.Furnish("");
  gateway.Start();
  RawClient client(gateway.server.Port());
  const uint32_t bus = static_cast<uint32_t>(MakeLink(client, "gpib0"));
  auto docmd = [&](int32_t command, const std::string& data) {
    platform::XdrWriter w;
    for (uint32_t word : {bus, 0u, 1000u, 0u, static_cast<uint32_t>(command), 1u, 2u}) w.U32(word);
    w.Opaque(data);
    std::optional<std::string> results = client.Call(v::kDeviceDocmd, w.Take());
    if (!results) return std::string("no reply");
    platform::XdrReader in(*results);
    int32_t error = in.I32();
    std::string out = in.Opaque(64);
    int value = out.size() == 2 ? static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]) : -1;
    return std::to_string(error) + (value >= 0 ? " " + std::to_string(value) : "");
  };
  auto word = [](int value) { return std::string{static_cast<char>(value >> 8), static_cast<char>(value)}; };
  EXPECT_EQ(docmd(v::kDocmdSendIfc, ""), "0");
  EXPECT_EQ(docmd(v::kDocmdBusStatus, word(1)), "0 1");  // remote enable
  EXPECT_EQ(docmd(v::kDocmdRenControl, word(0)), "0");
  EXPECT_EQ(docmd(v::kDocmdBusStatus, word(1)), "0 0");
  EXPECT_EQ(docmd(v::kDocmdBusStatus, word(2)), "0 0");  // nobody requests service
  EXPECT_EQ(docmd(v::kDocmdBusStatus, word(5)), "0 1");  // in charge
  EXPECT_EQ(docmd(v::kDocmdBusAddress, word(21)), "0");
  EXPECT_EQ(docmd(v::kDocmdBusStatus, word(8)), "0 21");
  EXPECT_EQ(docmd(v::kDocmdBusStatus, word(99)), "5");
  EXPECT_EQ(docmd(v::kDocmdBusStatus, ""), "5");
  EXPECT_EQ(docmd(0x020000, word(0x14)), "8");  // command bytes with ATN: not supported
}

TEST(Vxi11Gateway, WhatOneClientMayHoldIsBounded) {
  sim::Vxi11Server::Config config;
  config.max_links_per_connection = 4;
  config.max_pending_write = 100;
  config.max_output = 4096;
  Gateway gateway(sim::Timing::RealTime, config);
  gateway.Furnish("");
  gateway.Start();
  const uint16_t port = gateway.server.Port();
  RawClient client(port);
  std::vector<int32_t> lids;
  for (int i = 0; i < 4; ++i) lids.push_back(MakeLink(client, "gpib0,1"));
  EXPECT_EQ(client.Error(v::kCreateLink, CreateLinkArgs("gpib0,1")), v::kOutOfResources);
  ASSERT_EQ(client.Error(v::kDestroyLink, Words({static_cast<uint32_t>(lids.back())})), 0);
  EXPECT_GT(MakeLink(client, "gpib0,1"), 0);

  // A message without its end fills the link's buffer, then is refused whole.
  const int32_t lid = lids[0];
  EXPECT_EQ(client.Error(v::kDeviceWrite, WriteArgs(lid, std::string(60, 'x'), 0)), 0);
  EXPECT_EQ(client.Error(v::kDeviceWrite, WriteArgs(lid, std::string(60, 'x'), 0)), v::kOutOfResources);
  EXPECT_EQ(Query(client, lid, "ID?"), kIdentity);

  // A client that sends calls and takes no replies is closed; the others go on.
  RawClient greedy(port, v::kCoreProgram, 4096);
  const int32_t greedy_lid = MakeLink(greedy, "gpib0,1");
  // More calls than the kernel's buffers hold, so that the flood is still
  // sending when the gateway's own output overflows.
  std::string calls;
  for (int i = 0; i < 200000; ++i) {
    calls += platform::FrameRecord(
        platform::EncodeCall(i + 100, v::kCoreProgram, 1, v::kDeviceReadStb, GenericArgs(greedy_lid)));
  }
  bool sent = true;
  std::thread flood([&] { sent = platform::SendAll(greedy.fd, calls); });
  EXPECT_EQ(Query(client, lid, "ID?"), kIdentity);
  flood.join();
  EXPECT_FALSE(sent);
  EXPECT_TRUE(greedy.Closed());
  EXPECT_EQ(Query(client, lid, "ID?"), kIdentity);
}

TEST(Vxi11Gateway, IdleConnectionsGiveWayAndAreClosedInTime) {
  sim::Vxi11Server::Config config;
  config.max_connections = 4;
  config.idle_seconds = 0.3;
  Gateway gateway(sim::Timing::RealTime, config);
  gateway.Furnish("");
  gateway.Start();
  const uint16_t port = gateway.server.Port();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawClient>(port));
  // All slots are taken by connections that do nothing: a client that works still gets one.
  RawClient worker(port);
  const int32_t lid = MakeLink(worker, "gpib0,1");
  ASSERT_GT(lid, 0);
  EXPECT_EQ(Query(worker, lid, "ID?"), kIdentity);
  for (auto& c : idle) EXPECT_TRUE(c->Closed(5));
  // A connection with a link is not idle, however long it says nothing.
  EXPECT_FALSE(worker.Closed(0.6));
  EXPECT_EQ(Query(worker, lid, "ID?"), kIdentity);
  // One host holds at most three quarters of the slots (here 3 of 4), so
  // that another host always finds one.
  RawClient second(port), third(port);
  ASSERT_GT(MakeLink(second, "gpib0,1"), 0);
  ASSERT_GT(MakeLink(third, "gpib0,1"), 0);
  RawClient fourth(port);
  EXPECT_TRUE(fourth.Closed(5));
}

TEST(Vxi11Gateway, AConnectBackThatHangsHoldsUpNobody) {
  sim::Vxi11Server::Config config;
  config.connect_seconds = 0.3;
  Gateway gateway(sim::Timing::RealTime, config);
  gateway.Furnish("");
  gateway.Start();
  // A listener whose backlog is full: further connects hang.
  int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(full, 0), 0);
  getsockname(full, reinterpret_cast<sockaddr*>(&a), &length);
  std::vector<int> queued;
  for (int i = 0; i < 3; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // Non-blocking: the connection is still under way when connect returns.
    (void)connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queued.push_back(fd);
  }
  RawClient asking(gateway.server.Port());
  asking.Send(v::kCreateIntrChan, Words({0x7f000001u, ntohs(a.sin_port), v::kInterruptProgram, 1, 0}));
  RawClient other(gateway.server.Port());
  EXPECT_EQ(Query(other, MakeLink(other, "gpib0,1"), "ID?"), kIdentity);
  EXPECT_EQ(ErrorOf(asking.Take(5)), v::kChannelNotEstablished);
  for (int fd : queued) close(fd);
  close(full);
}

}  // namespace
