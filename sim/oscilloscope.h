#pragma once
// The simulated K9XX digital storage oscilloscope: its command vocabulary,
// the 16-line message area and bell, the event register, the status-byte
// queue with service requests, the operations that end with a service
// request, and answers to measurement queries from a model of a healthy
// instrument (or one with named faults) with the right signals connected.
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/bench_sources.h"
#include "sim/guided_sources.h"
#include "sim/instrument.h"
#include "sim/scope_settings.h"
#include "sim/scope_units.h"

namespace sim {

class Oscilloscope : public Instrument {
 public:
  // Identity reply "DSO/<model>,CF:91.1CT,FV:v2.1".
  explicit Oscilloscope(std::string model = "K935B");

  // The whole reply to "ID?" (without line end); the model stays as made.
  void SetIdentity(std::string whole_reply);
  // bandwidth, calibrator, position, linearity, cmrr, vertical.
  static bool IsFault(const std::string& name);
  // The fault names, separated by ", ", for messages.
  static std::string FaultNames();
  // Makes that check fail; a name that is no fault is ignored.
  void AddFault(const std::string& name);
  const std::set<std::string>& ActiveFaults() const { return faults_; }
  // One scripted reply to the query unit `query` (nothing: no reply at all,
  // so the read times out); used in order, then the model answers again.
  void QueueReply(const std::string& query, std::optional<std::string> text);

  void Receive(const std::string& message, double now) override;
  std::optional<std::string> Reply() override;
  uint8_t SerialPoll() override;
  bool RequestingService() const override { return !status_.empty(); }
  bool AsksForEvent(const std::string& message) const override;
  void OperatorEvent(int code) override;
  std::optional<double> OperationDue() const override;
  void CompleteOperation() override;
  void DeviceClear() override;
  void SignalsChanged(double now) override;

  // The bench's sources and cables, which a manual bench measures (they
  // outlive the instrument); its probe calibrator output is this
  // instrument's.
  void UseBench(BenchSources* sources);
  // What the measurements and the screen see: the bench when it is manual;
  // nothing when the sources follow the prompts.
  const BenchSources* ManualBench() const { return sources_ && sources_->Manual() ? sources_ : nullptr; }
  // The bench's sources, guided or manual; nothing when the instrument
  // stands on no bench.
  const BenchSources* Bench() const { return sources_; }
  // The A trigger's source brings a signal that crosses its level (always
  // on a guided bench).
  bool Triggered() const;
  // A single acquisition has started and waits for its trigger.
  bool WaitsForTrigger() const override { return pending_ && pending_->waits_trigger; }

  // A person at the front panel: bezel button 1 to 5 from the left, MENU OFF.
  void Press(int button) { OperatorEvent(449 + button); }
  void MenuOff() { OperatorEvent(700); }

  // Lines 1 to 16 (index 0 unused), exactly as received.
  const std::array<std::string, 17>& MessageLines() const { return lines_; }
  // MENU OFF took the bezel menu off the screen; the program's next label
  // line brings it back.
  bool LabelsHidden() const { return labels_hidden_; }
  // The bezel buttons' labels: message line 2 above line 1.
  const std::string& UpperLabels() const { return lines_[2]; }
  const std::string& LowerLabels() const { return lines_[1]; }
  int BellCount() const { return bells_; }
  const std::string& Model() const { return model_; }
  const std::string& Identity() const { return identity_; }
  const ScopeSettings& Settings() const { return settings_; }
  // The unread event code; 0 when none.
  int EventRegister() const { return event_; }
  // What the pending operation is ("RUN ACQ", "MEN", "EXE"); empty when none.
  std::string PendingOperation() const { return pending_ ? pending_->what : ""; }
  // The latest units rejected with status byte 97 (at most kKeptRejects), in order.
  const std::deque<std::string>& Rejected() const { return rejected_; }
  static constexpr std::size_t kKeptRejects = 1000;

 private:
  struct Verb;
  static const std::vector<Verb>& Vocabulary();
  struct Pending {
    std::string what;
    double due = 0;
    // RUN ACQ on a manual bench whose signal does not reach the trigger
    // level: it is due only once the signal does.
    bool waits_trigger = false;
  };
  // A waiting acquisition whose trigger came completes now (or when its
  // nominal time is up).
  void Rearm(double now);

  void Execute(const std::string& text, double now, std::vector<std::string>& answers);
  void Reject(const std::string& text);
  void Start(const std::string& what, double due) { pending_ = Pending{what, due}; }

  bool Initialize(const Unit& unit, double now);
  bool Bell(const Unit& unit, double now);
  bool Message(const Unit& unit, double now);
  bool Run(const Unit& unit, double now);
  bool RunTest(const Unit& unit, double now);
  bool Menu(const Unit& unit, double now);
  bool ATrigger(const Unit& unit, double now);
  bool Cursor(const Unit& unit, double now);
  std::optional<std::string> IdQuery(const Unit& unit);
  std::optional<std::string> EventQuery(const Unit& unit);
  std::optional<std::string> MaximumQuery(const Unit& unit);
  std::optional<std::string> MinimumQuery(const Unit& unit);
  std::optional<std::string> CursorQuery(const Unit& unit);
  std::optional<std::string> Channel1Query(const Unit& unit);
  std::optional<std::string> Channel2Query(const Unit& unit);
  // CHn?VAR: the variable gain setting of channel n.
  std::optional<std::string> VariableQuery(int n, const Unit& unit) const;

  std::string model_;
  int model_index_ = 0;
  std::string identity_;
  std::set<std::string> faults_;
  std::map<std::string, std::deque<std::optional<std::string>>> scripted_;
  std::array<std::string, 17> lines_{};
  int bells_ = 0;
  int event_ = 0;
  std::deque<uint8_t> status_;
  std::string output_;
  std::deque<std::string> rejected_;
  std::optional<Pending> pending_;
  // RUN ACQ ends with a service request: set by ATR MOD:SGL, cleared by any
  // other trigger mode and by every INIT.
  bool single_sequence_ = false;
  bool labels_hidden_ = false;
  ScopeSettings settings_;
  BenchSources* sources_ = nullptr;
  GuidedSources guided_;
};

// The five labels of a label line, one per bezel button from the left: its
// fields of eight display characters (a character code counts as one),
// blanks around each removed.
std::array<std::string, 5> BezelFields(const std::string& line);

}  // namespace sim
