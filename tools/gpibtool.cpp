#include <iostream>

#include "platform/guarded_main.h"
#include "app/tool_commands.h"

int main(int argc, char** argv) {
  return platform::GuardedMain("gpibtool", [&] { return app::ToolMain(argc, argv, std::cout, std::cerr); }, std::cerr);
}
