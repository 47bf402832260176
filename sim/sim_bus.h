#pragma once
// The simulated bus: the driver's behaviour over the instruments of a
// simulated bench. Configured names: board "GPIB0" and device "ZEBDEV1"
// (primary address 1, time limit T3s). Every ibfind opens a new descriptor,
// numbered from 0 in the order of the calls; a device never gets 0.
#include <string>

#include "platform/descriptor_table.h"
#include "platform/gpib_backend.h"
#include "sim/bench.h"
#include "sim/bench_port.h"

namespace sim {

class SimBus : public platform::GpibBackend {
 public:
  using GpibStatus = platform::GpibStatus;

  explicit SimBus(Bench& bench) : bench_(bench), port_(bench) {}

  int Find(const std::string& name, GpibStatus& status) override;
  void Sic(int ud, GpibStatus& status) override;
  void Pad(int ud, int address, GpibStatus& status) override;
  void Tmo(int ud, int code, GpibStatus& status) override;
  void Write(int ud, const std::string& data, GpibStatus& status) override;
  void Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) override;
  void Rsp(int ud, uint8_t& status_byte, GpibStatus& status) override;
  void Wait(int ud, int mask, GpibStatus& status) override;
  std::optional<int> PrimaryAddress(int ud) const override;

 private:
  void TimedOut(const platform::Descriptor& device, GpibStatus& status);

  Bench& bench_;
  BenchPort port_;
  platform::DescriptorTable descriptors_;
};

}  // namespace sim
