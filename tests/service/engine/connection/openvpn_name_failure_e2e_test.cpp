/*
 * Runs the real openvpn client against a name that cannot resolve and feeds the line it prints to
 * ParseOpenVpnLine, so the parser is held against the resolver's actual wording. Each case gets
 * its own network namespace, in which a scripted name server gives one kind of answer or nothing
 * listens. The client sees a resolv.conf of the test's making, bound over the system's in a
 * private mount namespace. The captured line must then yield a log entry and the failure code
 * expected for that answer.
 */
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "service/engine/connection/openvpn_output.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/openvpn_gateway.h"
#include "tests/fixtures/scripted_name_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_pki.h"
#include "tests/service/engine/connection/recording_output_actions.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using Answer = ScriptedNameServer::Answer;

// Bounds a single wait for output as well as the reading loop, so a silent client fails the test
// instead of blocking it.
constexpr auto kLineBound = std::chrono::seconds(20);

// The first line in which Debian's openvpn, a client of a gateway whose name
// does not resolve, says so. It runs in the calling thread's network
// namespace and in a mount namespace of its own, where /etc/resolv.conf is
// `resolv_conf`.
std::string FirstResolveFailure(const TestPki& pki, const std::filesystem::path& folder,
                                const std::filesystem::path& resolv_conf) {
  const auto auth = folder / "auth";
  // OpenVPN reads the user name from the first line of this file and the password from the second.
  WriteText(auth, std::string(OpenVpnGateway::kUser) + "\n" + OpenVpnGateway::kPassword + "\n");
  // The shell takes the argument after its script as `$0`, here the resolv.conf path, and the rest
  // as `$@`, the openvpn command line. `exec` replaces the shell with openvpn, so the spawned
  // process is the client itself when it is terminated. Private propagation keeps the bind mount
  // from reaching the host's /etc/resolv.conf.
  auto spawned = platform::os::Process::Spawn({.program = "/usr/bin/unshare",
                                               .arguments = {"--mount",
                                                             "--propagation",
                                                             "private",
                                                             "/bin/sh",
                                                             "-c",
                                                             "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                                             resolv_conf.string(),
                                                             "/usr/sbin/openvpn",
                                                             "--client",
                                                             "--dev",
                                                             "null",
                                                             "--nobind",
                                                             "--remote",
                                                             "nosuch.invalid",
                                                             "1194",
                                                             "udp",
                                                             "--ca",
                                                             pki.CaFile(),
                                                             "--cert",
                                                             pki.Client().certificate,
                                                             "--key",
                                                             pki.Client().private_key,
                                                             "--auth-user-pass",
                                                             auth.string(),
                                                             "--verb",
                                                             "3",
                                                             "--suppress-timestamps"}});
  // A failed start is returned as text, like a missing line below, so that it shows up in the
  // caller's comparison of the recorded actions.
  if (!spawned.process) return "openvpn did not start";
  std::string pending;
  std::string seen;
  std::string found;
  std::array<std::byte, 1024> buffer{};
  const auto deadline = std::chrono::steady_clock::now() + kLineBound;
  while (found.empty() && std::chrono::steady_clock::now() < deadline) {
    const auto read = spawned.output.ReadFor(buffer, kLineBound);
    if (read.status != platform::os::ReadStatus::kData) break;
    pending.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
    // A read may end in mid-line or bring several lines, so only text up to a line feed is
    // examined: `RESOLVE: Can` waits in `pending` until a later read brings the rest.
    for (auto end = pending.find('\n'); end != std::string::npos && found.empty(); end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find("Cannot resolve host address") != std::string::npos) found = line;
      seen += line + "\n";
    }
  }
  spawned.process->Terminate(std::chrono::seconds(2), platform::os::RealClock::Instance());
  return found.empty() ? "no resolve failure in: " + seen + pending : found;
}

TEST(RealOpenVpnNameFailures, EachResolverAnswerRecordsTheFailureOfItsMeaning) {
  if (const auto why_not = OpenVpnGateway::Unavailable(); !why_not.empty()) GTEST_SKIP() << why_not;
  const TestPki pki;
  const struct {
    const char* resolver;
    std::optional<Answer> answer;  // none: nothing listens
    std::uint32_t failure;
  } cases[] = {
      {"no name server", std::nullopt, kFailureNoDataRecord},
      {"the name does not exist", Answer::kNoSuchName, kFailureHostNotFound},
      {"the name has no address", Answer::kNoAddress, kFailureHostNotFound},
      {"the server fails", Answer::kServerFailure, kFailureNoDataRecord},
      {"the server never answers", Answer::kNever, kFailureNoDataRecord},
  };
  for (const auto& c : cases) {
    std::string why_not;
    const auto space = NetworkNamespace::Create(why_not);
    ASSERT_NE(space, nullptr) << why_not;
    const TempFolder folder;
    const auto resolv_conf = folder.path() / "resolv.conf";
    // One try of one second keeps the case of the server that never answers short.
    WriteText(resolv_conf, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    std::string line;
    space->Run([&] {
      RunChecked("/usr/sbin/ip", {"link", "set", "lo", "up"});
      // Declared outside the `if` so that the server lives until the client has been read and
      // terminated.
      std::unique_ptr<ScriptedNameServer> server;
      if (c.answer) server = std::make_unique<ScriptedNameServer>(*c.answer);
      line = FirstResolveFailure(pki, folder.path(), resolv_conf);
    });
    RecordingActions actions;
    // A resolve failure is recorded but does not stop the connection: the first member stays true
    // and the code is kNothing.
    EXPECT_EQ(ParseOpenVpnLine(to_wide(line), actions), (ParsedOpenVpnLine{true, OpenVpnLineCode::kNothing}))
        << c.resolver;
    EXPECT_EQ(actions.Take(),
              (std::vector<std::string>{"log " + line, "failure " + std::to_string(c.failure) + " now"}))
        << c.resolver;
  }
}

}  // namespace
}  // namespace Veilpath::testing
