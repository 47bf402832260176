/*
 * Opens a serial port or a TCP connection as one non-blocking descriptor and moves raw bytes over
 * it, with every wait done by poll. The bus text is parsed into an address first, and a device
 * path in it selects the serial way, otherwise a host is connected to. A failure while sending or
 * receiving closes the descriptor and keeps the cause, which later calls report until the next
 * Open clears it.
 */
#include "platform/prologix_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/host_port.h"

namespace platform {

namespace {

// termios takes a symbolic code for a rate, not the number itself, so the two are paired here.
struct Rate {
  int baud;
  speed_t code;
};

constexpr Rate kRates[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                           {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                           {230400, B230400}, {460800, B460800}, {921600, B921600}};

std::optional<speed_t> RateCode(int baud) {
  for (const Rate& r : kRates)
    if (r.baud == baud) return r.code;
  return std::nullopt;
}

// Digits only, so a sign or a space is refused, and at most 7 of them, so stoi cannot overflow.
std::optional<int> Number(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int n = std::stoi(text);
  if (n < low || n > high) return std::nullopt;
  return n;
}

// What went wrong with the adapter's stream, for the user.
std::string Lost(int error) {
  switch (error) {
    case EIO:
    case ENODEV:
    case ENXIO:
      return "the adapter is gone (unplugged?)";
    case ECONNRESET:
    case EPIPE:
      return "the adapter closed the connection";
    default:
      return std::string("the adapter's line failed: ") + std::strerror(error);
  }
}

// Rounds up: 0.0004 s becomes 1 ms, where 0 would make poll return at once and its caller spin
// until the deadline. A negative time stays -1, poll's "no limit", and the cap of 1e6 s gives 1e9
// ms, which still fits an int.
int Milliseconds(double seconds) {
  if (seconds < 0) return -1;
  return static_cast<int>(std::ceil(std::min(seconds, 1e6) * 1000));
}

}  // namespace

std::optional<PrologixAddress> ParsePrologixAddress(const std::string& bus, std::string& error) {
  const std::string scheme = "prologix://";
  // Set beforehand, so that the plain returns below already carry a message; success clears it.
  error = "the bus " + bus + " is no adapter's address (prologix:///dev/TTY[?baud=N] or prologix://HOST[:PORT])";
  if (bus.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = bus.substr(scheme.size());
  PrologixAddress address;
  if (!rest.empty() && rest[0] == '/') {
    std::string device = rest;
    if (std::size_t q = rest.find('?'); q != std::string::npos) {
      device = rest.substr(0, q);
      std::string option = rest.substr(q + 1);
      std::optional<int> baud = option.rfind("baud=", 0) == 0 ? Number(option.substr(5), 1, 9999999) : std::nullopt;
      if (!baud || !RateCode(*baud)) {
        error = "the serial option in " + bus + " must be baud=N, N one of 1200 to 921600 (the usual rates)";
        return std::nullopt;
      }
      address.baud = *baud;
    }
    if (device.size() < 2) return std::nullopt;
    address.device = device;
    error.clear();
    return address;
  }
  std::optional<HostPort> host = ParseHostPort(rest, "/?", bus, error);
  if (!host) return std::nullopt;
  address.host = host->host;
  // Without a port in the text the address keeps its default, 1234.
  if (host->port) address.port = *host->port;
  error.clear();
  return address;
}

void PrologixLink::Lose(const std::string& why) {
  lost_ = why;
  Close();
}

bool PrologixLink::Open(const PrologixAddress& address, double timeout, std::string& why) {
  Close();
  lost_.clear();
  serial_ = !address.device.empty();
  return serial_ ? OpenSerial(address, why) : Connect(address, timeout, why);
}

void PrologixLink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PrologixLink::OpenSerial(const PrologixAddress& address, std::string& why) {
  const std::string& path = address.device;
  // Not our controlling terminal: a hangup of the adapter must not end us.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    // Saved at once, since building the message may change errno before it is compared below.
    const int e = errno;
    why = "cannot open " + path + ": " + std::strerror(e);
    if (e == EACCES) why += " (add yourself to the group dialout, or give the adapter a udev rule)";
    return false;
  }
  // One program at a time talks to the adapter: another's commands would
  // take our replies.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    why = path + " is in use by another program";
    Close();
    return false;
  }
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) {
    why = path + " is no serial port: " + std::strerror(errno);
    Close();
    return false;
  }
  // Raw mode stops echo, line editing and the translation of CR and LF, any of which would alter
  // the bytes.
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // With both at 0 a read never waits; Receive does the waiting in poll before it reads.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const speed_t rate = RateCode(address.baud).value_or(B115200);
  cfsetispeed(&tio, rate);
  cfsetospeed(&tio, rate);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    why = "cannot set up " + path + ": " + std::strerror(errno);
    Close();
    return false;
  }
  // The flock above binds only programs that also ask for it; this makes later opens of the port
  // by unprivileged programs fail as well.
  ioctl(fd_, TIOCEXCL);
  return true;
}

