#pragma once
// The descriptors that ibfind hands out, kept as a driver keeps them, for
// the backends that are their own driver (the simulated bus, VXI-11).
// Numbered from 0 in the order of the calls; a device never gets 0, which
// the library takes for "no device".
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpib_backend.h"
#include "platform/gpib_conf.h"

namespace platform {

struct Descriptor {
  bool board = false;
  int pad = 0;
  // Secondary address; -1: none.
  int sad = -1;
  int tmo = 12;
};

class DescriptorTable {
 public:
  // More descriptors than any run needs; past this ibfind fails as a full table.
  bool Full() const { return descriptors_.size() >= kMax; }
  // A new descriptor's number, or -1 (EDVR) when the table is full.
  int Open(const Descriptor& d, GpibStatus& status);
  // ibfind: the name's entry of `conf` opened (-1 with EDVR for a name it
  // does not hold). Opening a board is where a bus that cannot be reached
  // shows, as a board that is not there: -1 with ENEB unless `reach`.
  int Find(const GpibConf& conf, const std::string& name, const std::function<bool()>& reach, GpibStatus& status);
  // An open descriptor (a board, or a device with an address 0 to 30).
  bool Valid(int ud) const;
  // The device or board descriptor ud, or nothing (status set to EDVR for
  // none, EARG for the other kind).
  Descriptor* Device(int ud, GpibStatus& status);
  Descriptor* Board(int ud, GpibStatus& status);
  // ibpad and ibtmo: iberr gives the previous setting, as with the driver's
  // other configuration calls.
  void Pad(int ud, int address, GpibStatus& status);
  void Tmo(int ud, int code, GpibStatus& status);
  std::optional<int> PrimaryAddress(int ud) const;

 private:
  static constexpr std::size_t kMax = 1000;
  std::vector<Descriptor> descriptors_;
};

}  // namespace platform
