#pragma once
// A temporary folder for a test's files, gone with the test, and a file's
// whole content.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct TempDir {
  std::string path;
  // A forked child that ends with exit() leaves the folder to its maker.
  pid_t owner = getpid();
  TempDir() {
    char name[] = "/tmp/k9test-XXXXXX";
    path = mkdtemp(name) ? name : "";
  }
  ~TempDir() {
    if (path.empty() || getpid() != owner) return;
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The bytes of the file at `path`; "" where there is none.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
