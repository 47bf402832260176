#include <iostream>

#include "app/tool_commands.h"

int main(int argc, char** argv) { return app::ToolMain(argc, argv, std::cout, std::cerr); }
