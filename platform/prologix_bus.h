#pragma once
// The bus through a Prologix-style GPIB controller (Prologix GPIB-USB and
// GPIB-ETHERNET, AR488): `--bus prologix:///dev/ttyUSB0` or
// `--bus prologix://HOST[:1234]`. Names and addresses come from a
// configuration in the Linux GPIB driver's syntax, as for a gateway.
//
// The adapter takes `++` command lines and data lines. Opening the board
// identifies it (`++ver`), puts it in controller mode and sets read-after-
// write off, EOI with the last byte, no terminator added, and a mark after
// a read that ended with EOI; at the end it puts back each of these that it
// changed, and nothing else.
//
// What the adapter cannot tell, the bus infers and reports as the driver
// would (see docs/adapters.md):
// - no listener: an address is probed once, before the first write to it
//   (`++findlstn` on AR488, a serial poll with a short time-out on a
//   Prologix); none there fails the write with ENOL. A read or poll there
//   that times out makes the next write probe again;
// - a read's time-out: the adapter sends nothing, so silence for its own
//   read time-out and a margin is a time-out (ERR|TIMO, EABO);
// - a service request: there is no way to wait for one but to look at the
//   SRQ line (`++srq`) again and again, at most 20 times a second, and then
//   to poll the device (`++spoll`); the polled byte queues for ibrsp;
// - the adapter gone (unplugged, a closed connection, garbage where a reply
//   belongs): a bus error (EBUS), told by Trouble; the next call opens it
//   again.
//
// A scripted run through the simulated adapter (its `++ver` says so)
// shares the simulator's virtual clock: each call sends the program's time
// and takes the bench's (`++k9sync`), and a wait for a service request
// tells its limit (`++k9wait`); no real adapter ever sees these lines.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/descriptor_table.h"
#include "platform/gpib_backend.h"
#include "platform/gpib_conf.h"
#include "platform/prologix_link.h"

namespace platform {

enum class AdapterDialect { Prologix, Ar488 };

class PrologixBus : public GpibBackend {
 public:
  struct Tuning {
    // Connecting, and the adapter's first answer (an AR488 on an Arduino
    // restarts when its port is opened).
    double open_timeout = 5;
    // A query of the adapter's own settings.
    double command_timeout = 1;
    // Added to the adapter's read time-out before silence counts as one.
    double reply_margin = 0.3;
    // The serial poll that looks for a listener on a Prologix, and the
    // silence after it that says nobody is there.
    int probe_ms = 50;
    double probe_margin = 0.1;
    // Between two looks at the SRQ line: the first pause, doubled while
    // nothing comes up to the last.
    double poll_interval = 0.05;
    double max_poll_interval = 0.2;
    // After a failed opening, how long calls fail at once before it is tried again.
    double retry_pause = 2;
    // A scripted run: share the clock of a simulated adapter that runs one.
    bool scripted = false;
  };

  PrologixBus(PrologixAddress address, GpibConf conf, Tuning tuning);
  PrologixBus(PrologixAddress address, GpibConf conf) : PrologixBus(std::move(address), std::move(conf), Tuning{}) {}
  ~PrologixBus() override;
  PrologixBus(const PrologixBus&) = delete;
  PrologixBus& operator=(const PrologixBus&) = delete;

  int Find(const std::string& name, GpibStatus& status) override;
  void Sic(int ud, GpibStatus& status) override;
  void Pad(int ud, int address, GpibStatus& status) override;
  void Tmo(int ud, int code, GpibStatus& status) override;
  void Write(int ud, const std::string& data, GpibStatus& status) override;
  void Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) override;
  void Rsp(int ud, uint8_t& status_byte, GpibStatus& status) override;
  void Wait(int ud, int mask, GpibStatus& status) override;
  std::optional<int> PrimaryAddress(int ud) const override;
  // k9xx-sim's simulated adapter names itself in its ++ver; a real one cannot.
  bool SaysSimulated() override;
  std::optional<std::string> Trouble() const override { return trouble_; }

  // The adapter's answer to ++ver (empty before it was reached).
  const std::string& Version() const { return version_; }
  AdapterDialect Dialect() const { return dialect_; }
  // The number of looks at the SRQ line so far (for the benchmark).
  long SrqPolls() const { return srq_polls_; }

 private:
  struct Unread {
    std::string bytes;
    bool end = false;
  };

  // Opens, identifies and sets up the adapter; false with trouble_ set.
  bool Start();
  // The adapter's settings as they were, put back at the end.
  void Restore();
  // The adapter is gone or talks nonsense: EBUS, and `why` for the user.
  void BusError(GpibStatus& status, const std::string& why);
  bool SendLine(const std::string& line);
  // The next reply line (CR LF removed) within `timeout` seconds; nothing
  // on silence or when the adapter is gone (then not Connected).
  std::optional<std::string> ReadLine(double timeout);
  std::optional<std::string> Query(const std::string& command, double timeout = -1);
  // Sets one of the adapter's settings, remembering the first value it had.
  bool Set(const std::string& setting, const std::string& value);
  bool Address(const Descriptor& d);
  bool ReadTimeout(int ms);
  int MaxReadTimeout() const { return dialect_ == AdapterDialect::Ar488 ? 32000 : 3000; }
  // Is a device listening at d's address? Nothing when the adapter failed (status set).
  std::optional<bool> Listens(const Descriptor& d, GpibStatus& status);
  // A live serial poll; nothing for no answer within the device's time-out
  // (`gone` set with status when the adapter failed).
  std::optional<uint8_t> SerialPoll(const Descriptor& d, int ms, double margin, bool& failed, GpibStatus& status);
  // Throws away what came unasked (a late reply, noise) before a command
  // whose answer is to be read.
  void Forget();
  // The scripted simulator's clock and ours become one: our time goes
  // (SendSync), its time comes back (Adopt). False when it did not.
  bool Sync();
  bool SendSync();
  bool Adopt(const std::optional<std::string>& line);
  // The answer to a command that the adapter leaves unanswered when nobody
  // replies (a serial poll); nothing then, or when the adapter failed.
  std::optional<std::string> MaybeAnswer(double timeout);
  // The device's time-out passes on the program's clock (a scripted run:
  // the adapter's silence took no real time).
  void PassTimeout(const Descriptor& d);
  // Waits for a service request from d; true when it came.
  std::optional<bool> AwaitRequest(const Descriptor& d, double limit, GpibStatus& status);
  // Pauses between two looks at the SRQ line, watching the adapter; false when it went away.
  bool Pause(double seconds);

  PrologixAddress address_;
  GpibConf conf_;
  Tuning tuning_;
  DescriptorTable descriptors_;
  PrologixLink link_;
  std::string in_;
  std::string version_;
  AdapterDialect dialect_ = AdapterDialect::Prologix;
  bool synced_ = false;
  // Settings changed, with the values to put back, in the order changed.
  std::vector<std::pair<std::string, std::string>> changed_;
  std::map<std::string, std::string> current_;
  std::optional<std::pair<int, int>> addressed_;
  std::set<int> listeners_;
  std::map<int, Unread> unread_;
  std::map<int, std::deque<uint8_t>> polled_;
  std::optional<std::string> trouble_;
  // Why the link went, while it is not back: the cause that a failed
  // reopening is told after.
  std::string lost_;
  // After a failed opening, calls fail at once until then, so that a dead
  // adapter costs no connect time at each call.
  std::chrono::steady_clock::time_point retry_after_{};
  long srq_polls_ = 0;
};

}  // namespace platform
