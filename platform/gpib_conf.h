#pragma once
// Board and device names in the Linux GPIB driver's configuration syntax:
//   interface { minor = 0 name = "GPIB0" pad = 0 master = yes }
//   device { minor = 0 name = "ZEBDEV1" pad = 1 sad = 0 timeout = T3s }
// read as the driver's own library reads it (its gpib.conf, or the file
// IB_CONFIG names), so that its mistakes are told by file and line before
// the library reads it: what the library refuses is refused, and what it
// takes but fails or crashes on; what it takes silently and gets wrong (a
// second entry of one name, an unknown board type) is a warning. For a bus
// without a driver configuration of its own (a LAN/GPIB gateway) it names
// the board and devices; only name, pad, sad and timeout matter there.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/problem.h"

namespace platform {

class GpibConfError : public platform::Problem {
 public:
  using platform::Problem::Problem;
};

struct GpibConfEntry {
  std::string name;
  bool board = false;
  int pad = 0;
  // Secondary address 0 to 30; -1 for none.
  int sad = -1;
  // Time-out code 0 to 17.
  int tmo = 12;
};

struct GpibConf {
  // In file order; a name is looked up exactly, the first match wins.
  std::vector<GpibConfEntry> entries;
  // "NAME:LINE: what the driver's library would do", in file order.
  std::vector<std::string> warnings;
  const GpibConfEntry* Find(const std::string& name) const;
};

// A configuration is a few hundred bytes; one past this is refused.
inline constexpr std::size_t kMaxGpibConfBytes = 1 << 20;

// Board "GPIB0" and device "ZEBDEV1" at address 1, time limit T3s.
GpibConf DefaultGpibConf();
// Throws GpibConfError "NAME:LINE: message", its control bytes shown as
// escapes and each word cut (platform::VisibleMessage).
GpibConf ParseGpibConf(const std::string& text, const std::string& name);
GpibConf LoadGpibConf(const std::string& path);

}  // namespace platform
