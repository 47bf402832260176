#pragma once
// A whole simulated bench for a test: instruments on the simulated bus, a
// virtual console fed by scripted keys, the virtual clock, and the library's
// settings and the screen as at program start.
#include <memory>
#include <optional>
#include <string>

#include "gpiblib/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/virtual_console.h"
#include "sim/bench.h"
#include "sim/sim_bus.h"
#include "sim/simple_instrument.h"

struct SimFixture {
  sim::Bench bench;
  sim::SimBus bus{bench};
  platform::VirtualConsole console{bench, bench.Clock()};

  SimFixture() {
    platform::SetClock(&bench.Clock());
    platform::SetGpibBackend(&bus);
    platform::SetConsoleBackend(&console);
    platform::ResetScreen();
    gpiblib::ResetLibrary();
    platform::ibsta = platform::iberr = platform::ibcnt = 0;
  }
  ~SimFixture() {
    platform::SetConsoleBackend(nullptr);
    platform::SetGpibBackend(nullptr);
    platform::SetClock(nullptr);
  }
  SimFixture(const SimFixture&) = delete;
  SimFixture& operator=(const SimFixture&) = delete;

  // A simple instrument at an address, answering "ID?" with `identity`.
  sim::SimpleInstrument& Device(int address, const std::string& identity) {
    auto instrument = std::make_unique<sim::SimpleInstrument>(identity);
    sim::SimpleInstrument& ref = *instrument;
    bench.Place(address, std::move(instrument));
    return ref;
  }
  // One key action (untimed unless `after` is given).
  void Key(const std::string& key, std::optional<double> after = std::nullopt) {
    bench.Add(sim::Action{sim::ActionKind::Key, 0, key, after, 0});
  }
  // One untimed key per character.
  void Type(const std::string& text) {
    for (char c : text) Key(std::string(1, c));
  }
  void Action(sim::ActionKind kind, int code = 0, std::optional<double> after = std::nullopt) {
    bench.Add(sim::Action{kind, code, "", after, 0});
  }
  double Now() const { return platform::Now(); }
  std::string Screen() const { return platform::CurrentScreen().Dump(); }
  std::string Row(int row) const { return platform::CurrentScreen().RowText(row); }
};

// Runs `body`, which must end the program; returns its exit status, or -1
// when it returned normally.
template <typename F>
int EndStatus(F&& body) {
  try {
    body();
  } catch (const platform::ProgramEnded& end) {
    return end.status;
  }
  return -1;
}
