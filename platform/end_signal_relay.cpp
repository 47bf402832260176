#include "platform/end_signal_relay.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <iterator>

namespace platform {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct sigaction program_handlers[std::size(kEndSignals)];
bool relayed[std::size(kEndSignals)] = {};
int holders = 0;
WaitInterrupt wait;
volatile std::sig_atomic_t reading = 0;

int IndexOf(int signal) {
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
    if (kEndSignals[i] == signal) return static_cast<int>(i);
  return -1;
}

// What the program's handler does with the signal, as if the relay were not there.
void PassOn(int signal, siginfo_t* info, void* context) {
  const int i = IndexOf(signal);
  if (i < 0) return;
  const struct sigaction& program = program_handlers[i];
  if (program.sa_flags & SA_SIGINFO) {
    program.sa_sigaction(signal, info, context);
  } else if (program.sa_handler == SIG_DFL) {
    // The default action (the end of the program) needs the default disposition.
    sigaction(signal, &program, nullptr);
    raise(signal);
  } else if (program.sa_handler != SIG_IGN) {
    program.sa_handler(signal);
  }
}

void Relay(int signal, siginfo_t* info, void* context) {
  if (!reading) {
    PassOn(signal, info, context);
    return;
  }
  if (!wait.noted) wait.noted = signal;
  // A wait already under way, or one about to begin, on the socket ends in
  // a moment (setsockopt is async-signal-safe).
  if (wait.socket >= 0) {
    timeval moment{0, 1};
    setsockopt(wait.socket, SOL_SOCKET, SO_RCVTIMEO, &moment, sizeof moment);
  }
}

}  // namespace

void HoldEndSignalRelay() {
  if (holders++ > 0) return;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], nullptr, &program_handlers[i]);
    // A signal ignored (nohup) stays ignored.
    relayed[i] = (program_handlers[i].sa_flags & SA_SIGINFO) || program_handlers[i].sa_handler != SIG_IGN;
    if (!relayed[i]) continue;
    struct sigaction relay {};
    relay.sa_sigaction = Relay;
    // No SA_RESTART: a signal ends a blocking receive at once.
    relay.sa_flags = SA_SIGINFO;
    relay.sa_mask = program_handlers[i].sa_mask;
    sigaction(kEndSignals[i], &relay, nullptr);
  }
}

void ReleaseEndSignalRelay() {
  if (holders == 0 || --holders > 0) return;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
    if (relayed[i]) sigaction(kEndSignals[i], &program_handlers[i], nullptr);
}

WaitInterrupt& RelayedWait() { return wait; }

void BeginRelayedRead() {
  wait.noted = 0;
  wait.socket = -1;
  reading = holders > 0;
}

int EndRelayedRead() {
  reading = 0;
  wait.socket = -1;
  const int signal = wait.noted;
  wait.noted = 0;
  return signal;
}

void DeliverEndSignal(int signal) {
  if (signal) raise(signal);
}

}  // namespace platform
