#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Name servers per link. Two back ends: systemd-resolved where it runs, else
// a managed resolv.conf whose previous content comes back when the link goes down.
namespace platform::net {

class DnsBackend {
 public:
  virtual ~DnsBackend() = default;

  // Makes `servers` (numeric IPv4 or IPv6 addresses) the name servers while
  // `link` is up; anything that is not an address is refused (EINVAL).
  virtual std::error_code SetServers(std::string_view link, const std::vector<std::string>& servers) = 0;

  // Undoes SetServers for `link`; nothing to undo is no error.
  virtual std::error_code Restore(std::string_view link) = 0;

  // The servers set for `link` through this back end (empty when none).
  virtual std::error_code Servers(std::string_view link, std::vector<std::string>& out) const = 0;

  // Undoes what an ended process set and could not undo; run once at start.
  virtual std::error_code RecoverAfterCrash() = 0;
};

// Keeps the servers of one link set for its own lifetime.
class ScopedDns {
 public:
  ScopedDns() = default;
  static std::error_code Set(std::shared_ptr<DnsBackend> backend, std::string link,
                             const std::vector<std::string>& servers, ScopedDns& out);
  ScopedDns(ScopedDns&& other) noexcept = default;
  ScopedDns& operator=(ScopedDns&& other) noexcept;
  ScopedDns(const ScopedDns&) = delete;
  ScopedDns& operator=(const ScopedDns&) = delete;
  ~ScopedDns();

  std::error_code Restore();

 private:
  std::shared_ptr<DnsBackend> backend_;
  std::string link_;
};

}  // namespace platform::net