bool PrologixLink::Connect(const PrologixAddress& address, double timeout, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string where = address.host + ":" + std::to_string(address.port);
  if (int e = getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found); e != 0) {
    why = "cannot find the adapter " + address.host + ": " + gai_strerror(e);
    return false;
  }
  // Stands if no address even yields a socket; each failed attempt replaces it with its own cause.
  // It means something only when false is returned.
  why = "cannot reach the adapter " + where;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      // The connection is still being made. Becoming writable says only that the attempt has
      // ended, so SO_ERROR is asked for the outcome and replaces EINPROGRESS, with 0 for success.
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, Milliseconds(timeout));
        socklen_t length = sizeof error;
        if (n == 0) {
          error = ETIMEDOUT;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
          error = errno;
        }
      }
    }
    if (error != 0) {
      why = "cannot reach the adapter " + where + ": " +
            (error == ECONNREFUSED ? std::string("connection refused") : std::strerror(error));
      close(fd);
      continue;
    }
    // Short command lines go out at once instead of being held back until earlier data is
    // acknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A box that vanishes from the network is noticed, not waited for.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    fd_ = fd;
    break;
  }
  freeaddrinfo(found);
  return fd_ >= 0;
}

bool PrologixLink::Send(const std::string& bytes, std::string& why) {
  std::size_t sent = 0;
  // A non-blocking descriptor may take only part: if 60 of 100 bytes go, the next round starts at
  // offset 60.
  while (sent < bytes.size()) {
    if (fd_ < 0) {
      why = lost_.empty() ? "the adapter is not connected" : lost_;
      return false;
    }
    // MSG_NOSIGNAL turns a closed connection into EPIPE instead of a SIGPIPE that could end the
    // program. A serial port is no socket, so send fails there with ENOTSOCK and write takes over;
    // the checks below see the errno of whichever ran last.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A serial line drains at its own rate; a stuck one counts as gone.
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 5000) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
        why = "the adapter takes no more bytes";
        Lose(why);
        return false;
      }
      continue;
    }
    if (n <= 0) {
      why = Lost(n < 0 ? errno : EPIPE);
      Lose(why);
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

PrologixLink::Got PrologixLink::Receive(std::string& into, double timeout, std::string& why) {
  using Steady = std::chrono::steady_clock;
  // Fixed once, so interrupted or empty wake-ups do not lengthen the wait.
  const auto deadline = Steady::now() + std::chrono::duration<double>(std::max(timeout, 0.0));
  for (;;) {
    if (fd_ < 0) {
      why = lost_.empty() ? "the adapter is not connected" : lost_;
      return Got::Gone;
    }
    double left = timeout < 0 ? -1 : std::chrono::duration<double>(deadline - Steady::now()).count();
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, timeout < 0 ? -1 : Milliseconds(std::max(left, 0.0)));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Got::Silence;
    char buffer[4096];
    ssize_t r = read(fd_, buffer, sizeof buffer);
    if (r > 0) {
      into.append(buffer, static_cast<std::size_t>(r));
      return Got::Bytes;
    }
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
      // A terminal whose other end is closed reads nothing and polls ready
      // for ever: that is a hangup, not data.
      if (p.revents & (POLLHUP | POLLERR)) {
        why = Lost(EIO);
        Lose(why);
        return Got::Gone;
      }
      continue;
    }
    // The end of a serial line is a hangup: the adapter is unplugged.
    why = r == 0 ? (serial_ ? Lost(EIO) : std::string("the adapter closed the connection")) : Lost(errno);
    Lose(why);
    return Got::Gone;
  }
}

// Each chunk that arrives starts the quiet time anew, for at most 64 chunks of up to 4096 bytes,
// 262144 in all. A link lost meanwhile is not reported here; the next Send or Receive tells the
// cause.
void PrologixLink::Drain(double quiet) {
  // A line that never goes quiet (noise, a wrong rate) is left after a
  // bounded look: what follows will not parse, and says so.
  std::string ignored, why;
  for (int i = 0; i < 64 && fd_ >= 0 && Receive(ignored, quiet, why) == Got::Bytes; ++i) ignored.clear();
}

}  // namespace platform
