/*
 * Raises SIGHUP outside and inside a relayed read and follows where it goes: straight to the
 * program's handler, or into a note that is delivered once the read has ended. The program's
 * handler is installed before the relay is held, so that releasing the relay can put it back, and
 * the handler from before the test is restored last.
 */
#include "platform/end_signal_relay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t program_got = 0;

TEST(EndSignalRelay, OutsideAReadTheProgramsHandlerActsInsideItTheSignalIsNotedAndCutsTheWaitShort) {
  struct sigaction program {
  }, before{};
  program.sa_handler = [](int signal) { program_got = signal; };
  sigaction(SIGHUP, &program, &before);
  platform::HoldEndSignalRelay();

  raise(SIGHUP);
  EXPECT_EQ(program_got, SIGHUP) << "outside a read: on to the program at once";
  program_got = 0;

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Nothing is written to the pair, so recv can only end by its time-out, which shows as EAGAIN.
  timeval long_wait{30, 0};
  setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &long_wait, sizeof long_wait);
  platform::BeginRelayedRead();
  platform::RelayedWait().socket = pair[0];
  raise(SIGHUP);
  EXPECT_EQ(program_got, 0) << "during a read: only noted";
  EXPECT_EQ(platform::RelayedWait().noted, SIGHUP);
  char byte;
  EXPECT_EQ(recv(pair[0], &byte, 1, 0), -1) << "the socket's wait ends in a moment";
  EXPECT_EQ(errno, EAGAIN);
  const int noted = platform::EndRelayedRead();
  EXPECT_EQ(noted, SIGHUP);
  platform::DeliverEndSignal(noted);
  EXPECT_EQ(program_got, SIGHUP) << "after the read: on to the program";

  platform::ReleaseEndSignalRelay();
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, program.sa_handler) << "the program's handler is back";
  sigaction(SIGHUP, &before, nullptr);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
