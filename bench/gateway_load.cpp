// The gateway (k9xx-sim) and its client under load and abuse, each against
// its goal: another client's queries while one read waits (ratio to the same
// queries alone), the end on SIGTERM during that read, a table of abuses
// (each row: a well-behaved client's query time against its time before the
// abuse on the same server, the median of three rounds, and the server's
// memory; among the abusers a client that never reads and reconnects, one
// with 256 calls in flight, endless empty fragments and a UDP flood of the
// portmapper where port 111 can be served), flat memory under a
// soak of rejected commands and simple-instrument writes, the idle processor
// time of client and server without an interrupt channel, the client's
// interrupt listener under a connection flood, and a bus scan of a gateway
// that never answers. Prints one line per goal; exit status 1 when one is
// missed.
// usage: bench_gateway_load [--soak SECONDS] (default 60) [--only TEXT] (only
// the abuse rows whose text has TEXT, nothing else)
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_time.h"
#include "platform/gpib.h"
#include "platform/gpib_conf.h"
#include "platform/vxi11_bus.h"
#include "tests/sim/vxi11_client.h"

namespace {

namespace v = platform::vxi11;

std::string Beside(const std::string& name) {
  // Finds a program in the directory of the running one, whatever the working directory is:
  // /build/bench gives /build/k9xx-sim. readlink writes no terminating zero, so the length comes
  // from its result; if it fails, the bare name is returned.
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// k9xx-sim as a child process, on a free port without the portmapper.
struct Server {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string line;
  explicit Server(std::vector<std::string> args = {}, bool portmapper = false) {
    int out[2];
    if (pipe(out) != 0) return;
    args.insert(args.begin(), Beside("k9xx-sim"));
    if (!portmapper) args.insert(args.begin() + 1, "--no-portmapper");
    pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::size_t colon = line.find(':', line.find(" on "));
    if (colon != std::string::npos) port = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
  }
  ~Server() { Stop(); }
  // Milliseconds from SIGTERM to the end.
  double Stop() {
    if (pid <= 0) return 0;
    double start = WallSeconds();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return (WallSeconds() - start) * 1000;
  }
  long RssKb() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
  }
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')');
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = at + 2; i < text.size(); ++i) {
      if (text[i] == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += text[i];
      }
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13) return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
};

// Raised by Goal alone and turned into the exit status by main; a skipped goal does not count.
int failures = 0;

void Goal(const std::string& what, double value, const std::string& unit, double target, bool below = true) {
  // Both comparisons are strict, so a value equal to the target misses it, and so does a NaN from
  // a division of zero by zero.
  bool met = below ? value < target : value > target;
  if (!met) ++failures;
  std::printf("%-58s %10.3f %-4s (goal %s %g) %s\n", what.c_str(), value, unit.c_str(), below ? "<" : ">", target,
              met ? "met" : "MISSED");
  std::fflush(stdout);
}

void Skipped(const std::string& what, const std::string& why) {
  std::printf("%-58s skipped: %s\n", what.c_str(), why.c_str());
  std::fflush(stdout);
}

// Milliseconds per query ("ID?" and its reply) over `n` queries.
double QueryMs(RawClient& client, int32_t lid, int n) {
  // Each query is two round trips, the write and the read, made strictly one after the other. The
  // result is an average, so n must be above 0.
  double start = WallSeconds();
  for (int i = 0; i < n; ++i) {
    client.Error(v::kDeviceWrite, WriteArgs(lid, "ID?"));
    client.Call(v::kDeviceRead, ReadArgs(lid, 1000));
  }
  return (WallSeconds() - start) * 1000 / n;
}

// The best of five batches of 200 queries: the machine's other work makes
// single batches noisy, the gateway's own cost shows in the best one.
double QueryMs(RawClient& client, int32_t lid) {
  // The first batch sets the starting value and the loop adds four, so one call makes 1000
  // queries.
  double best = QueryMs(client, lid, 200);
  for (int i = 0; i < 4; ++i) best = std::min(best, QueryMs(client, lid, 200));
  return best;
}

