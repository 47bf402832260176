#pragma once
// The signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while a
// read waits on a gateway: noted instead of acting, so that the read can be
// ended through the gateway's abort channel first, and then given to the
// program's own handler. The relay stands in front of the program's handlers
// from a bus's first read to the end of the last bus that used it, so that a
// read changes no handler or signal mask: a signal outside a read goes
// straight on to the handler that was in place when the relay came (the
// program sets its own before its first bus call, as the terminal does).
#include <csignal>

#include "platform/vxi11_rpc.h"

namespace platform {

// Puts the relay in front (the first holder) and takes it away (the last).
void HoldEndSignalRelay();
void ReleaseEndSignalRelay();

// The wait that an end signal cuts short while a read is under way (between
// BeginRelayedRead and EndRelayedRead); the relay must be held.
WaitInterrupt& RelayedWait();
void BeginRelayedRead();
// Ends the read: the signal noted during it (0: none), which the caller
// gives to the program with DeliverEndSignal once the read is cleaned up.
int EndRelayedRead();
void DeliverEndSignal(int signal);

}  // namespace platform
