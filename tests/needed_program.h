#pragma once
// Whether a program that a test needs is installed at all. A test skips
// (with the reason, which `make test` prints after the run) only when it is
// not; a program that is there but does not work fails the test.
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

// `name` is found as an executable file on PATH, or is one when it holds a "/".
inline bool Installed(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// The Python module `module` can be found by Debian's own interpreter
// (whether it then imports cleanly is for the test to find out).
inline bool PythonModuleInstalled(const std::string& module) {
  if (!Installed("/usr/bin/python3")) return false;
  const std::string probe =
      "/usr/bin/python3 -c 'import importlib.util, sys; "
      "sys.exit(importlib.util.find_spec(\"" +
      module + "\") is None)' 2>/dev/null";
  return std::system(probe.c_str()) == 0;
}
