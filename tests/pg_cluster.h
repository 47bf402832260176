#pragma once
// A PostgreSQL cluster of the test's own: initdb and pg_ctl (Debian's server
// programs) in a fresh folder under /tmp, listening on a socket in that
// folder only, so that tests running side by side never meet. The server
// never runs as root (it refuses to): under root it runs as `nobody`, who
// owns the folder. A watchdog process stops the server and removes the
// folder when this process ends in any way, a crash or SIGKILL included,
// so no test leaves a server behind.
//
// Roles: `k9admin` (superuser, trusted on the socket) for the set-up, and
// any role the test makes, which logs in with its password.
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

class PgCluster {
 public:
  // `durable`: every commit waits for the disk, as on a real server; the
  // tests do without (fsync off) for speed.
  explicit PgCluster(bool durable = false) {
    bin_ = ServerBinaries();
    char folder[] = "/tmp/k9pg-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    dir_ = folder;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user nobody to run the server as");
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
      if (chown(dir_.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot give " + dir_ + " to nobody");
    }
    StartWatchdog();
    Exec({bin_ + "/initdb", "-D", Data(), "-U", "k9admin", "-A", "trust", "--no-sync", "--no-instructions", "-E",
          "UTF8", "--locale=C"},
         dir_ + "/initdb.log");
    // Only the admin is trusted; every other role gives its password.
    std::ofstream(Data() + "/pg_hba.conf") << "local all k9admin trust\n"
                                              "local all all scram-sha-256\n";
    std::ofstream(Data() + "/postgresql.conf", std::ios::app)
        << "listen_addresses = ''\n"
           "unix_socket_directories = '"
        << dir_
        << "'\n"
           "max_connections = 200\n"
        << (durable ? "" : "fsync = off\nfull_page_writes = off\n");
    Start();
  }
  ~PgCluster() {
    // The watchdog sees its pipe close and stops the server.
    if (watchdog_pipe_ >= 0) close(watchdog_pipe_);
    if (watchdog_ > 0) waitpid(watchdog_, nullptr, 0);
  }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  void Start() { Exec({bin_ + "/pg_ctl", "-D", Data(), "-l", dir_ + "/server.log", "-w", "-s", "start"}, ""); }
  // A fast stop: open sessions are cut, as when the server goes away.
  void Stop() { Exec({bin_ + "/pg_ctl", "-D", Data(), "-m", "fast", "-w", "-s", "stop"}, ""); }

  const std::string& SocketFolder() const { return dir_; }
  // A connection URI for `database` as `user`, through the socket folder.
  std::string Uri(const std::string& database, const std::string& user = "k9admin",
                  const std::string& password = "") const {
    std::string uri = "postgresql://" + user;
    if (!password.empty()) uri += ":" + password;
    return uri + "@/" + database + "?host=" + dir_;
  }

  // Runs SQL as the admin on `database`; throws with the server's message.
  void Admin(const std::string& sql, const std::string& database = "postgres") const {
    PGconn* c = PQconnectdb(Uri(database).c_str());
    std::string problem;
    if (PQstatus(c) != CONNECTION_OK) {
      problem = PQerrorMessage(c);
    } else {
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        problem = PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(c);
    if (!problem.empty()) throw std::runtime_error(sql + ": " + problem);
  }
  // The first column of the first row of a query as the admin, or "" for none.
  std::string Value(const std::string& sql, const std::string& database) const {
    PGconn* c = PQconnectdb(Uri(database).c_str());
    std::string value, problem;
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      problem = PQerrorMessage(c);
    } else if (PQntuples(r) > 0) {
      value = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
    PQfinish(c);
    if (!problem.empty()) throw std::runtime_error(sql + ": " + problem);
    return value;
  }
  // A database owned by the admin, and a login role for the stations that
  // may read and add to it, as docs/results.md tells a centre to set up.
  void CreateCentre(const std::string& database, const std::string& role, const std::string& password) const {
    Admin("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
    Admin("CREATE DATABASE " + database);
    Admin("GRANT CONNECT, TEMPORARY ON DATABASE " + database + " TO " + role);
  }
  std::string ServerLog() const {
    std::ifstream in(dir_ + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string Data() const { return dir_ + "/data"; }

  static std::string ServerBinaries() {
    glob_t found{};
    std::string bin;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
      std::vector<std::string> paths(found.gl_pathv, found.gl_pathv + found.gl_pathc);
      // The newest major version, by number (10 after 9).
      std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
      });
      bin = paths.back().substr(0, paths.back().size() - 7);
    }
    globfree(&found);
    if (bin.empty())
      throw std::runtime_error("no PostgreSQL server programs under /usr/lib/postgresql (scripts/install-deps)");
    return bin;
  }

  // In a child: the server's user and its folder, then the program.
  void BecomeServerUser() const {
    if (uid_ != static_cast<uid_t>(-1)) {
      if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(126);
    }
    if (chdir(dir_.c_str()) != 0) _exit(126);
  }

  // The server inherits nothing of the test's: a pipe end held open by the
  // server would keep a reader in the test waiting for ever.
  void Exec(std::vector<std::string> args, const std::string& log) const {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = log.empty() ? "/dev/null" : log;
    pid_t pid = fork();
    if (pid == 0) {
      BecomeServerUser();
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      close_range(3, ~0U, 0);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::ifstream in(log.empty() ? dir_ + "/server.log" : log);
      throw std::runtime_error(args[0] + " " + args.back() + " failed:\n" +
                               std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }

  // A shell that waits for the end of its standard input (this process's
  // pipe), then stops the server at once and removes the folder.
  void StartWatchdog() {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string pg_ctl = bin_ + "/pg_ctl";
    watchdog_ = fork();
    if (watchdog_ == 0) {
      // Not killed with the test's process group by a terminal's Ctrl+C before it has cleaned up.
      setsid();
      signal(SIGINT, SIG_IGN);
      dup2(p[0], STDIN_FILENO);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close_range(3, ~0U, 0);
      BecomeServerUser();
      execl("/bin/sh", "sh", "-c", "cat >/dev/null; \"$0\" -D \"$1/data\" -m immediate -w -s stop; rm -rf \"$1\"",
            pg_ctl.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(p[0]);
    watchdog_pipe_ = p[1];
  }

  std::string bin_;
  std::string dir_;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
  pid_t watchdog_ = -1;
  int watchdog_pipe_ = -1;
};
