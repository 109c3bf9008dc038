#include "service/engine/setup/openvpn_config_parse.h"
#include "service/engine/setup/openvpn_config_policy.h"
#include "service/engine/setup/pem_text.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/openvpn_gateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

namespace Veilpath {

void PrintTo(const OpenVpnDirective& directive, std::ostream* out) {
  *out << directive.line << ": [" << directive.name << "]";
  for (const auto& parameter : directive.parameters) *out << " [" << parameter << "]";
  if (directive.inline_text) *out << " inline [" << *directive.inline_text << "]";
}

void PrintTo(const OpenVpnConfigRefusal& refusal, std::ostream* out) {
  *out << "line " << refusal.line << ": " << refusal.reason;
}

namespace testing {
namespace {

using Words = std::vector<std::string>;

OpenVpnDirective Directive(std::size_t line, std::string name, Words parameters = {}) {
  OpenVpnDirective directive;
  directive.line = line;
  directive.name = std::move(name);
  directive.parameters = std::move(parameters);
  return directive;
}

OpenVpnDirective Inline(std::size_t line, std::string name, std::string text) {
  OpenVpnDirective directive = Directive(line, std::move(name));
  directive.inline_text = std::move(text);
  return directive;
}

constexpr const char* kSampleFolder = "/usr/share/doc/openvpn/examples/sample-config-files/";
constexpr const char* kStaticKey =
    "-----BEGIN OpenVPN Static key V1-----\n0123456789abcdef\n-----END OpenVPN Static key V1-----\n";

TEST(OpenVpnConfigParse, SplitsLinesIntoDirectivesAsOpenVpnDoes) {
  const std::string fifteen_parameters = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15";
  const struct {
    std::string text;
    std::vector<OpenVpnDirective> directives;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "client\r\n  --dev tun\r\nverb 3",
       {Directive(1, "client"), Directive(2, "dev", {"tun"}), Directive(3, "verb", {"3"})}},
      {"# up /bin/sh\n; plugin x.so\n\n \t\n#" + std::string(253, 'x') + "\nverb 3\n", {Directive(6, "verb", {"3"})}},
      {"route 10.0.0.0 255.0.0.0 # via the gateway\nverify-x509-name a#b;c name ;more\nverb 3 \\# escaped\n",
       {Directive(1, "route", {"10.0.0.0", "255.0.0.0"}), Directive(2, "verify-x509-name", {"a#b;c", "name"}),
        Directive(3, "verb", {"3"})}},
      {R"(x "route 10.8.0.0" 'a\b"' a\ b \"c "d\"e\\" "ab"cd "" a"b)",
       {Directive(1, "x", {"route 10.8.0.0", "a\\b\"", "a b", "\"c", "d\"e\\", "ab", "cd", "", "a\"b"})}},
      // One leading "--" goes, and only from a name longer than it.
      {"----verb 3\n-- x\n", {Directive(1, "--verb", {"3"}), Directive(2, "--", {"x"})}},
      // An inline block ends at the first line that starts with its end tag,
      // after blanks; the tag alone on its line opens one.
      {"<ca>\nA\n\t</cax>\n</CA>\n  </ca>  \n--<cert>\n</cert>\n<ca> x\nverb 3\n",
       {Inline(1, "ca", "A\n\t</cax>\n</CA>\n"), Inline(6, "cert", ""), Directive(8, "<ca>", {"x"}),
        Directive(9, "verb", {"3"})}},
      // Sixteen words are all OpenVPN reads; a comment may follow them.
      {"route" + fifteen_parameters + " # sixteen\n",
       {Directive(1, "route", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"})}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseOpenVpnConfig(c.text);
    EXPECT_EQ(parsed.refusal, std::nullopt) << c.text;
    EXPECT_EQ(parsed.directives, c.directives) << c.text;
  }
}

TEST(OpenVpnConfigParse, RefusesWhatOpenVpnMightReadOtherwise) {
  const struct {
    std::string text;
    OpenVpnConfigRefusal refusal;
  } cases[] = {
      // OpenVPN reads long lines in pieces: the rest of a comment or of an
      // inline block's line would be a line of its own.
      {"client\n#" + std::string(254, 'x') + "\nup /bin/sh\n", {2, "a line longer than 254 bytes"}},
      {"<ca>\n" + std::string(255, 'A') + "</ca>\nup /bin/sh\n", {2, "a line longer than 254 bytes"}},
      {"verb 3\n\xEF\xBB\xBF"
       "client\n",
       {2, "a word that is not printable ASCII"}},
      {"dev t\xC3\xBCn\n", {1, "a word that is not printable ASCII"}},
      {"dev \"t\tun\"\n", {1, "a word that is not printable ASCII"}},
      {"client\x0b\n", {1, "a control character"}},
      {std::string("client\n# \0 up\n", 14), {2, "a control character"}},
      {"dev \"tun\n", {1, "a quote without its end"}},
      {"dev 'tun\n", {1, "a quote without its end"}},
      {"dev t\\un\n", {1, "a backslash OpenVPN refuses"}},
      {"dev \\'tun\n", {1, "a backslash OpenVPN refuses"}},
      {"dev tun\\\n", {1, "a backslash at the end of a line"}},
      {"route 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 up\n", {1, "more than 16 words"}},
      {"<ca>\nA\n</ca> up\n", {3, "text after \"</ca>\""}},
      {"client\n<ca>\nA\n", {2, "\"<ca>\" without \"</ca>\""}},
      {std::string(kMaxOpenVpnConfigBytes + 1, '#'), {0, "longer than 1048576 bytes"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseOpenVpnConfig(c.text).refusal, c.refusal) << c.text;
}

TEST(PemText, KeepsWholeBlocksOnly) {
  const std::string certificate = "-----BEGIN CERTIFICATE-----\nQUJD+/==\n-----END CERTIFICATE-----\n";
  const struct {
    std::string text;
    std::optional<std::string> blocks;
  } cases[] = {
      {"Certificate:\n    Data: x\n  " + certificate + "#\n# 2048 bit OpenVPN static key\n#\n" + kStaticKey,
       certificate + kStaticKey},
      {"  -----BEGIN CERTIFICATE-----  \r\n\tQUJD+/==\r\n-----END CERTIFICATE-----\r\n", certificate},
      {"", std::nullopt},
      {"no block at all\n", std::nullopt},
      {"-----BEGIN CERTIFICATE-----\nQUJD\n", std::nullopt},
      {"-----BEGIN CERTIFICATE-----\nQUJD\n-----END PRIVATE KEY-----\n", std::nullopt},
      {"-----END CERTIFICATE-----\n" + certificate, std::nullopt},
      {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nQUJD\n-----END RSA PRIVATE KEY-----\n", std::nullopt},
      {"-----BEGIN CERTIFICATE-----\n\nQUJD\n-----END CERTIFICATE-----\n", std::nullopt},
      {"-----BEGIN CERTIFICATE-----\n</ca>\n-----END CERTIFICATE-----\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PemBlocks(c.text), c.blocks) << c.text;
}

TEST(OpenVpnConfigCheck, WritesTheAllowedDirectivesInItsOwnPlainForm) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {OpenVpnGateway::ClientConfiguration(), OpenVpnGateway::ClientConfiguration()},
      // What the engine supplies on the command line goes, inline or not.
      {"\xEF\xBB\xBF# from the back end\r\nclient\r\n--dev tun\r\nremote gw.example 1194 udp\r\nca ca.crt\r\n"
       "cert c.crt\r\nkey c.key\r\nauth-user-pass\r\ncipher AES-256-CBC\r\n<ca>\r\nnot even PEM\r\n</ca>\r\n"
       "verb 3 ; chatty\r\n",
       "client\ndev tun\nverb 3\n"},
      // Each word in its shortest form.
      {"pull-filter ignore \"route 10.8.0.0\"\nverify-x509-name 'C=DE, O=\"Gw\"' subject\n"
       "dhcp-option DOMAIN \\\"x '' '#x' 'a\\b'\n",
       "pull-filter ignore route\\ 10.8.0.0\nverify-x509-name C=DE,\\ O=\"Gw\" subject\n"
       "dhcp-option DOMAIN \\\"x \"\" \"#x\" a\\\\b\n"},
      // Inline certificates and keys keep their PEM blocks only.
      {"key-direction 1\n<tls-auth>\n#\n# 2048 bit OpenVPN static key\n#\n" + std::string(kStaticKey) +
           "</tls-auth>\n<extra-certs>\nCertificate:\n  Data:\n" + kStaticKey + "</extra-certs>\n",
       "key-direction 1\n<tls-auth>\n" + std::string(kStaticKey) + "</tls-auth>\n<extra-certs>\n" + kStaticKey +
           "</extra-certs>\n"},
      {"verb 6\nverb 06\n", "verb 6\nverb 06\n"},
  };
  for (const auto& c : cases) {
    const CheckedOpenVpnConfig checked = CheckOpenVpnConfig(c.text);
    EXPECT_EQ(checked.refusal, std::nullopt) << c.text;
    EXPECT_EQ(checked.text, c.written) << c.text;
  }
}

TEST(OpenVpnConfigCheck, RefusesTheWholeTextAtItsFirstLineThatIsNotAllowed) {
  const struct {
    std::string text;
    OpenVpnConfigRefusal refusal;
  } cases[] = {
      {"<connection>\nremote a 1\n</connection>\n", {1, "\"connection\" is not an allowed directive"}},
      {"<up>\n/bin/sh\n</up>\n", {1, "\"up\" is not an allowed directive"}},
      {"<verb>\n3\n</verb>\n", {1, "\"verb\" is not allowed inline"}},
      {"client\ntls-auth ta.key 1\n", {2, "\"tls-auth\" names a file; only its inline form is allowed"}},
      {"<tls-crypt>\nsecret\n</tls-crypt>\n", {1, "\"<tls-crypt>\" does not hold PEM text"}},
      {"verb 7\n", {1, "\"verb\" above 6 prints the data channel keys"}},
      {"verb 11\n", {1, "\"verb\" above 6 prints the data channel keys"}},
      {"verb 007\n", {1, "\"verb\" above 6 prints the data channel keys"}},
      {"verb 3x\n", {1, "\"verb\" above 6 prints the data channel keys"}},
      {"verb ''\n", {1, "\"verb\" above 6 prints the data channel keys"}},
      {std::string(50, 'a') + "\n", {1, "\"" + std::string(40, 'a') + "...\" is not an allowed directive"}},
      // The first line decides, whether a directive or the text refuses it.
      {"up x\ndev \"tun\n", {1, "\"up\" is not an allowed directive"}},
      {"dev \"tun\nup x\n", {1, "a quote without its end"}},
  };
  for (const auto& c : cases) {
    const CheckedOpenVpnConfig checked = CheckOpenVpnConfig(c.text);
    EXPECT_EQ(checked.refusal, c.refusal) << c.text;
    EXPECT_TRUE(checked.text.empty() && checked.directives.empty()) << c.text;
  }
}

// A line of `size` bytes: `head`, filler, `tail`.
std::string LineOf(std::string_view head, std::string_view tail, std::size_t size) {
  return std::string(head) + std::string(size - head.size() - tail.size(), 'A') + std::string(tail);
}

// What the check keeps, written out, reads back as the same directives and
// checks again to the same text; what it cannot write within OpenVPN's line
// length it refuses. Words side by side in the text are written apart.
TEST(OpenVpnConfigCheck, WhatItWritesChecksAgainAndFitsOpenVpnsLines) {
  const struct {
    std::string name;
    std::string text;
    std::optional<OpenVpnConfigRefusal> refusal;
  } cases[] = {
      {"quoted words side by side at the bound", "client\n" + LineOf("verify-x509-name \"CN   ", "\"name-prefix", 254),
       OpenVpnConfigRefusal{2, "a line longer than 254 bytes once its words are written apart"}},
      {"one byte below it", "client\n" + LineOf("verify-x509-name \"CN   ", "\"name-prefix", 253), std::nullopt},
      {"a blank between them", LineOf("verify-x509-name \"CN   ", "\" name-prefix", 254), std::nullopt},
      {"single quotes, then a word", LineOf("tls-cipher 'TLS AES 256 ", "'x", 254),
       OpenVpnConfigRefusal{1, "a line longer than 254 bytes once its words are written apart"}},
      {"sixteen words side by side", "pull-filter \"a\"\"b\"'c'\"d\"'e'\"f\"'g'\"h\"'i'\"j\"'k'\"l\"'m'\"n\"'o'\n",
       std::nullopt},
      // The exclusions tls-cipher gets must fit too.
      {"tls-cipher with room for its exclusions", LineOf("tls-cipher ", ":x", 254 - 14), std::nullopt},
      {"tls-cipher without", "client\n" + LineOf("tls-cipher ", ":x", 254 - 13),
       OpenVpnConfigRefusal{2, "a line longer than 254 bytes once \":!aNULL:!eNULL\" is added"}},
  };
  for (const auto& c : cases) {
    const CheckedOpenVpnConfig checked = CheckOpenVpnConfig(c.text);
    EXPECT_EQ(checked.refusal, c.refusal) << c.name;
    if (checked.refusal) continue;
    const auto again = ParseOpenVpnConfig(checked.text);
    EXPECT_EQ(again.refusal, std::nullopt) << c.name;
    EXPECT_EQ(again.directives.size(), checked.directives.size()) << c.name;
    for (std::size_t i = 0; i < std::min(again.directives.size(), checked.directives.size()); ++i) {
      EXPECT_EQ(again.directives[i].name, checked.directives[i].name) << c.name;
      EXPECT_EQ(again.directives[i].parameters, checked.directives[i].parameters) << c.name;
    }
    EXPECT_EQ(CheckOpenVpnConfig(checked.text).text, checked.text) << c.name;
  }
}

// The inputs with which the fuzzer found words written apart past the bound.
TEST(OpenVpnConfigCheck, TheFuzzersLongLinesAreRefused) {
  for (const char* seed : {"crash_adjacent_quoted_words", "crash_name_after_quote", "crash_word_after_single_quotes"}) {
    const auto checked = CheckOpenVpnConfig(ReadText(std::filesystem::path(VEILPATH_OPENVPN_CONFIG_SEEDS) / seed));
    ASSERT_TRUE(checked.refusal) << seed;
    EXPECT_EQ(checked.refusal->reason, "a line longer than 254 bytes once its words are written apart") << seed;
  }
}

// OpenVPN only warns about these and builds a tunnel without encryption or
// without authentication.
TEST(OpenVpnConfigCheck, RefusesCiphersAndDigestsThatTurnProtectionOff) {
  const struct {
    std::string text;
    std::optional<OpenVpnConfigRefusal> refusal;
  } cases[] = {
      {"data-ciphers none\n", {{1, "\"data-ciphers\" turns encryption or authentication off: \"none\""}}},
      {"data-ciphers AES-256-GCM:?NONE\n", {{1, "\"data-ciphers\" turns encryption or authentication off: \"?NONE\""}}},
      {"ncp-ciphers AES-256-GCM:null\n", {{1, "\"ncp-ciphers\" turns encryption or authentication off: \"null\""}}},
      {"data-ciphers-fallback none\n",
       {{1, "\"data-ciphers-fallback\" turns encryption or authentication off: \"none\""}}},
      // Left out for the engine's own cipher, but the back end meant it.
      {"client\ncipher none\n", {{2, "\"cipher\" turns encryption or authentication off: \"none\""}}},
      {"auth none\n", {{1, "\"auth\" turns encryption or authentication off: \"none\""}}},
      {"tls-cipher NULL\n", {{1, "\"tls-cipher\" turns encryption or authentication off: \"NULL\""}}},
      {"tls-cipher DEFAULT:eNULL\n", {{1, "\"tls-cipher\" turns encryption or authentication off: \"eNULL\""}}},
      {"tls-cipher HIGH:kRSA+aNULL\n", {{1, "\"tls-cipher\" turns encryption or authentication off: \"kRSA+aNULL\""}}},
      {"tls-cipher TLS-DH-anon-WITH-AES-256-GCM-SHA384\n",
       {{1, "\"tls-cipher\" turns encryption or authentication off: \"TLS-DH-anon-WITH-AES-256-GCM-SHA384\""}}},
      {"tls-cipher ADH-AES256-SHA\n",
       {{1, "\"tls-cipher\" turns encryption or authentication off: \"ADH-AES256-SHA\""}}},
      {"tls-cipher ALL:COMPLEMENTOFALL\n",
       {{1, "\"tls-cipher\" turns encryption or authentication off: \"COMPLEMENTOFALL\""}}},
      // TLS 1.3's suites: its AEAD ones only, not those that only authenticate.
      {"tls-ciphersuites TLS_AES_256_GCM_SHA384:TLS_SHA256_SHA256\n",
       {{1, "\"tls-ciphersuites\" allows only TLS 1.3's AEAD suites: \"TLS_SHA256_SHA256\""}}},
      {"tls-ciphersuites TLS_SHA384_SHA384\n",
       {{1, "\"tls-ciphersuites\" allows only TLS 1.3's AEAD suites: \"TLS_SHA384_SHA384\""}}},
      {"tls-ciphersuites TLS_NULL_SHA256\n",
       {{1, "\"tls-ciphersuites\" allows only TLS 1.3's AEAD suites: \"TLS_NULL_SHA256\""}}},
      {"tls-ciphersuites ''\n", {{1, "\"tls-ciphersuites\" allows only TLS 1.3's AEAD suites: \"\""}}},
      // What keeps both on.
      {"data-ciphers AES-256-GCM:AES-128-GCM:?CHACHA20-POLY1305\nauth SHA256\ncipher AES-256-CBC\n", std::nullopt},
      {"tls-cipher DEFAULT:!aNULL:!eNULL:-NULL:@SECLEVEL=2\ntls-ciphersuites TLS_AES_256_GCM_SHA384\n", std::nullopt},
      {"tls-ciphersuites TLS_AES_128_GCM_SHA256:TLS-CHACHA20-POLY1305-SHA256:TLS_AES_128_CCM_SHA256:"
       "TLS_AES_128_CCM_8_SHA256\n",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckOpenVpnConfig(c.text).refusal, c.refusal) << c.text;
}

// Aliases such as ALL, HIGH or kEDH may bring in suites without encryption or
// authentication: tls-cipher ends with OpenSSL's exclusion of them, for good.
// explicit-exit-notify makes OpenVPN wait as many seconds once told to end:
// the engine's stop grants a connected OpenVPN kMaxExitNotifySeconds.
TEST(OpenVpnConfigCheck, WritesTlsCipherWithTheExclusionsAndBoundsTheExitNotification) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"tls-cipher ALL\n", "tls-cipher ALL:!aNULL:!eNULL\n"},
      {"tls-cipher HIGH:kEDH:@SECLEVEL=0\n", "tls-cipher HIGH:kEDH:@SECLEVEL=0:!aNULL:!eNULL\n"},
      {"tls-cipher \"DEFAULT:!aNULL:!eNULL\"\n", "tls-cipher DEFAULT:!aNULL:!eNULL\n"},
      {"explicit-exit-notify\n", "explicit-exit-notify\n"},
      {"explicit-exit-notify 0\nexplicit-exit-notify 1\nexplicit-exit-notify 02\n",
       "explicit-exit-notify 0\nexplicit-exit-notify 1\nexplicit-exit-notify 02\n"},
      {"explicit-exit-notify 3\nexplicit-exit-notify 30\nexplicit-exit-notify 99999999999999999999\n",
       "explicit-exit-notify 2\nexplicit-exit-notify 2\nexplicit-exit-notify 2\n"},
      {"explicit-exit-notify -1\nexplicit-exit-notify 1x\n", "explicit-exit-notify 2\nexplicit-exit-notify 2\n"},
  };
  for (const auto& c : cases) {
    const CheckedOpenVpnConfig checked = CheckOpenVpnConfig(c.text);
    EXPECT_EQ(checked.refusal, std::nullopt) << c.text;
    EXPECT_EQ(checked.text, c.written) << c.text;
    EXPECT_EQ(CheckOpenVpnConfig(checked.text).text, checked.text) << c.text;
  }
}

// Directives that run or load code, open a control port, name a file, leave
// the engine's watch, read from the console or change OpenVPN's output.
TEST(OpenVpnConfigCheck, RefusesEveryDirectiveOffTheList) {
  for (const char* name : {"up",
                           "down",
                           "route-up",
                           "route-pre-down",
                           "ipchange",
                           "learn-address",
                           "tls-verify",
                           "tls-crypt-v2-verify",
                           "auth-user-pass-verify",
                           "client-connect",
                           "client-disconnect",
                           "client-crresponse",
                           "iproute",
                           "script-security",
                           "plugin",
                           "engine",
                           "providers",
                           "pkcs11-providers",
                           "management",
                           "management-hold",
                           "log",
                           "log-append",
                           "status",
                           "writepid",
                           "replay-persist",
                           "tls-export-cert",
                           "dev-node",
                           "tmp-dir",
                           "config",
                           "setenv",
                           "setenv-safe",
                           "memstats",
                           "genkey",
                           "http-proxy",
                           "socks-proxy",
                           "askpass",
                           "daemon",
                           "syslog",
                           "chroot",
                           "cd",
                           "user",
                           "group",
                           "secret",
                           "pkcs12",
                           "crl-verify",
                           "capath",
                           "dh",
                           "ignore-unknown-option",
                           "machine-readable-output",
                           "echo",
                           "UP",
                           "Client",
                           ""}) {
    const std::string text = "client\n\"" + std::string(name) + "\" x\n";
    EXPECT_EQ(CheckOpenVpnConfig(text).refusal,
              (OpenVpnConfigRefusal{2, "\"" + std::string(name) + "\" is not an allowed directive"}))
        << name;
  }
}

TEST(OpenVpnConfigCheck, AcceptsDebiansSampleClientConfigurations) {
  if (!std::filesystem::exists(kSampleFolder)) GTEST_SKIP() << kSampleFolder << " is not installed";
  const auto client = CheckOpenVpnConfig(ReadText(std::string(kSampleFolder) + "client.conf"));
  EXPECT_EQ(client.refusal, std::nullopt);
  EXPECT_EQ(client.text,
            "client\ndev tun\nproto udp\nresolv-retry infinite\nnobind\npersist-key\npersist-tun\n"
            "remote-cert-tls server\nverb 3\n");

  const auto loopback = CheckOpenVpnConfig(ReadText(std::string(kSampleFolder) + "loopback-client"));
  EXPECT_EQ(loopback.refusal, std::nullopt);
  EXPECT_NE(loopback.text.find("\n<tls-auth>\n-----BEGIN OpenVPN Static key V1-----\n"), std::string::npos);
  for (const char* gone : {"<ca>", "<cert>", "<key>", "remote ", "cipher ", "Certificate:", "#"})
    EXPECT_EQ(loopback.text.find(gone), std::string::npos) << gone;
}

}  // namespace
}  // namespace testing
}  // namespace Veilpath
