/*
 * Pins down how connection settings become an OpenVPN command line, and which settings are refused
 * with a VpnException. The first test compares the whole text with a literal, then splits that
 * text to check the argument list, so the two forms cannot drift apart. The second feeds in hosts,
 * ports, ciphers and a path that must throw. The last covers reading the cipher name from a file,
 * using real files in a temporary folder.
 */
#include "service/engine/connection/openvpn_command_line.h"

#include "platform/os/utf8.h"
#include "platform/tools/command_line.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

// Ends in a slash because file names are appended directly: the folder plus "auth" gives the path
// expected after --auth-user-pass.
const std::wstring kFolder = L"/var/lib/veilpath/Veilpath/";

ServerEntry TwoEndpoints() {
  ServerEntry server;
  server.HostName = L"de1.vpn.test";
  // The flag picks the protocol: true gives "443 tcp", false gives "1194 udp". The --remote
  // options must keep this order.
  server.Ports = {{443, true}, {1194, false}};
  return server;
}

TEST(OpenVpnCommandLine, IsBuiltInTheFixedOrderWithEachFlag) {
  // Starts with a space because each option brings its own leading one; the tails below therefore
  // join on without a separator.
  const std::wstring head =
      L" --config \"/var/lib/veilpath/Veilpath/client.ipapi.ovpn\""
      L" --remote de1.vpn.test 443 tcp --remote de1.vpn.test 1194 udp"
      L" --service QuorvVpnShutdownEvent 0"
      L" --auth-user-pass \"/var/lib/veilpath/Veilpath/auth\""
      L" --ca \"/var/lib/veilpath/Veilpath/ca.crt.pem\""
      L" --cert \"/var/lib/veilpath/Veilpath/crt.pem\""
      L" --key \"/var/lib/veilpath/Veilpath/prv.pem\""
      L" --cipher AES-256-GCM --suppress-timestamps";
  const struct {
    bool block_outside_dns;
    bool verbose;
    std::wstring tail;
  } cases[] = {
      {false, false, L""},
      {true, false, L" --block-outside-dns"},
      {false, true, L" --verb 5"},
      {true, true, L" --block-outside-dns --verb 5"},
  };
  for (const auto& c : cases) {
    const auto line = BuildOpenVpnCommandLine({.config_file = kFolder + L"client.ipapi.ovpn",
                                               .files_folder = kFolder,
                                               .server = TwoEndpoints(),
                                               .cipher = L"AES-256-GCM",
                                               .block_outside_dns = c.block_outside_dns,
                                               .verbose = c.verbose});
    EXPECT_EQ(line.text, head + c.tail);
    // The process gets exactly what the text says, word for word.
    EXPECT_EQ(line.arguments, platform::tools::SplitCommandLine(platform::os::Utf8FromWide(line.text)));
  }
}

// And a cipher that turns encryption off, as the configuration's check refuses it.
TEST(OpenVpnCommandLine, BackendTextsThatWouldNotStayOneArgumentOrNameNoCipherAreRefused) {
  // Each row spoils one value and keeps the other two valid, so a throw points to that value.
  // Ports 0 and 65536 sit just outside the range 1 to 65535.
  const struct {
    const wchar_t* host;
    std::int32_t port;
    const wchar_t* cipher;
  } refused[] = {
      {L"de1.vpn.test --up /bin/sh", 443, L"AES-256-GCM"},
      {L"-de1.vpn.test", 443, L"AES-256-GCM"},
      {L"de1.vpn.test", 0, L"AES-256-GCM"},
      {L"de1.vpn.test", 65536, L"AES-256-GCM"},
      {L"de1.vpn.test", 443, L"AES-256-GCM --up /bin/sh"},
      {L"de1.vpn.test", 443, L"--verb"},
      {L"de1.vpn.test", 443, L""},
      {L"de1.vpn.test", 443, L"none"},
      {L"de1.vpn.test", 443, L"NULL"},
  };
  for (const auto& c : refused) {
    ServerEntry server;
    server.HostName = c.host;
    server.Ports = {{c.port, false}};
    EXPECT_THROW(BuildOpenVpnCommandLine({.config_file = kFolder + L"client.ipapi.ovpn",
                                          .files_folder = kFolder,
                                          .server = server,
                                          .cipher = c.cipher}),
                 VpnException)
        << to_narrow(c.host) << " " << c.port << " " << to_narrow(c.cipher);
  }
  // Paths are written between double quotes, so a quote inside one would end the argument early.
  // Server and cipher are valid here, leaving the path as the cause.
  EXPECT_THROW(BuildOpenVpnCommandLine({.config_file = L"/tmp/\"x\"/a",
                                        .files_folder = kFolder,
                                        .server = TwoEndpoints(),
                                        .cipher = L"AES-256-GCM"}),
               VpnException);
}

TEST(OpenVpnCommandLine, TheCipherIsAtMost32BytesOfItsFileUpToAZero) {
  const TempFolder folder;
  const auto file = folder.path() / "ciph";
  const struct {
    // The second case passes its length, 16 (11 for the name, 1 for the zero, 4 for "junk"),
    // because building from the bare literal would stop at the zero. The first case cuts 40 bytes
    // to 32.
    std::string bytes;
    std::wstring cipher;
  } cases[] = {
      {std::string(40, 'A'), std::wstring(32, L'A')},
      {std::string("AES-128-CBC\0junk", 16), L"AES-128-CBC"},
      {"CHACHA20-POLY1305", L"CHACHA20-POLY1305"},
  };
  for (const auto& c : cases) {
    Veilpath::testing::WriteText(file, c.bytes);
    EXPECT_EQ(ReadCipherFile(platform::os::WideFromUtf8(file.string())), c.cipher);
  }
  // An absent file must throw instead of yielding an empty cipher name.
  EXPECT_THROW(ReadCipherFile(platform::os::WideFromUtf8((folder.path() / "missing").string())), VpnException);
}

}  // namespace
}  // namespace Veilpath::testing
