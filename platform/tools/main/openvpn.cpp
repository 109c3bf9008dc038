/*
 * Hands the arguments to the launcher.
 */
#include "platform/tools/openvpn_launcher.h"

int main(int argc, char** argv) {
  // An argc of 0 gives an empty list.
  return platform::tools::RunOpenVpnLauncher(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
