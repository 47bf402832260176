#include <iostream>

#include "platform/guarded_main.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  return platform::GuardedMain(
      "gpibtool", [&] { return tools::ToolMain(argc, argv, std::cout, std::cerr); }, std::cerr);
}
