/*
 * Checks how the text of a defaults file becomes a Deployment. One test gives each key a usable
 * value and looks for it in the result, one gives values that must be ignored, and one goes
 * through the file loader with and without a file.
 */
#include "service/host/main/deployment.h"

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

// CaFile is the one key that lands in two places: the transport to the backend and the HTTP
// options of the statistics report.
TEST(Deployment, TheDefaultsFileNamesEveryRemotePartyAndItsTrust) {
  const auto deployment = ParseDeployment(
      "[Deployment]\nBackendHost=localhost\nBackendPort=8443\nDnsProxyHost=127.0.0.1\nDnsProxyPort=8080\n"
      "GatewayHost=gw.vpn.test\nCaFile=/var/lib/demo/ca.pem\nProbeHost=probe.test\nProbePort=8081\n"
      "StatisticsHost=stats.test\nStatisticsPort=9443\n");
  const auto& remote = deployment.Remote;
  EXPECT_EQ(remote.BuiltInBackendHost, L"localhost");
  EXPECT_EQ(remote.Transport.secure_port, 8443);
  EXPECT_EQ(remote.DnsProxyHost, L"127.0.0.1");
  EXPECT_EQ(remote.Transport.plain_port, 8080);
  EXPECT_EQ(remote.LoadBalancedGatewayHost, L"gw.vpn.test");
  EXPECT_EQ(remote.Transport.ca_file, L"/var/lib/demo/ca.pem");
  EXPECT_EQ(deployment.Probe.Host, L"probe.test");
  EXPECT_EQ(deployment.Probe.Port, 8081);
  EXPECT_EQ(deployment.Statistics.Host, L"stats.test");
  EXPECT_EQ(deployment.Statistics.Port, 9443);
  EXPECT_EQ(deployment.Statistics.Http.ca_file, "/var/lib/demo/ca.pem");
}

// Each value breaks one rule: a host with a space and a semicolon, port 0, a host that begins with
// a dash, port 70000 above 65535, an empty host, a relative path and a port that is no number.
TEST(Deployment, AValueThatIsNotOfItsKindKeepsTheBuiltInOne) {
  // Comparing with a default-constructed Deployment keeps this test valid when a built-in value
  // changes.
  const Deployment built_in;
  const auto deployment = ParseDeployment(
      "[Deployment]\nBackendHost=evil host;rm\nBackendPort=0\nDnsProxyHost=-x\nDnsProxyPort=70000\n"
      "GatewayHost=\nCaFile=relative/ca.pem\nProbePort=port\n[Other]\nStatisticsHost=stats.test\n");
  EXPECT_EQ(deployment.Remote.BuiltInBackendHost, built_in.Remote.BuiltInBackendHost);
  EXPECT_EQ(deployment.Remote.Transport.secure_port, built_in.Remote.Transport.secure_port);
  EXPECT_EQ(deployment.Remote.DnsProxyHost, built_in.Remote.DnsProxyHost);
  EXPECT_EQ(deployment.Remote.Transport.plain_port, built_in.Remote.Transport.plain_port);
  EXPECT_EQ(deployment.Remote.LoadBalancedGatewayHost, built_in.Remote.LoadBalancedGatewayHost);
  EXPECT_TRUE(deployment.Remote.Transport.ca_file.empty());
  EXPECT_EQ(deployment.Probe.Port, built_in.Probe.Port);
  EXPECT_EQ(deployment.Statistics.Host, built_in.Statistics.Host) << "only the Deployment section counts";
}

TEST(Deployment, AMissingFileGivesTheBuiltInParties) {
  TempFolder folder;
  EXPECT_EQ(LoadDeployment(folder.path() / "missing.ini").Remote.BuiltInBackendHost, L"vpnapi.quorv.com");
  // The same loader now finds a file, which shows that the built-in host above came from the
  // file's absence.
  WriteText(folder.path() / "veilpath.defaults.ini", "[Deployment]\nBackendHost=localhost\n");
  EXPECT_EQ(LoadDeployment(folder.path() / "veilpath.defaults.ini").Remote.BuiltInBackendHost, L"localhost");
}

}  // namespace
}  // namespace Veilpath::testing
