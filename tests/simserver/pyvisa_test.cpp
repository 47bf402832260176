#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "needed_program.h"
#include "shell_output.h"
#include "sim_server_process.h"

namespace {

std::string Output(const std::string& command) { return ShellOutput(command).second; }

// Whether anything answers on the portmapper's port.
bool PortmapperRuns() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(111);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return answered;
}

// Port 111 is one per machine: gateways that serve or register a portmapper
// take turns, across test processes (ctest runs tests side by side).
struct PortmapperTurn {
  int fd = open("/tmp/k9xx-test-portmapper.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  PortmapperTurn() {
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~PortmapperTurn() {
    if (fd >= 0) close(fd);
  }
};

// Skips where Debian's pyvisa-py is not installed.
#define REQUIRE_PYVISA() \
  if (!PythonModuleInstalled("pyvisa_py")) GTEST_SKIP() << "python3-pyvisa-py is not installed (make test installs it)"

// The client finds the gateway only through a portmapper on port 111: the
// gateway serves its own as root, else registers with the system's. Skips
// where neither can be (no root, no rpcbind running); fails where a
// portmapper runs but did not register the gateway.
#define REQUIRE_PORTMAPPER(gateway)                                                                         \
  if ((gateway).line.find("no portmapper") != std::string::npos) {                                          \
    if (!PortmapperRuns()) GTEST_SKIP() << "no portmapper: rpcbind is not running and port 111 needs root"; \
    FAIL() << "the system's portmapper did not register the gateway: " << (gateway).line;                   \
  }

// Debian's own interpreter: pyvisa-py is a Debian package, whatever python3 comes first.
TEST(K9xxSim, AnIndependentClientFindsItThroughThePortmapperAndTalksToTheOscilloscope) {
  REQUIRE_PYVISA();
  PortmapperTurn turn;
  SimServerProcess gateway({});
  ASSERT_GT(gateway.port, 0) << gateway.line;
  REQUIRE_PORTMAPPER(gateway);
  std::string script = std::string(K9_SOURCE_DIR) + "/tests/simserver/pyvisa_client.py";
  EXPECT_EQ(Output("timeout 60 /usr/bin/python3 " + script + " 2>/dev/null"),
            "ID DSO/K935B,CF:91.1CT,FV:v2.1\n"
            "STB 0\n"   // the message line was taken
            "STB 97\n"  // the unknown command was rejected
            "STB 0\n");
  EXPECT_EQ(
      Output("timeout 60 /usr/bin/python3 " + script + " TCPIP::127.0.0.1::inst0::INSTR 2>/dev/null").substr(0, 34),
      "ID DSO/K935B,CF:91.1CT,FV:v2.1\nSTB");
  EXPECT_EQ(gateway.Stop(), 0);
}

TEST(K9xxSim, AnIndependentClientMeetsLocksClearAndTimeOutsAsAtAGateway) {
  REQUIRE_PYVISA();
  PortmapperTurn turn;
  SimServerProcess gateway({});
  ASSERT_GT(gateway.port, 0) << gateway.line;
  REQUIRE_PORTMAPPER(gateway);
  std::string script = std::string(K9_SOURCE_DIR) + "/tests/simserver/pyvisa_gateway.py";
  EXPECT_EQ(Output("timeout 60 /usr/bin/python3 " + script + " 2>&1"),
            "second lock VI_ERROR_RSRC_LOCKED\n"
            "second write VI_ERROR_IO\n"  // pyvisa-py reports every failed write so
            "first query ok\n"
            "second unlock VI_ERROR_SESN_NLOCKED\n"
            "second write after unlock ok\n"
            "ID DSO/K935B,CF:91.1CT,FV:v2.1\n"
            "read after clear VI_ERROR_TMO\n"
            "timed out after its limit True\n"
            "STB 97\n"
            "STB 0\n");
  EXPECT_EQ(gateway.Stop(), 0);
}

TEST(K9xxSim, UsageErrorsAndHelp) {
  std::string program = std::string(K9_BINARY_DIR) + "/k9xx-sim";
  EXPECT_THAT(Output(program + " --help"), ::testing::HasSubstr("usage: k9xx-sim [options]"));
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"--port 70000", "--port needs a number from 0 to 65535"},
      {"--bogus", "unknown option --bogus"},
      {"--no", "option --no is ambiguous (--no-portmapper, --no-interrupts)"},
      {"-- --sim", "unexpected argument --sim"},
      {"--script /nonexistent.txt", "/nonexistent.txt"},
      {"--script x --sim", "--script and --sim do not go together"},
      {"--sim", "--sim needs a terminal"},  // standard output is a pipe here
      {"--listen 300.1.1.1 --no-portmapper", "cannot listen on 300.1.1.1"},
  };
  for (const Case& c : cases) {
    std::string out = Output(program + " " + c.args + " 2>&1; echo status $?");
    EXPECT_THAT(out, ::testing::HasSubstr(c.message)) << c.args;
    EXPECT_THAT(out, ::testing::HasSubstr(c.args.find("listen") != std::string::npos ? "status 1" : "status 2"))
        << c.args;
  }
}

}  // namespace
