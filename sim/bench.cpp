#include "sim/bench.h"

#include <cmath>
#include <limits>

#include "platform/end_program.h"

namespace sim {

namespace {

bool IsOperatorAction(ActionKind kind) { return kind == ActionKind::Press || kind == ActionKind::Event; }

std::string KeyName(const std::string& key) {
  if (key.size() == 2 && key[0] == 0) return "an extended key (scan code " + std::to_string(static_cast<uint8_t>(key[1])) + ")";
  if (key.size() == 1) {
    auto c = static_cast<uint8_t>(key[0]);
    if (c == 13) return "the key Enter";
    if (c == 27) return "the key Esc";
    if (c == 9) return "the key Tab";
    if (c == 8) return "the key Backspace";
    if (c < 32) return "a control key (" + std::to_string(c) + ")";
    return "the key \"" + key + "\"";
  }
  return "a key";
}

}  // namespace

std::string DescribeAction(const Action& action) {
  std::string text;
  switch (action.kind) {
    case ActionKind::Press:
      text = "a press of bezel button " + std::to_string(action.code);
      break;
    case ActionKind::Event:
      text = "event " + std::to_string(action.code);
      break;
    case ActionKind::Key:
      text = KeyName(action.key);
      break;
    case ActionKind::Off:
      text = "the oscilloscope leaving the bus";
      break;
    case ActionKind::On:
      text = "the oscilloscope coming back on the bus";
      break;
  }
  if (action.line > 0) text += " (line " + std::to_string(action.line) + ")";
  return text;
}

void Bench::Place(int address, std::unique_ptr<Instrument> instrument) {
  instruments_[address] = std::move(instrument);
  off_bus_[address] = false;
}

Instrument* Bench::At(int address) {
  auto it = instruments_.find(address);
  return it == instruments_.end() ? nullptr : it->second.get();
}

Instrument* Bench::Listener(int address) {
  if (off_bus_[address]) return nullptr;
  return At(address);
}

void Bench::Add(Action action) { actions_.push_back(std::move(action)); }

double Bench::DueTime(const Action& action) const {
  return action.after ? last_delivery_ + *action.after : clock_.Now();
}

void Bench::DeliverHead() {
  Action action = actions_.front();
  actions_.pop_front();
  last_delivery_ = clock_.Now();
  switch (action.kind) {
    case ActionKind::Press:
    case ActionKind::Event:
      if (Instrument* instrument = Listener(operated_)) {
        instrument->OperatorEvent(action.kind == ActionKind::Press ? 449 + action.code : action.code);
      }
      break;
    case ActionKind::Off:
      off_bus_[operated_] = true;
      break;
    case ActionKind::On:
      off_bus_[operated_] = false;
      break;
    case ActionKind::Key:
      break;
  }
}

void Bench::EndRun(const std::string& waiting_for) const {
  std::string reason = "end of scenario: the program waits for " + waiting_for;
  if (const Action* next = Head()) {
    reason += ", but the next action is " + DescribeAction(*next);
  } else {
    reason += ", and no action is left";
  }
  platform::EndProgram(3, reason);
}

void Bench::CheckRunaway() const {
  if (clock_.Now() > last_delivery_ + kRunawaySeconds) {
    platform::EndProgram(3, "end of scenario: the program ran for more than 3600 virtual seconds "
                            "past the last delivered action without waiting for input");
  }
}

void Bench::BusCall() {
  while (const Action* head = Head()) {
    if (head->kind != ActionKind::Off && head->kind != ActionKind::On) break;
    if (DueTime(*head) > clock_.Now()) break;
    DeliverHead();
  }
  CheckRunaway();
}

void Bench::Deliver(int address, const std::string& message) {
  Instrument* instrument = Listener(address);
  if (!instrument) return;
  if (address == operated_ && instrument->AsksForEvent(message)) {
    const Action* head = Head();
    if (head && IsOperatorAction(head->kind) && head->after && DueTime(*head) <= clock_.Now()) {
      DeliverHead();
    }
  }
  instrument->Receive(message, clock_.Now());
}

bool Bench::WaitService(int address, double limit) {
  const double deadline = limit < 0 ? std::numeric_limits<double>::infinity() : clock_.Now() + limit;
  for (;;) {
    CheckRunaway();
    Instrument* instrument = Listener(address);
    if (instrument && instrument->RequestingService()) return true;
    std::optional<double> operation = instrument ? instrument->OperationDue() : std::nullopt;
    const Action* head = Head();
    // Only presses and events for this very instrument can end this wait.
    bool operator_head = head && IsOperatorAction(head->kind) && address == operated_ && instrument;
    if (operator_head && head->after) {
      double due = std::max(DueTime(*head), clock_.Now());
      // An action that falls due at the very moment an operation completes goes first.
      if (due <= deadline && (!operation || due <= *operation)) {
        clock_.AdvanceTo(due);
        DeliverHead();
        continue;
      }
    }
    if (operation && *operation <= deadline) {
      clock_.AdvanceTo(*operation);
      instrument->CompleteOperation();
      continue;
    }
    if (limit >= 0) {
      clock_.AdvanceTo(deadline);
      CheckRunaway();
      return false;
    }
    if (operator_head && !head->after) {
      DeliverHead();
      continue;
    }
    std::string what = "a service request from the instrument at address " + std::to_string(address);
    if (!instrument) what += ", where no instrument is on the bus";
    EndRun(what);
  }
}

void Bench::ReadTimedOut(double limit) {
  clock_.Pass(limit);
  CheckRunaway();
}

std::string Bench::PollKey() { return ""; }

std::string Bench::WaitKey(double limit) {
  CheckRunaway();
  const double deadline = limit < 0 ? std::numeric_limits<double>::infinity() : clock_.Now() + limit;
  const Action* head = Head();
  if (head && head->kind == ActionKind::Key) {
    if (head->after) {
      double due = std::max(DueTime(*head), clock_.Now());
      if (due <= deadline) {
        clock_.AdvanceTo(due);
        std::string key = head->key;
        DeliverHead();
        return key;
      }
    } else if (limit < 0) {
      std::string key = head->key;
      DeliverHead();
      return key;
    }
  }
  if (limit < 0) EndRun("a key");
  clock_.AdvanceTo(deadline);
  CheckRunaway();
  return "";
}

}  // namespace sim
