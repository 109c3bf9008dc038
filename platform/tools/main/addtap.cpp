/*
 * Runs RunAddtap through ToolMain, which supplies the exit code.
 */
#include "platform/tools/tap_commands.h"
#include "platform/tools/tool_main.h"

int main(int argc, char** argv) { return platform::tools::ToolMain(argc, argv, platform::tools::RunAddtap); }
