// A client of the command interface that tests run as another user:
//   veilpath_session_caller <endpoint> shortcut <0|1>
//     one session and procedure 3: prints "result <n>", or "error <n>" when
//     the call could not be made;
//   veilpath_session_caller <endpoint> hold <count>
//     opens <count> sessions one after the other, prints "open 0" or
//     "open <error>" for each and then "held", and keeps them until it is ended.
#include "ipc/command_client.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::filesystem::path endpoint = argv[1];
  const std::string_view action = argv[2];
  const int number = std::stoi(argv[3]);
  if (action == "shortcut") {
    std::unique_ptr<ipc::ServiceSession> session;
    if (const auto error = ipc::ServiceSession::Open(endpoint, {}, session)) {
      std::cout << "error " << error.value() << std::endl;
      return 0;
    }
    const auto outcome = session->SetDesktopShortcut(number != 0);
    if (outcome.error) {
      std::cout << "error " << outcome.error.value() << std::endl;
    } else {
      std::cout << "result " << outcome.result << std::endl;
    }
    return 0;
  }
  if (action == "hold") {
    std::vector<std::unique_ptr<ipc::ServiceSession>> held;
    for (int i = 0; i < number; ++i) {
      std::unique_ptr<ipc::ServiceSession> session;
      std::cout << "open " << ipc::ServiceSession::Open(endpoint, {}, session).value() << std::endl;
      held.push_back(std::move(session));
    }
    std::cout << "held" << std::endl;
    for (;;) ::pause();
  }
  return 2;
}
