// Query round trips over VXI-11 on loopback against k9xx-sim ("ID?" and its
// reply: a device_write and a device_read), and a plain TCP round trip of
// the same size to an echo in another process as the floor. bench/vxi11_rate.sh puts pyvisa-py beside them.
// With --count N it makes N queries between two getppid calls, for a count
// of the client's system calls a query (strace: the lines between them).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/gpib_conf.h"
#include "platform/vxi11_bus.h"
#include "platform/vxi11_rpc.h"

namespace {

// Path of a program in this executable's own folder, so the benchmark runs from any working
// directory. readlink adds no terminator, hence the zeroed buffer read one byte short. If the link
// cannot be read, rfind gives npos, npos + 1 wraps to 0 and the bare name is returned.
std::string Beside(const std::string& name) {
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// k9xx-sim for the length of one benchmark.
struct Gateway {
  // Stays -1 when the pipe or the fork fails, and the destructor then signals nothing; kill with
  // -1 would reach every process it may signal.
  pid_t pid = -1;
  int port = 0;
  Gateway() {
    int out[2];
    if (pipe(out) != 0) return;
    std::string program = Beside("k9xx-sim");
    pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(program.c_str(), program.c_str(), "--no-portmapper", static_cast<char*>(nullptr));
      // _exit leaves the parent's copied stdio buffers and exit handlers alone when the exec
      // fails.
      _exit(127);
    }
    // With the parent's write end open, a child that dies early would never give end of file and
    // the read below would hang.
    close(out[1]);
    std::FILE* in = fdopen(out[0], "r");
    std::string line;
    // Blocks until the simulator prints its first line.
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
    std::fclose(in);
    std::size_t colon = line.find(':', line.find(" on "));
    if (colon != std::string::npos) port = std::atoi(line.c_str() + colon + 1);
  }
  ~Gateway() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void Vxi11Query(benchmark::State& state) {
  Gateway gateway;
  if (gateway.port == 0) {
    state.SkipWithError("k9xx-sim did not start");
    return;
  }
  // Declared after the gateway, so the bus is destroyed while the simulator still runs.
  platform::Vxi11Bus bus(platform::Vxi11Address{"127.0.0.1", static_cast<uint16_t>(gateway.port), "gpib0"},
                         platform::DefaultGpibConf());
  platform::GpibStatus status;
  int dev = bus.Find("ZEBDEV1", status);
  std::string reply;
  for (auto _ : state) {
    bus.Write(dev, "ID?", status);
    bus.Read(dev, reply, 255, status);
    if (reply.empty()) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is what counts: a round trip is mostly waiting on another process, which this one's
// CPU time would miss.
BENCHMARK(Vxi11Query)->UseRealTime()->MinTime(2);

void TcpRoundTrip(benchmark::State& state) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) {
    state.SkipWithError("cannot listen on the loopback interface");
    close(listener);
    return;
  }
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  // The echo in a process of its own, as the gateway is.
  pid_t echo = fork();
  if (echo == 0) {
    int fd = accept(listener, nullptr, nullptr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[256];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) send(fd, buffer, static_cast<std::size_t>(n), 0);
    _exit(0);
  }
  int fd = platform::ConnectTcp("127.0.0.1", ntohs(a.sin_port), 2);
  const std::string query(28, 'q');  // about the size of "ID?" and its reply
  char buffer[256];
  for (auto _ : state) {
    send(fd, query.data(), query.size(), 0);
    std::size_t got = 0;
    while (got < query.size()) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  waitpid(echo, nullptr, 0);
  close(listener);
  state.counters["round trips/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TcpRoundTrip)->UseRealTime()->MinTime(2);

// N queries between two markers that nothing else calls.
int CountedQueries(int n) {
  Gateway gateway;
  if (gateway.port == 0) return 1;
  platform::Vxi11Bus bus(platform::Vxi11Address{"127.0.0.1", static_cast<uint16_t>(gateway.port), "gpib0"},
                         platform::DefaultGpibConf());
  platform::GpibStatus status;
  int dev = bus.Find("ZEBDEV1", status);
  std::string reply;
  for (int i = 0; i < 10; ++i) {  // the link made, the relay in front: what happens once
    bus.Write(dev, "ID?", status);
    bus.Read(dev, reply, 255, status);
  }
  syscall(SYS_getppid);
  for (int i = 0; i < n; ++i) {
    bus.Write(dev, "ID?", status);
    bus.Read(dev, reply, 255, status);
  }
  syscall(SYS_getppid);
  return reply.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--count") return CountedQueries(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
