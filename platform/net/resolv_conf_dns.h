#pragma once

#include "platform/net/dns_backend.h"
#include "platform/net/ip_address.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace platform::net {

// Writes the name servers into a resolver file that this back end manages.
// The first change saves the file's previous content beside it ("<name>
// .veilpath-saved"); restoring puts that content back and drops the copy. Both
// files are replaced atomically, so a crash leaves either the old or the new
// content, and the saved copy lets the next start put the old one back.
// A resolver file that is a symbolic link is left alone (EACCES): the program
// that owns the link owns the file.
class ResolvConfDns final : public DnsBackend {
 public:
  explicit ResolvConfDns(std::filesystem::path file);

  std::error_code SetServers(std::string_view link, const std::vector<std::string>& servers) override;
  std::error_code Restore(std::string_view link) override;
  std::error_code Servers(std::string_view link, std::vector<std::string>& out) const override;
  // Restores from the saved copy alone (the link may be long gone) and removes
  // the temporary files of writes that were killed half-way.
  std::error_code RecoverAfterCrash() override;

  const std::filesystem::path& file() const { return file_; }
  std::filesystem::path saved_file() const;

 private:
  // Restores when the file is ours for `link`, or for any link when empty.
  std::error_code RestoreFor(std::string_view link);

  std::filesystem::path file_;
};

// The name servers of a resolver file's text, in order: the address of each
// "nameserver" line, a zone index ("%eth0") dropped. A value that is no
// address is skipped, as the resolver skips it.
std::vector<IpAddress> ResolvConfNameServers(std::string_view content);

// The first line of a resolver file this back end wrote; the link follows it.
inline constexpr std::string_view kManagedResolvConfHeader = "# Veilpath name servers for link ";

}  // namespace platform::net
