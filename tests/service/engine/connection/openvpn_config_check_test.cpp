/*
 * Feeds whole client configurations to FindRefusedDirective and compares the directive it names,
 * with its reason, against the expected one. One table holds refused and accepted configurations
 * alike, since a check that trips over comments, inline data or ordinary options would be as wrong
 * as one that misses a directive.
 */
#include "service/engine/connection/openvpn_config_check.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(OpenVpnConfigCheck, DirectivesThatRunLoadListenOrWriteAreFound) {
  const struct {
    const char* configuration;
    // The name is expected as a bare lower-case word: `--DOWN` in a CRLF file comes back as `down`
    // and `"u"p` as `up`. `setenv opt up /bin/sh` gives `up` because the `opt` form carries a
    // directive, while `setenv FOO up` only sets a variable.
    std::optional<RefusedDirective> found;
  } cases[] = {
      {"client\ndev tun\nproto udp\nremote-cert-tls server\n", std::nullopt},
      {"client\nup /etc/openvpn/update-resolv-conf\n", RefusedDirective{"up", "runs a program"}},
      {"client\r\n  --DOWN \"/bin/sh\"\r\n", RefusedDirective{"down", "runs a program"}},
      {"script-security 2\n", RefusedDirective{"script-security", "runs a program"}},
      {"plugin /usr/lib/openvpn/plugin.so\n", RefusedDirective{"plugin", "loads code"}},
      {"management 127.0.0.1 7505\n", RefusedDirective{"management", "opens a control port"}},
      {"management-hold\n", RefusedDirective{"management-hold", "opens a control port"}},
      {"log /etc/cron.d/job\n", RefusedDirective{"log", "writes a file"}},
      {"status /var/run/x 1\n", RefusedDirective{"status", "writes a file"}},
      {"config /tmp/more.conf\n", RefusedDirective{"config", "reads directives from another file"}},
      {"setenv opt up /bin/sh\n", RefusedDirective{"up", "runs a program"}},
      {"setenv FOO up\n", std::nullopt},
      {"# up /bin/sh\n; plugin x\n", std::nullopt},
      {"\"u\"p /bin/sh\n", RefusedDirective{"up", "runs a program"}},
      // Inline files are data; their end tag ends them as soon as OpenVPN would.
      {"<ca>\nup is no directive here\n</ca>\nverb 3\n", std::nullopt},
      {"<ca>\nx\n</ca>up /bin/sh\nup /bin/sh\n", RefusedDirective{"up", "runs a program"}},
      {"<connection>\nremote a 1\nup /bin/sh\n</connection>\n", RefusedDirective{"up", "runs a program"}},
      {"<plugin>\nx\n</plugin>\n", RefusedDirective{"plugin", "loads code"}},
      {"", std::nullopt},
  };
  // All rows share this line, so the configuration is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(FindRefusedDirective(c.configuration), c.found) << c.configuration;
}

}  // namespace
}  // namespace Veilpath::testing
