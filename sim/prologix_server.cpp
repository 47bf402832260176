/*
 * Serves one adapter to one host at a time, over TCP or a pseudo-terminal, from a single epoll
 * loop. Run repeats Turn, which waits without a limit and picks the handler by the tag stored with
 * each descriptor: Accept takes a host, Serve passes its bytes through the adapter, and Send
 * writes the answer before the next wait. Stop and Wake reach the loop from outside through
 * wake_fd_. host_ is either the accepted socket or master_ itself, and the closing code has to
 * tell the two apart.
 */
#include "sim/prologix_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/listen_socket.h"

namespace sim {

namespace {

enum Tag : uint64_t { kWakeTag, kListenTag, kHostTag, kWatchedTag };

// Reads errno, so it has to follow the failed call directly.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

PrologixServer::PrologixServer(Bench& bench, Config config)
    : bench_(bench), config_(std::move(config)), adapter_(bench, config_.adapter) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (wake_fd_ < 0 || epoll_fd_ < 0) Fail("cannot set up the simulated adapter");
  auto add = [this](int fd, uint64_t tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  };
  add(wake_fd_, kWakeTag);
  if (config_.line == Line::Pty) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("cannot open a pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) Fail("cannot name the pseudo-terminal");
    pty_path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) Fail("cannot open " + pty_path_);
    // Raw from the start: a line discipline would echo the host's commands back.
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    // The master counts as a connected host from the start, so Serve and Send work alike for both
    // kinds of line.
    host_ = master_;
    add(master_, kHostTag);
    return;
  }
  listener_ = Bind(config_.listen, config_.port, SOCK_STREAM, port_);
  if (listener_ < 0) Fail("cannot listen on " + config_.listen + ":" + std::to_string(config_.port));
  add(listener_, kListenTag);
}

// After Run the first step finds its descriptors already at -1. The wake and epoll descriptors
// last until here, so a Stop or Wake that comes after Run has returned still has something to
// write to.
PrologixServer::~PrologixServer() {
  CloseAll();
  for (int fd : {wake_fd_, epoll_fd_})
    if (fd >= 0) close(fd);
}

std::string PrologixServer::Bus() const {
  if (config_.line == Line::Pty) return "prologix://" + pty_path_;
  // Uses port_ because the configured port may be 0, which no controller could connect to.
  return "prologix://" + config_.listen + ":" + std::to_string(port_);
}

void PrologixServer::Stop() {
  // Set before the wake: a loop that woke and found the flag still clear would go back to waiting.
  stop_ = true;
  Wake();
}

void PrologixServer::Wake() {
  uint64_t one = 1;
  // The result can be ignored: the write would block only with the counter at its maximum, and
  // then a wake is already pending.
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void PrologixServer::Watch(int fd, std::function<bool()> ready) {
  if (watched_fd_ >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched_fd_, nullptr);
  // An empty function ends the watching. It is tested here, before the move below takes it.
  watched_fd_ = ready ? fd : -1;
  watched_ready_ = std::move(ready);
  if (watched_fd_ < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWatchedTag;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, watched_fd_, &event);
}

void PrologixServer::Run() {
  // However the serving ends, the host sees its adapter go.
  try {
    while (!stop_) Turn();
  } catch (...) {
    CloseAll();
    throw;
  }
  CloseAll();
}

void PrologixServer::CloseHost() {
  // A pseudo-terminal's master is left open, and the adapter keeps its unfinished line. Returning
  // on -1 makes a second call harmless.
  if (host_ < 0 || host_ == master_) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, host_, nullptr);
  close(host_);
  host_ = -1;
  adapter_.Disconnected();
}

void PrologixServer::CloseAll() {
  CloseHost();
  for (int* fd : {&listener_, &master_, &slave_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // On a pseudo-terminal this still holds the number of the master just closed, which the system
  // may give to another file.
  host_ = -1;
}

void PrologixServer::Turn() {
  // At most four descriptors are registered at once (wake, listener or master, host, watched), so
  // one wait can report them all.
  epoll_event events[8];
  int n = epoll_wait(epoll_fd_, events, 8, -1);
  if (n < 0 && errno != EINTR) Fail("the simulated adapter failed");
  // A signal ends the wait with EINTR; the watched function is then asked as well, though its
  // descriptor reported nothing.
  bool watched_ready = n < 0;
  for (int i = 0; i < n; ++i) {
    switch (events[i].data.u64) {
      case kWakeTag: {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t r = read(wake_fd_, &count, sizeof count);
        // The other events of this turn are left unserved, and Run sees the flag next.
        if (stop_) return;
        bench_.BusCall();  // a person's action takes effect
        break;
      }
      case kListenTag:
        Accept();
        break;
      case kHostTag:
        if (host_ >= 0) Serve(host_);
        break;
      case kWatchedTag:
        watched_ready = true;
        break;
    }
  }
  // A ready function that returns false ends its own watch; it is replaced only after its call has
  // returned.
  if (watched_fd_ >= 0 && watched_ready && !watched_ready_()) Watch(-1, nullptr);
}

void PrologixServer::Accept() {
  // A failed accept, such as a host that gave up meanwhile, does not end the serving.
  int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // One host at a time, as on the adapter itself: a second is turned away.
  if (host_ >= 0) {
    close(fd);
    return;
  }
  int one = 1;
  // Short replies go out at once instead of waiting for an earlier one to be acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  host_ = fd;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kHostTag;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
}

void PrologixServer::Serve(int fd) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The host hung up (the pseudo-terminal's side stays ours).
    if (fd == master_) return;
    CloseHost();
    return;
  }
  std::string out;
  // A read may end in the middle of a line; the adapter keeps the beginning for the next call.
  adapter_.Take(std::string_view(buffer, static_cast<std::size_t>(n)), out);
  Send(out);
}

void PrologixServer::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size() && host_ >= 0) {
    ssize_t n = write(host_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A host that takes no replies holds up only itself: the adapter waits for it.
      pollfd p{host_, POLLOUT, 0};
      // A host that takes nothing for five seconds is dropped. On a pseudo-terminal CloseHost does
      // nothing, so just the rest of this reply is lost.
      if (poll(&p, 1, 5000) <= 0) {
        CloseHost();
        return;
      }
      continue;
    }
    if (n <= 0) {
      CloseHost();
      return;
    }
    // A write may take a part: if 60 of 100 bytes go, the next pass sends the other 40.
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace sim
