/*
 * Plays the bench to the program under test: it holds the instruments by address and feeds the
 * program's waits from a queue of scripted actions and from a person's inbox. The program's calls
 * drive it: BusCall, Deliver, WaitService and WaitKey each look at the head of the queue and
 * deliver it when its time and kind fit, so an action that does not fit holds back those behind
 * it. Time is either virtual and jumps to the next thing due, or real and is slept through.
 * PersonAction and StopRun only fill fields under the mutex; TakePersonActions acts on them at the
 * next call or turn of a wait.
 */
#include "sim/bench.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "platform/end_program.h"

namespace sim {

namespace {

// As a deadline it lets the comparisons below stand without a special case: any finite time comes
// before it.
constexpr double kNever = std::numeric_limits<double>::infinity();

bool IsOperatorAction(ActionKind kind) { return kind == ActionKind::Press || kind == ActionKind::Event; }

// A key is one byte, or a zero byte and a scan code: the bytes 0 and 59 give "an extended key
// (scan code 59)". The casts keep bytes from 128 up from showing as negative numbers.
std::string KeyName(const std::string& key) {
  if (key.size() == 2 && key[0] == 0)
    return "an extended key (scan code " + std::to_string(static_cast<uint8_t>(key[1])) + ")";
  if (key.size() == 1) {
    auto c = static_cast<uint8_t>(key[0]);
    if (c == 13) return "the key Enter";
    if (c == 27) return "the key Esc";
    if (c == 9) return "the key Tab";
    if (c == 8) return "the key Backspace";
    if (c == 32) return "the key Space";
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
    case ActionKind::Bench:
      text = DescribeChange(*action.change);
      break;
  }
  if (action.line > 0) text += " (line " + std::to_string(action.line) + ")";
  return text;
}

// Destroys an instrument that was at this address, so pointers that At gave out for it end here.
// The new one starts on the bus.
void Bench::Place(int address, std::unique_ptr<Instrument> instrument) {
  instruments_[address] = std::move(instrument);
  off_bus_[address] = false;
}

Instrument* Bench::At(int address) {
  auto it = instruments_.find(address);
  return it == instruments_.end() ? nullptr : it->second.get();
}

// Null both for an empty address and for an instrument off the bus; At still finds the latter,
// which lets its front panel work and lets WaitService tell the two cases apart.
Instrument* Bench::Listener(int address) {
  auto off = off_bus_.find(address);
  if (off != off_bus_.end() && off->second) return nullptr;
  return At(address);
}

void Bench::Add(Action action) { actions_.push_back(std::move(action)); }

void Bench::AddAll(std::deque<Action> actions) {
  while (!actions.empty()) {
    actions_.push_back(std::move(actions.front()));
    actions.pop_front();
  }
}

void Bench::PersonAction(const Action& action) {
  {
    std::lock_guard lock(inbox_mutex_);
    inbox_.push_back(action);
  }
  // ReachTime sleeps either on this condition or in the watcher, so both are woken. The lock is
  // released first, so that the woken thread can take it at once.
  inbox_changed_.notify_all();
  if (watcher_) watcher_->Wake();
}

void Bench::StopRun(int status, const std::string& reason) {
  {
    std::lock_guard lock(inbox_mutex_);
    // The first reason stands; later calls do not replace it.
    if (!stop_) stop_.emplace(status, reason);
  }
  inbox_changed_.notify_all();
  if (watcher_) watcher_->Wake();
}

// Counted from the last scripted delivery, not from the start: with the last at 10 s, an action
// after 2.5 s is due at 12.5 s. One without a time is always due now; whether it may go is for the
// caller to decide.
double Bench::DueTime(const Action& action) const { return action.after ? last_delivery_ + *action.after : Now(); }

void Bench::Apply(const Action& action) {
  switch (action.kind) {
    case ActionKind::Press:
    case ActionKind::Event:
      // The front panel works off the bus too; the request is seen once it is back.
      if (Instrument* instrument = At(operated_)) {
        // Button 1 arrives as event 450, button 2 as 451; a scripted event keeps its own number.
        instrument->OperatorEvent(action.kind == ActionKind::Press ? 449 + action.code : action.code);
      }
      break;
    case ActionKind::Off:
      off_bus_[operated_] = true;
      break;
    case ActionKind::On:
      off_bus_[operated_] = false;
      break;
    case ActionKind::Bench:
      sources_.Apply(*action.change);
      if (Instrument* instrument = At(operated_)) instrument->SignalsChanged(Now());
      break;
    case ActionKind::Key:
      // A key changes nothing at the bench: WaitKey hands it to the program itself.
      return;
  }
  if (watcher_) watcher_->Changed();
}

// The queue must not be empty. The action is moved out before it is popped, so pointers from Head
// are dead after this call.
void Bench::DeliverHead() {
  Action action = std::move(actions_.front());
  actions_.pop_front();
  last_delivery_ = Now();
  Apply(action);
}

void Bench::TakePersonActions() {
  std::deque<Action> taken;
  std::optional<std::pair<int, std::string>> stop;
  {
    std::lock_guard lock(inbox_mutex_);
    taken.swap(inbox_);
    stop = stop_;
  }
  // The stop comes first: actions taken along with it are not applied.
  if (stop) platform::EndProgram(stop->first, stop->second);
  for (const Action& action : taken) {
    if (action.kind == ActionKind::Key) {
      typed_.push_back(action.key);
    } else {
      Apply(action);
    }
  }
}

// True once t is reached, false when a person's action or a stop came first. Callers must then go
// round their loop again, since what they were about to do may no longer be next. Virtual time
// gets there at once.
bool Bench::ReachTime(double t) {
  if (!real_time_) {
    clock_.AdvanceTo(t);
    return true;
  }
  std::unique_lock lock(inbox_mutex_);
  for (;;) {
    if (!inbox_.empty() || stop_) return false;
    double now = real_.Now();
    if (now >= t) return true;
    if (watcher_) {
      // The watcher idles without the lock, or PersonAction could not put anything into the inbox
      // meanwhile. The loop looks at the inbox again afterwards.
      lock.unlock();
      watcher_->Idle(t - now);
      lock.lock();
    } else if (std::isinf(t)) {
      // An endless wait needs its own call, as an infinite duration cannot be turned into the
      // clock's ticks.
      inbox_changed_.wait(lock);
    } else {
      inbox_changed_.wait_for(lock, std::chrono::duration<double>(t - now));
    }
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

// Ends a program that keeps the bus busy in virtual time without the script getting any further,
// which would otherwise loop for ever. In real time a person can stop the run.
void Bench::CheckRunaway() const {
  if (real_time_) return;
  if (clock_.Now() > last_delivery_ + kRunawaySeconds) {
    platform::EndProgram(3,
                         "end of scenario: the program ran for more than 3600 virtual seconds "
                         "past the last delivered action without waiting for input");
  }
}

void Bench::BusCall() {
  TakePersonActions();
  while (const Action* head = Head()) {
    // An untimed change is left for a wait without limit. Off and On need no time of their own:
    // without one they take effect at the next bus call.
    bool timed_change = head->kind == ActionKind::Bench && head->after;
    if (head->kind != ActionKind::Off && head->kind != ActionKind::On && !timed_change) break;
    if (DueTime(*head) > Now()) break;
    DeliverHead();
  }
  CheckRunaway();
}

void Bench::Deliver(int address, const std::string& message) {
  Instrument* instrument = Listener(address);
  if (!instrument) return;
  if (address == operated_ && instrument->AsksForEvent(message)) {
    const Action* head = Head();
    // A timed press that has fallen due goes in before the question is received, so that the
    // answer can already tell of it. One without a time stays queued for WaitService.
    if (head && IsOperatorAction(head->kind) && head->after && DueTime(*head) <= Now()) {
      DeliverHead();
    }
  }
  instrument->Receive(message, Now());
  if (watcher_) watcher_->Changed();
}

// True when the instrument requests service, false when the limit runs out; a negative limit waits
// without end. Each turn does the one thing that is due first and then looks at everything afresh,
// as it may have changed the request, the operation or the head.
bool Bench::WaitService(int address, double limit) {
  const double deadline = limit < 0 ? kNever : Now() + limit;
  for (;;) {
    TakePersonActions();
    Instrument* instrument = Listener(address);
    if (instrument && instrument->RequestingService()) return true;
    // When the instrument's operation completes; kNever without one. (A plain
    // number: GCC's optimiser takes a checked optional's value for unset.)
    const double operation = instrument ? instrument->OperationDue().value_or(kNever) : kNever;
    const bool operating = operation < kNever;
    const Action* head = Head();
    // A change at the bench may let an acquisition see its trigger: it is
    // made when due, or, untimed, when the program waits for the operator.
    if (head && head->kind == ActionKind::Bench) {
      if (head->after) {
        // An action overdue since before this wait is due now, so time is never asked to go back:
        // due at 12 with the clock at 15 becomes 15.
        double due = std::max(DueTime(*head), Now());
        if (due <= deadline && (!operating || due <= operation)) {
          if (ReachTime(due)) DeliverHead();
          continue;
        }
      } else if (limit < 0 && !operating) {
        DeliverHead();
        continue;
      }
    }
    // Only presses and events for this very instrument can end this wait.
    bool operator_head = head && IsOperatorAction(head->kind) && address == operated_ && instrument;
    if (operator_head && head->after) {
      double due = std::max(DueTime(*head), Now());
      // An action that falls due at the very moment an operation completes goes first.
      if (due <= deadline && (!operating || due <= operation)) {
        if (ReachTime(due)) DeliverHead();
        continue;
      }
    }
    if (instrument && operating && operation <= deadline) {
      if (ReachTime(operation)) {
        instrument->CompleteOperation();
        if (watcher_) watcher_->Changed();
      }
      continue;
    }
    if (limit >= 0) {
      // A timed wait never ends the run: it ends by time-out.
      if (ReachTime(deadline)) return false;
      continue;
    }
    // Reached when no limit, timed action or running operation is left: the program now truly
    // waits for the operator.
    if (operator_head) {
      DeliverHead();
      continue;
    }
    if (real_time_) {
      // Nothing scripted can end this wait, but a person still may.
      ReachTime(kNever);
      continue;
    }
    std::string what = address == operated_ ? "a service request from the oscilloscope at address "
                                            : "a service request from the instrument at address ";
    what += std::to_string(address);
    if (!instrument) what += At(address) ? ", which is off the bus" : ", where no instrument is";
    if (instrument && instrument->WaitsForTrigger()) what += ", whose single acquisition waits for its trigger";
    EndRun(what);
  }
}

void Bench::ReadTimedOut(double limit) { Time().Pass(limit); }

std::string Bench::PollKey() {
  TakePersonActions();
  // Sees only what a person typed; scripted keys stay in the queue for WaitKey. An empty string
  // means no key.
  if (typed_.empty()) return "";
  std::string key = typed_.front();
  typed_.pop_front();
  return key;
}

std::string Bench::WaitKey(double limit) {
  CheckRunaway();
  const double deadline = limit < 0 ? kNever : Now() + limit;
  for (;;) {
    TakePersonActions();
    // A person's key goes before any scripted one, even one already due.
    if (!typed_.empty()) {
      std::string key = typed_.front();
      typed_.pop_front();
      return key;
    }
    const Action* head = Head();
    if (head && head->kind == ActionKind::Bench) {
      if (head->after) {
        double due = std::max(DueTime(*head), Now());
        if (due <= deadline) {
          if (ReachTime(due)) DeliverHead();
          continue;
        }
      } else if (limit < 0) {
        DeliverHead();
        continue;
      }
    }
    if (head && head->kind == ActionKind::Key) {
      if (head->after) {
        double due = std::max(DueTime(*head), Now());
        if (due <= deadline) {
          if (ReachTime(due)) {
            // Copied first, because DeliverHead removes the action that head points to.
            std::string key = head->key;
            DeliverHead();
            return key;
          }
          continue;
        }
      } else if (limit < 0) {
        std::string key = head->key;
        DeliverHead();
        return key;
      }
    }
    if (limit >= 0) {
      if (ReachTime(deadline)) return "";
      continue;
    }
    if (real_time_) {
      ReachTime(kNever);
      continue;
    }
    // In virtual time nothing is left that could bring a key. A press or an event at the head ends
    // up here too, even with a key behind it.
    EndRun("a key");
  }
}

}  // namespace sim
