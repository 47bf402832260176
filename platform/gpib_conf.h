#pragma once
// Board and device names for buses that have no driver configuration of
// their own (a LAN/GPIB gateway), read from a file in the Linux GPIB
// driver's syntax:
//   interface { minor = 0 name = "GPIB0" pad = 0 }
//   device { minor = 0 name = "ZEBDEV1" pad = 1 sad = 0 timeout = T3s }
// C-style comments; other settings (board_type, eos, master ...) are read
// and ignored, as a gateway has its own. The same file, named by IB_CONFIG,
// is the Linux GPIB driver's own configuration, checked here first.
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
