// k9xx-sim ends on a signal at once, whatever its clients are waiting for,
// with the status that says which signal it was.
#include <gtest/gtest.h>
#include <signal.h>

#include "sim/vxi11_client.h"
#include "sim_server_process.h"

namespace {

namespace v = platform::vxi11;

TEST(K9xxSim, ASignalEndsItWhileAClientsReadWaits) {
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGTERM, 0}, {SIGINT, 130}, {SIGHUP, 129}, {SIGQUIT, 131}};
  for (const auto& c : cases) {
    SimServerProcess gateway({"--no-portmapper"});
    ASSERT_GT(gateway.port, 0) << gateway.line;
    RawClient client(static_cast<uint16_t>(gateway.port));
    // Nothing listens at address 2: the read would wait its whole minute.
    client.Send(v::kDeviceRead, ReadArgs(MakeLink(client, "gpib0,2"), 60000));
    EXPECT_EQ(client.Take(0.2), std::nullopt);
    kill(gateway.pid, c.signal);
    EXPECT_EQ(client.Take(30), std::nullopt) << "the connection closes without an answer";
    EXPECT_EQ(gateway.Stop(), c.status) << strsignal(c.signal);
  }
}

}  // namespace
