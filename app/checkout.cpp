#include "app/checkout.h"

#include <algorithm>
#include <cctype>

#include "console/banner.h"
#include "gpiblib/check_error.h"
#include "gpiblib/config_device.h"
#include "gpiblib/discovery.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"
#include "platform/gpib.h"

namespace app {

namespace {

const std::string Version = "VERSION 1.33";
const std::string VersionDate = "DEC 99";

}  // namespace

void Checkout() {
  gpiblib::DefaultDevice = "ZEBDEV1";
  gpiblib::Address.Clear();
  gpiblib::Timeout = 12;
  std::string line = platform::CommandLine();
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
  if (line.find("/sw") != std::string::npos) gpiblib::Swedish = 1;
  gpiblib::ForeColor = 7;
  gpiblib::BackColor = 0;

  console::Intro(2, "*** K9XX DSO CHECKOUT - " + Version + " - " + VersionDate + "/QZ ***");
  int16_t Board = 0;
  gpiblib::FindBoard("GPIB0", Board);
  platform::ibsic(Board);
  gpiblib::CheckError();
  gpiblib::FindAddress(0);
  std::string device = gpiblib::DefaultDevice;
  std::string query = "ID?";
  std::string expected = "!K96";
  int16_t ScopeDev = 0;
  gpiblib::ConfigDevice(device, query, expected, ScopeDev);
  if (ScopeDev == 0) {
    device = gpiblib::DefaultDevice;
    expected = "K93";
    gpiblib::ConfigDevice(device, query, expected, ScopeDev);
  }
  platform::ClearScreen();

  // The menu and the procedures are not in this build yet: show whom we found.
  std::string identity = gpiblib::AskDevice(ScopeDev, "ID?");
  platform::PrintText(" OSCILLOSCOPE: " + gpiblib::Quoted(identity));
  platform::PrintText(" THE CHECKOUT MENU IS NOT PART OF THIS BUILD - PRESS ANY KEY TO END ", false);
  platform::WaitKey();
  platform::EndProgram(0);
}

}  // namespace app