// With SOCK_NONBLOCK connect returns at once, perhaps with the connection still pending, which
// FullBacklog needs in order not to hang on a full queue. The caller owns the descriptor and
// closes it.
int OpenSocket(uint16_t port, int flags = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

void WaitingRead() {
  Server server;
  RawClient quiet(server.port), other(server.port);
  const int32_t lid = MakeLink(other, "gpib0,1");
  QueryMs(other, lid);  // warm
  // One short batch instead of the best of five, measured the same way before and during the read,
  // so that the second one can end within the read's 5 s.
  double alone = QueryMs(other, lid, 100);
  // Nothing listens at address 2: the read waits its whole time limit.
  quiet.Send(v::kDeviceRead, ReadArgs(MakeLink(quiet, "gpib0,2"), 5000));
  double meanwhile = QueryMs(other, lid, 100);
  Goal("100 queries while another client's read waits 5 s (ratio)", meanwhile / alone, "x", 2);
  // The read is sent without awaiting its reply and is still pending here as long as the 100
  // queries took less than its 5 s.
  Goal("SIGTERM during that read: time to the end", server.Stop(), "ms", 100);
}

// An abuse of the gateway, set up and kept up while a well-behaved client queries.
struct Abuse {
  const char* what;
  std::function<void(uint16_t port, std::atomic<bool>& stop)> run;
  // The abuse itself asks nothing of the server's processor once set up.
  bool idle = false;
  // The good client holds its device's lock.
  bool locked = false;
  // The abuse is of the portmapper (port 111, served by the gateway itself).
  bool portmapper = false;
};

void AbuseRow(const Abuse& abuse) {
  Server server({}, abuse.portmapper);
  if (abuse.portmapper && server.line.find("its own portmapper") == std::string::npos) {
    return Skipped(std::string(abuse.what) + ": query time ratio",
                   "port 111 cannot be served here (not root, or taken)");
  }
  RawClient good(server.port);
  const int32_t lid = MakeLink(good, "gpib0,1");
  if (abuse.locked) good.Call(v::kDeviceLock, Words({static_cast<uint32_t>(lid), 0, 0}));
  QueryMs(good, lid);  // warm
  // The median of three rounds, the abuse started afresh in each: the
  // machine's other work makes single rounds noisy.
  std::vector<double> ratios;
  long rss = 0;
  double share = 0;
  for (int round = 0; round < 3; ++round) {
    double before = QueryMs(good, lid);
    std::atomic<bool> stop{false};
    std::thread abuser([&] {
      // Below the good client: what is measured is the gateway's turns, not
      // this process's two threads sharing a processor.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
      abuse.run(abuse.portmapper ? v::kPortmapperPort : server.port, stop);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ratios.push_back(QueryMs(good, lid) / before);
    rss = std::max(rss, server.RssKb());
    if (round == 0) {
      // The abuse alone, without the good client's queries.
      double cpu = server.CpuSeconds(), wall = WallSeconds();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      share = 100 * (server.CpuSeconds() - cpu) / (WallSeconds() - wall);
    }
    stop = true;
    abuser.join();
  }
  std::sort(ratios.begin(), ratios.end());
  Goal(std::string(abuse.what) + ": query time ratio (median of 3)", ratios[1], "x", 2);
  Goal(std::string(abuse.what) + ": server memory", static_cast<double>(rss) / 1024, "MiB", 256);
  if (abuse.idle) Goal(std::string(abuse.what) + ": server's processor", share, "%", 1);
}

void IdleConnections(uint16_t port, std::atomic<bool>& stop, int count) {
  // The connections send nothing; keeping the descriptors here holds them open until the row ends.
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) fds.push_back(OpenSocket(port));
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int fd : fds) close(fd);
}

void NeverReads(uint16_t port, std::atomic<bool>& stop) {
  RawClient greedy(port, v::kCoreProgram, 4096);
  std::string call = platform::FrameRecord(
      platform::EncodeCall(1, v::kCoreProgram, 1, v::kDeviceReadStb, GenericArgs(MakeLink(greedy, "gpib0,1"))));
  // Once the unread replies have filled the buffers, a blocking send would hang and stop would go
  // unseen. Non-blocking, it fails instead, the loop ends, and the connection is held open in that
  // state.
  fcntl(greedy.fd, F_SETFL, O_NONBLOCK);
  while (!stop && send(greedy.fd, call.data(), call.size(), MSG_NOSIGNAL) > 0) {
  }
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FullBacklog(uint16_t port, std::atomic<bool>& stop) {
  // A listener that accepts nothing. Its port is 0 at bind, so the system picks one and
  // getsockname reads it back; four pending connections then fill its queue.
  int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(full, 0);
  getsockname(full, reinterpret_cast<sockaddr*>(&a), &length);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) queued.push_back(OpenSocket(ntohs(a.sin_port), SOCK_NONBLOCK));
  while (!stop) {
    RawClient asking(port);
    // Asks the server to connect back to the full listener, with the loopback address and port in
    // host byte order. stop is looked at only between two such calls.
    asking.Call(v::kCreateIntrChan, Words({0x7f000001u, ntohs(a.sin_port), v::kInterruptProgram, 1, 0}));
  }
  for (int fd : queued) close(fd);
  close(full);
}

void WritesWithoutEnd(uint16_t port, std::atomic<bool>& stop) {
  RawClient writer(port);
  const int32_t lid = MakeLink(writer, "gpib0,1");
  // 65472 bytes, 6400 times, make 419,020,800 bytes or just under 400 MiB, more than the 256 MiB
  // that AbuseRow allows the server.
  const std::string piece(65536 - 64, 'x');
  for (int i = 0; i < 6400 && !stop; ++i) writer.Call(v::kDeviceWrite, WriteArgs(lid, piece, 0));  // 400 MiB
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void ManyLinks(uint16_t port, std::atomic<bool>& stop) {
  RawClient linker(port);
  // No link is destroyed and the connection stays open to the end of the row, so the links pile up
  // on the server.
  for (int i = 0; i < 40000 && !stop; ++i) linker.Call(v::kCreateLink, CreateLinkArgs("gpib0,1"));
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void AbruptDisconnects(uint16_t port, std::atomic<bool>& stop) {
  for (int i = 0; i < 2000 && !stop; ++i) {
    RawClient gone(port);
    // Sent without awaiting the reply, so that the client vanishes while its 60 s read is still
    // pending.
    gone.Send(v::kDeviceRead, ReadArgs(MakeLink(gone, "gpib0,2"), 60000));
    linger abrupt{1, 0};  // a reset, not a goodbye
    setsockopt(gone.fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  }
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A client that never reads its replies and connects again whenever the
// gateway stops taking its calls (or closes it).
void ReconnectingNonReader(uint16_t port, std::atomic<bool>& stop) {
  while (!stop) {
    RawClient greedy(port, v::kCoreProgram, 4096);
    const int32_t lid = MakeLink(greedy, "gpib0,1");
    if (lid < 0) continue;
    std::string call =
        platform::FrameRecord(platform::EncodeCall(1, v::kCoreProgram, 1, v::kDeviceReadStb, GenericArgs(lid)));
    fcntl(greedy.fd, F_SETFL, O_NONBLOCK);
    while (!stop && send(greedy.fd, call.data(), call.size(), MSG_NOSIGNAL) > 0) {
    }
  }
}

// 256 status-byte reads in flight on one connection: the replies that have
// come are taken and as many calls sent in their place, in one send (as a
// pipelining client does; the abuser's own processor time stays out of the
// good client's way on a small machine).
void PipelinedReader(uint16_t port, std::atomic<bool>& stop) {
  RawClient pipelined(port);
  const int32_t lid = MakeLink(pipelined, "gpib0,1");
  auto calls = [&](int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) {
      bytes += platform::FrameRecord(
          platform::EncodeCall(++pipelined.xid, v::kCoreProgram, 1, v::kDeviceReadStb, GenericArgs(lid)));
    }
    return bytes;
  };
  platform::SendAll(pipelined.fd, calls(256));
  while (!stop && pipelined.Take(5)) {
    int taken = 1;
    for (; pipelined.assembler.Ready() > 0; ++taken) pipelined.Take(0);
    platform::SendAll(pipelined.fd, calls(taken));
  }
}

// Empty fragments that never end a record, on one connection after another.
void EmptyFragments(uint16_t port, std::atomic<bool>& stop) {
  const std::string fragments(4096, '\0');
  while (!stop) {
    int fd = OpenSocket(port);
    while (!stop && send(fd, fragments.data(), fragments.size(), MSG_NOSIGNAL) > 0) {
    }
    close(fd);
  }
}

// GETPORT datagrams to the gateway's own portmapper, as fast as they go.
void UdpFlood(uint16_t port, std::atomic<bool>& stop) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string call = platform::EncodeCall(1, v::kPortmapperProgram, v::kPortmapperVersion, v::kPortmapperGetPort,
                                                Words({v::kCoreProgram, 1, v::kProtocolTcp, 0}));
  char reply[512];
  while (!stop) {
    sendto(fd, call.data(), call.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    recv(fd, reply, sizeof reply, MSG_DONTWAIT);
  }
  close(fd);
}

void Soak(double seconds) {
  Server server({"--script", std::string(K9_SOURCE_DIR) + "/bench/soak.scn"});
  RawClient client(server.port);
  const int32_t scope = MakeLink(client, "gpib0,1");
  const int32_t simple = MakeLink(client, "gpib0,5");
  const double start = WallSeconds();
  // 0 stands for not yet measured. The first second is left out as warm-up, so the soak must last
  // longer than that for the growth to have a base.
  long after_first = 0;
  long calls = 0;
  while (WallSeconds() - start < seconds) {
    client.Call(v::kDeviceWrite, WriteArgs(scope, "NOSUCH;NOR:THIS"));
    client.Call(v::kDeviceWrite, WriteArgs(simple, "VOLT 1.5"));
    calls += 2;
    if (after_first == 0 && WallSeconds() - start >= 1) after_first = server.RssKb();
  }
  long at_end = server.RssKb();
  std::printf("soak: %ld writes in %.0f s, VmRSS %ld kB after 1 s, %ld kB at the end\n", calls, seconds, after_first,
              at_end);
  // Growth is relative to the first sample: 10000 kB after one second and 10500 kB at the end are
  // 5%.
  Goal("soak: memory growth after the first second", 100.0 * (at_end - after_first) / after_first, "%", 10);
}

void IdleCpu() {
  Server server({"--no-interrupts"});
  platform::Vxi11Bus client(platform::Vxi11Address{"127.0.0.1", server.port, "gpib0"}, platform::DefaultGpibConf());
  platform::GpibStatus s;
  int dev = client.Find("ZEBDEV1", s);
  client.Tmo(dev, 13, s);  // T10s
  // ::CpuSeconds is this process, the client; the member of the same name is the child. The goal
  // of 0.1% allows each about 10 ms over a wait of 10 s.
  double cpu = ::CpuSeconds(), server_cpu = server.CpuSeconds(), wall = WallSeconds();
  client.Wait(dev, platform::RQS | platform::TIMO, s);
  wall = WallSeconds() - wall;
  Goal("idle wait without an interrupt channel: client", 100 * (::CpuSeconds() - cpu) / wall, "%", 0.1);
  Goal("idle wait without an interrupt channel: server", 100 * (server.CpuSeconds() - server_cpu) / wall, "%", 0.1);
}

void InterruptFlood() {
  Server server;
  platform::Vxi11Bus client(platform::Vxi11Address{"127.0.0.1", server.port, "gpib0"}, platform::DefaultGpibConf());
  platform::GpibStatus s;
  int dev = client.Find("ZEBDEV1", s);
  client.Tmo(dev, 11, s);  // T1s: the first wait sets up the interrupt channel
  client.Wait(dev, platform::RQS | platform::TIMO, s);
  const uint16_t port = client.InterruptPort();
  // Leaving here is fine for the thread rules, as the flood thread has not been started and
  // nothing needs a join.
  if (port == 0) return Skipped("interrupt listener under a connection flood", "no interrupt channel");
  std::atomic<bool> stop{false};
  std::atomic<long> floods{0};
  std::thread flood([&] {
    while (!stop) {
      // Each connection is closed as soon as it is made, so the listener is kept busy with
      // newcomers that say nothing.
      close(OpenSocket(port));
      ++floods;
    }
  });
  client.Tmo(dev, 13, s);  // T10s
  double cpu = ThreadCpuSeconds(), wall = WallSeconds();
  client.Wait(dev, platform::RQS | platform::TIMO, s);
  wall = WallSeconds() - wall;
  double used = ThreadCpuSeconds() - cpu;
  stop = true;
  flood.join();
  std::printf("interrupt flood: %ld connections in %.1f s\n", floods.load(), wall);
  Goal("the client's interrupt listener under a connection flood", 100 * used / wall, "%", 1);
}

void SilentScan() {
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Nothing is ever accepted, yet the system completes the handshakes of queued connections, so
  // the tool connects and then waits for replies that do not come.
  listen(silent, 64);
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &length);
  // A writable array, because mkstemp replaces the X characters in place; the name is needed again
  // for --script and unlink.
  char keys[] = "/tmp/k9-silent-keysXXXXXX";
  int fd = mkstemp(keys);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "key Esc\n";
  [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
  close(fd);
  // The limit of 300 s keeps a hanging scan from blocking the bench, and such a run still misses
  // the goal of 30 s. The exit status is ignored, since only the time counts.
  std::string command = "timeout 300 " + Beside("gpibtool") +
                        " --bus vxi11://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/gpib0 --script " + keys +
                        " scan >/dev/null 2>&1";
  double start = WallSeconds();
  [[maybe_unused]] int status = std::system(command.c_str());
  Goal("a bus scan (gpibtool scan) of a gateway that never answers", WallSeconds() - start, "s", 30);
  unlink(keys);
  close(silent);
}

}  // namespace

int main(int argc, char** argv) {
  double soak = 60;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--soak") soak = std::atof(argv[i + 1]);
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (only.empty()) WaitingRead();
  const Abuse abuses[] = {
      {"64 idle connections", [](uint16_t port, std::atomic<bool>& stop) { IdleConnections(port, stop, 64); }, true},
      {"200 idle connections", [](uint16_t port, std::atomic<bool>& stop) { IdleConnections(port, stop, 200); }, true},
      {"a client that never reads", NeverReads},
      {"create_intr_chan to a full backlog", FullBacklog, true},
      {"400 MiB of writes without END", WritesWithoutEnd},
      {"40,000 links on one connection", ManyLinks},
      {"2,000 abrupt disconnects", AbruptDisconnects},
      {"a reconnecting client that never reads", ReconnectingNonReader},
      {"the same, the good client holding the lock", ReconnectingNonReader, false, true},
      {"256 status-byte reads in flight, replies read", PipelinedReader},
      {"empty fragments that never end a record", EmptyFragments},
      {"a UDP flood of GETPORT", UdpFlood, false, false, true},
  };
  for (const Abuse& abuse : abuses)
    if (only.empty() || std::string(abuse.what).find(only) != std::string::npos) AbuseRow(abuse);
  if (!only.empty()) return failures ? 1 : 0;
  IdleCpu();
  InterruptFlood();
  SilentScan();
  if (soak > 0) {
    Soak(soak);
  } else {
    Skipped("soak: memory growth after the first second", "--soak 0");
  }
  std::printf("%s\n", failures ? "some goals were missed" : "all goals met");
  return failures ? 1 : 0;
}
