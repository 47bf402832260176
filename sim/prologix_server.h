#pragma once
// The simulated adapter on a line a controller program can open: a TCP
// port, as the GPIB-ETHERNET controller's 1234 (one host at a time, as
// there), or a pseudo-terminal that stands for the GPIB-USB controller's
// serial port. One thread runs it, and only it touches the bench; it
// blocks only in its wait for the host, a person at the front panel
// (Watch, Wake) or Stop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/bench.h"
#include "sim/prologix_adapter.h"

namespace sim {

class PrologixServer {
 public:
  enum class Line { Tcp, Pty };
  struct Config {
    PrologixAdapter::Config adapter;
    Line line = Line::Tcp;
    std::string listen = "127.0.0.1";
    // 0: any free one.
    uint16_t port = 0;
  };

  // Binds the port or opens the pseudo-terminal; throws std::runtime_error
  // when it cannot.
  PrologixServer(Bench& bench, Config config);
  ~PrologixServer();
  PrologixServer(const PrologixServer&) = delete;
  PrologixServer& operator=(const PrologixServer&) = delete;

  uint16_t Port() const { return port_; }
  // The pseudo-terminal's path, which the controller opens as its serial port.
  const std::string& PtyPath() const { return pty_path_; }
  // Where a controller finds it: "prologix://127.0.0.1:PORT" or "prologix:///dev/pts/N".
  std::string Bus() const;
  const PrologixAdapter& Adapter() const { return adapter_; }

  // Serves until Stop; the end of a scripted run (platform::ProgramEnded)
  // comes out of it. Either way the host's line is closed when it returns:
  // for the host, the adapter is gone.
  void Run();
  // Thread-safe and safe in a signal handler.
  void Stop();
  // Thread-safe: a person did something at the bench.
  void Wake();
  // As Vxi11Server::Watch: a descriptor served by the same wait. Before Run.
  void Watch(int fd, std::function<bool()> ready);

 private:
  void Turn();
  void Accept();
  void Serve(int fd);
  void Send(const std::string& bytes);
  void CloseHost();
  void CloseAll();

  Bench& bench_;
  Config config_;
  PrologixAdapter adapter_;
  int listener_ = -1;
  uint16_t port_ = 0;
  // The pseudo-terminal: ours, and its other side held open so that the
  // line stays up between the controller's opens.
  int master_ = -1;
  int slave_ = -1;
  std::string pty_path_;
  // The connected host (TCP), or the master.
  int host_ = -1;
  int wake_fd_ = -1;
  int epoll_fd_ = -1;
  int watched_fd_ = -1;
  std::function<bool()> watched_ready_;
  std::atomic<bool> stop_{false};
};

}  // namespace sim
