// k9xx-sim's portmapper against independent clients (rpcinfo, a libtirpc
// client) and Debian's rpcbind, in a network namespace of the test's own so
// that port 111 is free whatever else runs on the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string Shell(const std::string& command, int& status) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  status = pclose(p);
  return out;
}

TEST(K9xxSim, ItsPortmapperAndItsRegistrationServeIndependentClients) {
  const std::string client = std::string(K9_BINARY_DIR) + "/tirpc_client";
  if (access(client.c_str(), X_OK) != 0) GTEST_SKIP() << "libtirpc-dev is not installed (make test installs it)";
  if (access("/usr/sbin/rpcbind", X_OK) != 0) GTEST_SKIP() << "rpcbind is not installed (make test installs it)";
  int status = 0;
  Shell("unshare --net --mount true 2>&1", status);
  if (status != 0) GTEST_SKIP() << "a network namespace of the test's own needs root (unshare --net)";
  std::string out = Shell("unshare --net --mount " + std::string(K9_SOURCE_DIR) +
                              "/tests/simserver/portmapper_test.sh " + K9_BINARY_DIR + "/k9xx-sim " + client + " 2>&1",
                          status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
}

}  // namespace
