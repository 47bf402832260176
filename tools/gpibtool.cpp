#include <iostream>

#include "app/guarded_main.h"
#include "app/tool_commands.h"

int main(int argc, char** argv) {
  return app::GuardedMain("gpibtool", [&] { return app::ToolMain(argc, argv, std::cout, std::cerr); }, std::cerr);
}
