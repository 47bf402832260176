/*
 * Runs the tool's commands under a guard, whose result becomes the exit status.
 */
#include <iostream>

#include "app/tool_commands.h"
#include "platform/guarded_main.h"

int main(int argc, char** argv) {
  return platform::GuardedMain(
      "gpibtool", [&] { return app::ToolMain(argc, argv, std::cout, std::cerr); }, std::cerr);
}
