#include "service/engine/connection/openvpn_output.h"

#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "tests/service/engine/connection/recording_output_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

TEST(OpenVpnOutput, EachLineIsClassifiedByTheFirstRowThatMatches) {
  const ParsedOpenVpnLine keep{true, OpenVpnLineCode::kNothing};
  const ParsedOpenVpnLine stop{false, OpenVpnLineCode::kNothing};
  const struct {
    const wchar_t* line;
    bool reconnect_pending;
    ParsedOpenVpnLine result;
    std::vector<std::string> actions;  // after the log line
  } cases[] = {
      {L"RESOLVE: Cannot resolve host address: gw.test:1194 (errCode: 11004)", false, keep, {"failure 900012 now"}},
      {L"RESOLVE: Cannot resolve host address: gw.test:1194 (errCode: 11001)", false, keep, {"failure 900020 now"}},
      {L"Cannot resolve host address (errCode: 11001) Exiting due to fatal error", false, stop, {"failure 900020 now"}},
      // Linux: the resolver's own text. None answered: no usable internet.
      {L"RESOLVE: Cannot resolve host address: gw.test:1194 (Temporary failure in name resolution)",
       false,
       keep,
       {"failure 900012 now"}},
      // One answered: there is no such host, or it has no address.
      {L"RESOLVE: Cannot resolve host address: gw.test:443 (Name or service not known)",
       false,
       keep,
       {"failure 900020 now"}},
      {L"RESOLVE: Cannot resolve host address: gw.test:443 (No address associated with hostname)",
       false,
       keep,
       {"failure 900020 now"}},
      {L"RESOLVE: Cannot resolve host address: gw.test:443 (Servname not supported for ai_socktype)", false, keep, {}},
      {L"getaddrinfo: (Temporary failure in name resolution)", false, keep, {}},
      {L"Inactivity timeout (--ping-restart), restarting", true, {true, OpenVpnLineCode::kReconnecting}, {}},
      {L"Inactivity timeout (--ping-restart), restarting", false, keep, {}},
      {L"There are no TAP-Windows adapters on this system.", false, stop, {"no adapter"}},
      {L"There are no TAP-Win32 adapters on this system.", false, stop, {"no adapter"}},
      {L"[gw] Peer Connection Initiated with [AF_INET]192.0.2.7:443", false, keep, {"address 192.0.2.7"}},
      {L"[gw] Peer Connection Initiated with [AF_INET6]2001:db8::7:1194", false, keep, {"address 2001:db8::7"}},
      {L"Peer Connection Initiated with 192.0.2.7:443", false, keep, {}},
      {L"Peer Connection Initiated with [x:y] Exiting due to fatal error", false, stop, {}},
      {L"Initialization Sequence Completed With Errors", false, keep, {}},
      {L"Initialization Sequence Completed", true, {true, OpenVpnLineCode::kTunnelUp}, {"reconnect pending 0"}},
      {L"NOTE: the 'IP helper API' failed, try dynamic", false, stop, {"retry dynamic"}},
      {L"Exiting due to fatal error", false, stop, {}},
      {L"AUTH: Received control message: AUTH_FAILED", false, stop, {"failure 100007"}},
      {L"initialization sequence completed", false, keep, {}},
      {L"", false, keep, {}},
  };
  for (const auto& c : cases) {
    RecordingActions actions;
    actions.reconnect_pending = c.reconnect_pending;
    EXPECT_EQ(ParseOpenVpnLine(c.line, actions), c.result) << to_narrow(c.line);
    std::vector<std::string> expected{"log " + to_narrow(c.line)};
    expected.insert(expected.end(), c.actions.begin(), c.actions.end());
    EXPECT_EQ(actions.Take(), expected) << to_narrow(c.line);
  }
}

TEST(OpenVpnOutput, PeerAddressIsBetweenTheLastBracketAndTheLastColon) {
  EXPECT_EQ(PeerAddressOf(L"with [AF_INET]10.99.0.1:1194"), L"10.99.0.1");
  EXPECT_EQ(PeerAddressOf(L"with [AF_INET]:1194"), L"");
  // A colon before the bracket once gave a negative length.
  EXPECT_EQ(PeerAddressOf(L"with a:b [AF_INET]"), std::nullopt);
  EXPECT_EQ(PeerAddressOf(L"with a:b"), std::nullopt);
}

TEST(OpenVpnOutput, LinesAreHandledWholeAcrossReads) {
  RecordingActions actions;
  std::wstring pending;
  EXPECT_TRUE(HandleOpenVpnOutput("Initialization Sequ", pending, actions));
  EXPECT_TRUE(actions.Take().empty()) << "half a line waits";
  EXPECT_TRUE(HandleOpenVpnOutput("ence Completed\r\n\r\n\n", pending, actions));
  EXPECT_EQ(actions.Take(),
            (std::vector<std::string>{"log Initialization Sequence Completed\r", "reconnect pending 0", "tunnel up"}))
      << "once, with its CR; a lone CR and an empty line are skipped";
  EXPECT_TRUE(pending.empty());

  // The bytes after a zero byte are not output.
  EXPECT_TRUE(HandleOpenVpnOutput(std::string("one\ntw\0o\n", 9), pending, actions));
  EXPECT_EQ(actions.Take(), std::vector<std::string>{"log one"});
  EXPECT_EQ(pending, L"tw");
}

TEST(OpenVpnOutput, AStoppingLineEndsTheBatchAndLeavesTheRestUnparsed) {
  RecordingActions actions;
  std::wstring pending;
  EXPECT_FALSE(
      HandleOpenVpnOutput("Peer Connection Initiated with [AF_INET]192.0.2.7:443\n"
                          "Exiting due to fatal error\nInitialization Sequence Completed\n",
                          pending, actions));
  EXPECT_EQ(actions.Take(), (std::vector<std::string>{"log Peer Connection Initiated with [AF_INET]192.0.2.7:443",
                                                      "address 192.0.2.7", "log Exiting due to fatal error", "stop"}));
  EXPECT_EQ(pending, L"Initialization Sequence Completed\n");

  // A tunnel-up handler that throws leaves the handling at once.
  actions.fail_tunnel_up = true;
  pending.clear();
  EXPECT_THROW(HandleOpenVpnOutput("Initialization Sequence Completed\nnext\n", pending, actions), VpnException);
  EXPECT_EQ(pending, L"next\n");
}

TEST(OpenVpnOutput, TextWithoutLineFeedsIsBounded) {
  RecordingActions actions;
  std::wstring pending;
  // Packet marks of --verb 5 come without line feeds.
  const std::string marks(4096, 'W');
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(HandleOpenVpnOutput(marks, pending, actions));
  EXPECT_EQ(pending.size(), kMaxPendingOutput);
  EXPECT_TRUE(HandleOpenVpnOutput("rInitialization Sequence Completed\n", pending, actions));
  const auto handled = actions.Take();
  ASSERT_EQ(handled.size(), 3u);
  EXPECT_TRUE(handled[0].ends_with("WWWrInitialization Sequence Completed"));
  EXPECT_EQ(handled[2], "tunnel up") << "the line at the end of the marks still counts";
}

}  // namespace
}  // namespace Veilpath::testing
