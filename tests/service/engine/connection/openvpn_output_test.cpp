/*
 * Pins down which openvpn output lines the engine reacts to, and how. ParseOpenVpnLine is tested
 * on single lines for its result and the actions it calls, first with OpenVPN's own messages and
 * then with the same texts embedded in other lines, where they must have no effect.
 * HandleOpenVpnOutput is tested on raw chunks: it splits them into lines, keeps an unfinished one
 * in the caller's `pending`, and itself turns the parse result into the tunnel-up and stop
 * actions. RecordingActions stands in for the engine, and its journal shows the order of the
 * calls.
 */
#include "service/engine/connection/openvpn_output.h"

#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "tests/service/engine/connection/recording_output_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Veilpath::testing {
namespace {

// Spelled out to its end because a message counts only as a whole: with `, serial=1` after it, the
// same text must be ignored.
constexpr const wchar_t* kIpHelperFailure =
    L"ERROR: AddIPAddress 10.8.0.2/255.255.255.0 failed on interface {4B3A2C1D-0000-4000-8000-00000000000A}, "
    L"index=7, status=5010 (windows error: 'The object already exists.') -- I am having trouble using the Windows "
    L"'IP helper API' to automatically set the IP address -- consider using other --ip-win32 methods (not 'ipapi')";

// OpenVPN's lines for each event, as Debian's openvpn 2.6 prints them under
// the engine (time stamps suppressed; packet marks before a line at --verb 5),
// and the Windows build's lines for the events only it has.
TEST(OpenVpnOutput, EachEventIsRecognisedByOpenVpnsOwnLine) {
  const ParsedOpenVpnLine keep{true, OpenVpnLineCode::kNothing};
  // A false first member makes HandleOpenVpnOutput stop the connection; ParseOpenVpnLine itself
  // records no `stop`.
  const ParsedOpenVpnLine stop{false, OpenVpnLineCode::kNothing};
  const ParsedOpenVpnLine reconnecting{true, OpenVpnLineCode::kReconnecting};
  // ParseOpenVpnLine only reports the tunnel as up; the `tunnel up` action comes from
  // HandleOpenVpnOutput and so is absent from these rows.
  const ParsedOpenVpnLine tunnel_up{true, OpenVpnLineCode::kTunnelUp};
  const struct {
    // The two rows with a long name sit on either side of the buffer limit: 1 bracket, 200 letters
    // and the 54 characters from `]` to the end of the port make 255, and the address is not
    // taken; 199 letters make 254, and it is.
    std::wstring line;
    // What ReconnectPending answers for the row. The same --ping-restart line counts as
    // reconnecting only when this is true; otherwise it is just logged.
    bool reconnect_pending;
    ParsedOpenVpnLine result;
    std::vector<std::string> actions;  // after the log line
  } cases[] = {
      // Linux: the resolver's own text. None answered: no usable internet.
      {L"RESOLVE: Cannot resolve host address: gw.test:1194 (Temporary failure in name resolution)",
       false,
       keep,
       {"failure 900012 now"}},
      {L"RESOLVE: Cannot resolve host address: gw.test:1194 (Temporary failure in name resolution) (I would have "
       L"retried this name query if you had specified the --resolv-retry option.)",
       false,
       keep,
       {"failure 900012 now"}},
      // One answered: there is no such host, or it has no address.
      {L"RESOLVE: Cannot resolve host address: gw.test:443 (Name or service not known)",
       false,
       keep,
       {"failure 900020 now"}},
      {L"WRRESOLVE: Cannot resolve host address: gw.test:443 (No address associated with hostname)",
       false,
       keep,
       {"failure 900020 now"}},
      {L"RESOLVE: Cannot resolve host address: gw.test:443 (Servname not supported for ai_socktype)", false, keep, {}},
      {L"RESOLVE: Cannot resolve host address: gw.test:1194 (errCode: 11004)", false, keep, {"failure 900012 now"}},
      {L"RESOLVE: Cannot resolve host address: gw.test:1194 (errCode: 11001)", false, keep, {"failure 900020 now"}},
      {L"getaddrinfo: (Temporary failure in name resolution)", false, keep, {}},
      {L"[gw.vpn.test] Inactivity timeout (--ping-restart), restarting", true, reconnecting, {}},
      {L"Inactivity timeout (--ping-restart), restarting", true, reconnecting, {}},
      {L"[gw.vpn.test] Inactivity timeout (--ping-restart), restarting", false, keep, {}},
      {L"[gw.vpn.test] Inactivity timeout (--ping-exit), exiting", true, keep, {}},
      {L"There are no TAP-Windows adapters on this system.", false, stop, {"no adapter"}},
      {L"There are no TAP-Win32 adapters on this system.", false, stop, {"no adapter"}},
      {L"[gw.vpn.test] Peer Connection Initiated with [AF_INET]10.99.0.1:1194", false, keep, {"address 10.99.0.1"}},
      {L"[gw] Peer Connection Initiated with [AF_INET6]2001:db8::7:1194", false, keep, {"address 2001:db8::7"}},
      {L"Peer Connection Initiated with [AF_INET]192.0.2.7:443", false, keep, {"address 192.0.2.7"}},
      {L"Peer Connection Initiated with 192.0.2.7:443", false, keep, {}},
      {L"[gw] Peer Connection Initiated with [AF_INET6]192.0.2.7:443", false, keep, {}},
      // OpenVPN builds this line in 256 bytes: at 255 the address may be a cut name's.
      {L"[" + std::wstring(200, L'A') + L"] Peer Connection Initiated with [AF_INET]6.6.6.6:1194", false, keep, {}},
      {L"[" + std::wstring(199, L'A') + L"] Peer Connection Initiated with [AF_INET]6.6.6.6:1194",
       false,
       keep,
       {"address 6.6.6.6"}},
      {L"Initialization Sequence Completed With Errors", false, keep, {}},
      {L"Initialization Sequence Completed", true, tunnel_up, {"reconnect pending 0"}},
      {L"WRwrInitialization Sequence Completed", false, tunnel_up, {"reconnect pending 0"}},
      {L"initialization sequence completed", false, keep, {}},
      {kIpHelperFailure, false, stop, {"retry dynamic"}},
      {L"Exiting due to fatal error", false, stop, {}},
      {L"AUTH: Received control message: AUTH_FAILED", false, stop, {"failure 100007"}},
      // The reason is the gateway's: it is not read.
      {L"AUTH: Received control message: AUTH_FAILED,Initialization Sequence Completed",
       false,
       stop,
       {"failure 100007"}},
      {L"", false, keep, {}},
  };
  for (const auto& c : cases) {
    RecordingActions actions;
    actions.reconnect_pending = c.reconnect_pending;
    EXPECT_EQ(ParseOpenVpnLine(c.line, actions), c.result) << to_narrow(c.line);
    // Each line is logged before anything else is done with it, the empty one included, so the
    // rows list only what follows.
    std::vector<std::string> expected{"log " + to_narrow(c.line)};
    expected.insert(expected.end(), c.actions.begin(), c.actions.end());
    EXPECT_EQ(actions.Take(), expected) << to_narrow(c.line);
  }
}

// Every text of the table as an unverified gateway's certificate subject (the
// self-signed line as Debian's openvpn prints it, a control character
// escaped), as a pushed option or an option error, or with more after it:
// only logged.
TEST(OpenVpnOutput, TheTablesTextsInsideOtherLinesDoNothing) {
  const std::wstring texts[] = {
      L"RESOLVE: Cannot resolve host address: gw:1194 (Temporary failure in name resolution)",
      L"RESOLVE: Cannot resolve host address: gw:1194 (errCode: 11001)",
      L"[gw] Inactivity timeout (--ping-restart), restarting",
      L"There are no TAP-Win32 adapters on this system.",
      L"There are no TAP-Windows adapters on this system.",
      L"[gw] Peer Connection Initiated with [AF_INET]6.6.6.6:1194",
      L"Initialization Sequence Completed With Errors",
      L"Initialization Sequence Completed",
      kIpHelperFailure,
      L"Exiting due to fatal error",
      L"AUTH: Received control message: AUTH_FAILED",
  };
  // A gateway can choose the text of its certificate subject or of a pushed option. Were the table
  // matched anywhere in a line, a subject of `Initialization Sequence Completed` would make the
  // engine believe the tunnel is up. The last carrier shows that one foreign character in front is
  // enough to make a line another message.
  const std::pair<std::wstring, std::wstring> carriers[] = {
      {L"VERIFY ERROR: depth=0, error=self-signed certificate: CN=", L", serial=649085491661820169968963799522392949"},
      {L"VERIFY ERROR: depth=0, error=self-signed certificate: CN=x\\0A", L", serial=1"},
      {L"VERIFY OK: depth=0, CN=", L""},
      {L"VERIFY OK: depth=1, C=DE, O=", L", CN=Root"},
      {L"PUSH: Received control message: 'PUSH_REPLY,route-gateway 10.8.0.1,echo ", L",ping 1'"},
      {L"Options error: Unrecognized option or missing or extra parameter(s) in [PUSH-OPTIONS]:1: ", L" (2.6.14)"},
      {L"x", L""},
  };
  std::vector<std::wstring> lines;
  for (const auto& [before, after] : carriers) {
    for (const auto& text : texts) lines.push_back(before + text + after);
  }
  // A whole message with more after it is another message.
  for (const auto* line : {L"Initialization Sequence Completed, serial=1", L"WRInitialization Sequence Completed.",
                           L"There are no TAP-Windows adapters on this system. x", L"Exiting due to fatal error.",
                           L"[gw] Inactivity timeout (--ping-restart), restarting, serial=1",
                           L"[gw] Peer Connection Initiated with [AF_INET]6.6.6.6:1194, serial=1"}) {
    lines.emplace_back(line);
  }
  lines.push_back(std::wstring(kIpHelperFailure) + L", serial=1");
  for (const auto& line : lines) {
    RecordingActions actions;
    // With the flag false, the inactivity texts would be ignored even if they were matched, and
    // the test could not tell the difference.
    actions.reconnect_pending = true;
    EXPECT_EQ(ParseOpenVpnLine(line, actions), (ParsedOpenVpnLine{true, OpenVpnLineCode::kNothing})) << to_narrow(line);
    EXPECT_EQ(actions.Take(), std::vector<std::string>{"log " + to_narrow(line)}) << to_narrow(line);
  }
}

TEST(OpenVpnOutput, PeerAddressIsTheAddressOfOpenVpnsSocketAddress) {
  EXPECT_EQ(PeerAddressOf(L"[AF_INET]10.99.0.1:1194"), L"10.99.0.1");
  EXPECT_EQ(PeerAddressOf(L"[AF_INET6]::ffff:10.99.0.1:443"), L"::ffff:10.99.0.1");
  // These break the rules of the form: the address must not be empty, the port must be there, be
  // all digits and end the text, six digits are too many, the family tag must come first, and the
  // address must be of the tag's family.
  for (const auto* text : {L"[AF_INET]:1194", L"[AF_INET]10.99.0.1", L"[AF_INET]10.99.0.1:", L"[AF_INET]10.99.0.1:1x",
                           L"[AF_INET]10.99.0.1:119412", L"[AF_INET]10.99.0.1:1194, serial=1", L"10.99.0.1:1194",
                           L"[AF_INET6]10.99.0.1:1194", L"[AF_INET]2001:db8::1:1194", L"with a:b [AF_INET]"}) {
    EXPECT_EQ(PeerAddressOf(text), std::nullopt) << to_narrow(text);
  }
}

TEST(OpenVpnOutput, LinesAreHandledWholeAcrossReads) {
  RecordingActions actions;
  // Carries the unfinished line from one call to the next, so the same string has to be passed for
  // the same stream.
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
  // The length 9 is given to std::string because the literal holds a zero byte. `one` is complete
  // and logged, `tw` waits, and the `o` with its line feed is dropped, so it does not finish `tw`.
  EXPECT_EQ(actions.Take(), std::vector<std::string>{"log one"});
  EXPECT_EQ(pending, L"tw");
}

TEST(OpenVpnOutput, AStoppingLineEndsTheBatchAndLeavesTheRestUnparsed) {
  RecordingActions actions;
  std::wstring pending;
  // The middle line stops: it is logged, StopConnection is called and false is returned. The line
  // before it has already had its effect; the one after it is neither logged nor parsed.
  EXPECT_FALSE(
      HandleOpenVpnOutput("Peer Connection Initiated with [AF_INET]192.0.2.7:443\n"
                          "Exiting due to fatal error\nInitialization Sequence Completed\n",
                          pending, actions));
  EXPECT_EQ(actions.Take(), (std::vector<std::string>{"log Peer Connection Initiated with [AF_INET]192.0.2.7:443",
                                                      "address 192.0.2.7", "log Exiting due to fatal error", "stop"}));
  EXPECT_EQ(pending, L"Initialization Sequence Completed\n");

  // A tunnel-up handler that throws leaves the handling at once.
  actions.fail_tunnel_up = true;
  // Drops the line the stop left behind, which would otherwise be handled first by the next call.
  pending.clear();
  EXPECT_THROW(HandleOpenVpnOutput("Initialization Sequence Completed\nnext\n", pending, actions), VpnException);
  // The line being handled is already gone from `pending` when the exception arrives, so a further
  // call would start at `next` and not repeat it.
  EXPECT_EQ(pending, L"next\n");
}

TEST(OpenVpnOutput, TextWithoutLineFeedsIsBounded) {
  RecordingActions actions;
  std::wstring pending;
  // Packet marks of --verb 5 come without line feeds.
  const std::string marks(4096, 'W');
  // 20 times 4096 makes 81920 characters without a line feed, enough to reach the bound, where the
  // pending text must stop growing.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(HandleOpenVpnOutput(marks, pending, actions));
  EXPECT_EQ(pending.size(), kMaxPendingOutput);
  EXPECT_TRUE(HandleOpenVpnOutput("rInitialization Sequence Completed\n", pending, actions));
  const auto handled = actions.Take();
  // The bound is kept by dropping the oldest text, so the end of the marks and the message after
  // them survive. The three entries are the log line, the cleared reconnect flag and `tunnel up`.
  ASSERT_EQ(handled.size(), 3u);
  EXPECT_TRUE(handled[0].ends_with("WWWrInitialization Sequence Completed"));
  EXPECT_EQ(handled[2], "tunnel up") << "the line at the end of the marks still counts";
}

}  // namespace
}  // namespace Veilpath::testing
