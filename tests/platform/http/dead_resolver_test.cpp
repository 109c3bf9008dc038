// Exchanges whose host name never resolves, in a network namespace whose only
// name server never answers (it would fail the look-up after more than a
// minute): a cancel or a limit ends them at once all the same.
#include "platform/http/request.h"
#include "platform/http/winhttp_errors.h"
#include "platform/os/event.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/openvpn_gateway.h"
#include "tests/fixtures/scripted_name_server.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::NetworkNamespace;
using Veilpath::testing::ScriptedNameServer;

// Far below the resolver's own failure, far above an exchange that ends at once.
constexpr auto kPromptly = 10s;

TEST(HttpDeadResolver, ACancelOrALimitEndsAnExchangeInItsNameLookUpAtOnce) {
  std::string why_not;
  const auto space = NetworkNamespace::Create(why_not);
  if (!space) GTEST_SKIP() << why_not;
  const Veilpath::testing::TempFolder folder;
  struct Case {
    const char* host;
    bool cancel;  // set once the look-up has asked the name server
    Timeouts limits;
    WinHttpError error;
  };
  const Case cases[] = {
      {"cancelled.vpn.test", true, {}, WinHttpError::kOperationCancelled},
      {"resolve-limit.vpn.test", false, {.resolve = 300ms}, WinHttpError::kTimeout},
      {"total-limit.vpn.test", false, {.total = 300ms}, WinHttpError::kTimeout},
  };
  space->Run([&] {
    Veilpath::testing::RunChecked("/usr/sbin/ip", {"link", "set", "lo", "up"});
    const ScriptedNameServer name_server(ScriptedNameServer::Answer::kNever);
    Veilpath::testing::AskLoopbackNameServer(folder.path());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.host);
      Request request;
      request.verb = "POST";
      request.host = c.host;
      request.port = 443;
      request.secure = true;
      request.timeouts = c.limits;
      request.cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
      std::thread canceller;
      if (c.cancel) {
        canceller = std::thread([&] {
          EXPECT_TRUE(name_server.WaitForQuery(c.host, 30s));
          request.cancel->Set();
        });
      }
      const auto started = std::chrono::steady_clock::now();
      const Result result = Perform(request);
      const auto took = std::chrono::steady_clock::now() - started;
      if (canceller.joinable()) canceller.join();
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(result.failed_step, Step::kSendRequest);
      EXPECT_LT(took, kPromptly);
    }
  });
}

}  // namespace
}  // namespace platform::http
