#pragma once

#include "platform/net/dns_backend.h"

#include <filesystem>

namespace platform::net {

// Name servers per link through systemd-resolved's own tool. The link also
// gets the routing domain "~." so that every name is resolved through its
// servers and none leaks to the servers of other links while it is up;
// restoring reverts the link to what the network configuration gave it.
class ResolvedDns final : public DnsBackend {
 public:
  explicit ResolvedDns(std::filesystem::path resolvectl);

  std::error_code SetServers(std::string_view link, const std::vector<std::string>& servers) override;
  std::error_code Restore(std::string_view link) override;
  std::error_code Servers(std::string_view link, std::vector<std::string>& out) const override;
  // resolved forgets a link's settings when the link goes away; links that
  // stay are reverted by their own Restore.
  std::error_code RecoverAfterCrash() override { return {}; }

 private:
  std::error_code Run(std::vector<std::string> arguments, std::string* output = nullptr) const;

  std::filesystem::path resolvectl_;
};

}  // namespace platform::net
