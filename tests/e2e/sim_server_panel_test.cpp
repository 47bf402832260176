// k9xx-sim's front panel in a real terminal while a checkout runs against it
// through the gateway: the person at the bench reads the panel and presses
// its bezel buttons there, the checkout sees them as service requests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>

#include "e2e/tmux_terminal.h"

TEST(SimServerPanel, ACheckoutThroughTheGatewayGoesWhereThePanelsPressesTakeIt) {
  const std::string trace = "/tmp/k9e2e-gateway-" + std::to_string(getpid()) + ".jsonl";
  // Declared first, so that a failed test ends the gateway (and with it the
  // checkout's run) before it waits for the checkout.
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } checkout;
  Terminal t(80, 25, std::string(K9_BINARY_DIR) + "/k9xx-sim --sim --no-portmapper", trace);
  START_TERMINAL(t);
  std::string screen;
  ASSERT_TRUE(t.Shows({"K935B · GPIB address 1", "F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end",
                       "k9xx-sim: serving gpib0 on 127.0.0.1:"},
                      &screen))
      << screen;
  std::smatch port;
  screen = t.Screen();
  ASSERT_TRUE(std::regex_search(screen, port, std::regex("serving gpib0 on 127\\.0\\.0\\.1:([0-9]+)"))) << screen;

  int status = -1;
  checkout.thread = std::thread([&, bus = "vxi11://127.0.0.1:" + port[1].str() + "/gpib0"] {
    Shell("timeout 120 " + std::string(K9_PROGRAM) + " --bus " + bus + " --script " + K9_SOURCE_DIR +
              "/tests/e2e/scenarios/presses_at_the_panel.txt --trace " + trace + " >/dev/null",
          &status);
  });
  // The start-up's title, menu page 1 and its bell, all sent over the LAN.
  EXPECT_SHOWS(t, "*** K9XX DSO CHECKOUT ***", "│  ATTEN   POS     SAMPL   PAGE    QUIT  │ MENU", "♪BELL");
  PRESS(t, "F4");  // PAGE TWO
  EXPECT_SHOWS(t, "│  CCD     VERT    CMRR    PAGE    PAGE  │", "│  LIN     ACC             THREE   ONE   │");
  EXPECT_EQ(t.Screen().find("BELL"), std::string::npos) << "the press put the lamp out";
  PRESS(t, "F5");  // PAGE ONE
  EXPECT_SHOWS(t, "│  ATTEN   POS     SAMPL   PAGE    QUIT  │");
  PRESS(t, "F5");  // QUIT
  checkout.thread.join();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The gateway serves on after its client has gone, until Ctrl+C.
  screen = t.Screen();
  EXPECT_NE(screen.find("k9xx-sim: serving gpib0 on"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("exit status"), std::string::npos) << screen;
  t.Keys("C-c");
  EXPECT_SHOWS(t, "exit status 130");
  screen = t.Screen();
  EXPECT_EQ(screen.find("[F6]"), std::string::npos) << "the panel is gone";
  for (const std::string mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
    EXPECT_TRUE(std::regex_search(screen, std::regex("(^|\\s)" + mode + "(\\s|$)"))) << mode << " is off:\n" << screen;
  }
  EXPECT_EQ(t.Format("#{alternate_on} #{cursor_flag}"), "0 1\n") << "alternate screen left, cursor shown";
}
