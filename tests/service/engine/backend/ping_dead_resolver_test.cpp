// The real IP library's look-up in a network namespace whose only name server
// never answers (the system's resolver would give up after more than a
// minute): a stop ends it at once all the same.
#include "platform/os/event.h"
#include "service/engine/backend/ip_library.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/openvpn_gateway.h"
#include "tests/fixtures/scripted_name_server.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

TEST(PingDeadResolver, AStopEndsALookUpThatNeverEnds) {
  std::string why_not;
  const auto space = NetworkNamespace::Create(why_not);
  if (!space) GTEST_SKIP() << why_not;
  const TempFolder folder;
  space->Run([&] {
    RunChecked("/usr/sbin/ip", {"link", "set", "lo", "up"});
    const ScriptedNameServer name_server(ScriptedNameServer::Answer::kNever);
    AskLoopbackNameServer(folder.path());
    const auto stop = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
    std::thread stopper([&] {
      EXPECT_TRUE(name_server.WaitForQuery("de1.vpn.test", 30s));
      stop->Set();
    });
    std::vector<ip::address> addresses{ip::address::V4(192, 0, 2, 1)};
    const auto started = std::chrono::steady_clock::now();
    const auto result = SystemIpLibrary()->Resolve(L"de1.vpn.test", addresses, {stop});
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_EQ(result, kLookUpAbandoned);
    EXPECT_TRUE(addresses.empty());
    EXPECT_LT(took, 40s);  // the resolver alone would take 75 s
  });
}

}  // namespace
}  // namespace Veilpath::testing
