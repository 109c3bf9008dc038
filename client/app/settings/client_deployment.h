#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Where the client's remote parties are: the update host, the web-analytics
// collector and the messaging host. The built-in values are the product's; an
// installation names others in the section "Deployment" of the program
// folder's product defaults file (keys UpdateHost, UpdatePort, AnalyticsHost,
// AnalyticsPort, AnalyticsProperty, MessagingHost, MessagingPort, and CaFile:
// whom their certificates must chain to). A value not of its kind is ignored.
struct ClientDeployment {
  std::wstring UpdateHost = L"update.quorv.com";
  std::uint16_t UpdatePort = 443;
  std::wstring AnalyticsHost = L"collect.quorv.com";
  std::uint16_t AnalyticsPort = 443;
  // The web-analytics account's property ("tid").
  std::wstring AnalyticsProperty = L"UA-58000000-1";
  std::wstring MessagingHost = L"messaging.quorv.com";
  std::uint16_t MessagingPort = 443;
  // Empty: the system's trust store.
  std::wstring CaFile;

  // "host" or "host:port" when the port is not 443, as addresses start.
  [[nodiscard]] std::wstring UpdateAuthority() const;
  [[nodiscard]] std::wstring MessagingAuthority() const;
};

ClientDeployment ParseClientDeployment(std::string_view ini_text);
// The product defaults file; the built-in values when it is missing.
ClientDeployment LoadClientDeployment(const std::filesystem::path& defaults_file);
ClientDeployment LoadClientDeployment();
