/*
 * Checks how the [Deployment] section sets the hosts, ports, analytics property and CA file the
 * client uses. ParseClientDeployment takes the text itself and LoadClientDeployment a file's path.
 * A default-constructed ClientDeployment holds the product's values, and these stay for a setting
 * that is absent or refused.
 */
#include "client/app/settings/client_deployment.h"

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(ClientDeployment, TheDefaultsFileNamesTheClientsPartiesAndTheirTrust) {
  const auto deployment = ParseClientDeployment(
      "[Deployment]\nBackendHost=service.only\nUpdateHost=localhost\nUpdatePort=8443\nAnalyticsHost=127.0.0.1\n"
      "AnalyticsPort=9443\nAnalyticsProperty=UA-1-2\nMessagingHost=msg.test\nMessagingPort=7443\n"
      "CaFile=/var/lib/demo/ca.pem\n");
  EXPECT_EQ(deployment.UpdateHost, L"localhost");
  EXPECT_EQ(deployment.UpdatePort, 8443);
  // The port is part of the authority here because 8443 is not the default 443.
  EXPECT_EQ(deployment.UpdateAuthority(), L"localhost:8443");
  EXPECT_EQ(deployment.AnalyticsHost, L"127.0.0.1");
  EXPECT_EQ(deployment.AnalyticsPort, 9443);
  EXPECT_EQ(deployment.AnalyticsProperty, L"UA-1-2");
  EXPECT_EQ(deployment.MessagingHost, L"msg.test");
  EXPECT_EQ(deployment.MessagingPort, 7443);
  EXPECT_EQ(deployment.CaFile, L"/var/lib/demo/ca.pem");
}

TEST(ClientDeployment, ValuesNotOfTheirKindAndAMissingFileKeepTheProductsParties) {
  const ClientDeployment product;
  EXPECT_EQ(product.UpdateAuthority(), product.UpdateHost) << "443 goes unsaid";
  EXPECT_TRUE(product.CaFile.empty()) << "the system's trust store";
  // Each value breaks the form of its kind: a host with a scheme, a space or a user part, port 0,
  // a property id with a space, "&" and "=", and a CA path that is not absolute.
  const auto deployment = ParseClientDeployment(
      "[Deployment]\nUpdateHost=https://evil.test\nUpdatePort=0\nAnalyticsHost=a b\nAnalyticsProperty=UA 1&x=2\n"
      "MessagingHost=user@msg.test\nCaFile=ca.pem\n");
  EXPECT_EQ(deployment.UpdateHost, product.UpdateHost);
  EXPECT_EQ(deployment.UpdatePort, product.UpdatePort);
  EXPECT_EQ(deployment.AnalyticsHost, product.AnalyticsHost);
  EXPECT_EQ(deployment.AnalyticsProperty, product.AnalyticsProperty);
  EXPECT_EQ(deployment.MessagingHost, product.MessagingHost);
  EXPECT_TRUE(deployment.CaFile.empty());
  TempFolder folder;
  // A missing file is no error: the result has the same update host as the defaults.
  EXPECT_EQ(LoadClientDeployment(folder.path() / "missing.ini").UpdateHost, product.UpdateHost);
  WriteText(folder.path() / "veilpath.defaults.ini", "[Deployment]\nUpdateHost=localhost\n");
  EXPECT_EQ(LoadClientDeployment(folder.path() / "veilpath.defaults.ini").UpdateHost, L"localhost");
}

}  // namespace
}  // namespace Veilpath::testing
