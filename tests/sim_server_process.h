#pragma once
// k9xx-sim as a child process, for tests that need the real program: it is
// started with the given arguments, its first line says where it serves,
// and it is stopped with SIGTERM at the end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

struct SimServerProcess {
  pid_t pid = -1;
  std::string line;
  int port = 0;

  explicit SimServerProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    std::string program = std::string(K9_BINARY_DIR) + "/k9xx-sim";
    args.insert(args.begin(), program);
    pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    std::FILE* in = fdopen(out[0], "r");
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
    std::fclose(in);
    // "k9xx-sim: serving gpib0 on 127.0.0.1:PORT (...)"
    std::size_t colon = line.find(':', line.find(" on "));
    if (colon != std::string::npos) port = std::atoi(line.c_str() + colon + 1);
  }
  ~SimServerProcess() { Stop(); }
  SimServerProcess(const SimServerProcess&) = delete;
  SimServerProcess& operator=(const SimServerProcess&) = delete;

  // The exit status after SIGTERM (or after it ended on its own).
  int Stop() {
    if (pid <= 0) return status_;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  std::string Bus() const { return "vxi11://127.0.0.1:" + std::to_string(port) + "/gpib0"; }
  // The simulated adapter's bus, as its line names it: "(--bus prologix://...)".
  std::string AdapterBus() const {
    std::size_t from = line.find("(--bus ");
    std::size_t to = line.find(')', from);
    return from == std::string::npos || to == std::string::npos ? "" : line.substr(from + 7, to - from - 7);
  }

 private:
  int status_ = -1;
};
