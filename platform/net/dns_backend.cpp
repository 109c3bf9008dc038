/*
 * Ties the name servers of one link to the lifetime of an object: Set fills it, and Restore undoes
 * the setting when called directly, by the destructor or by a move assignment.
 */
#include "platform/net/dns_backend.h"

#include <utility>

namespace platform::net {

std::error_code ScopedDns::Set(std::shared_ptr<DnsBackend> backend, std::string link,
                               const std::vector<std::string>& servers, ScopedDns& out) {
  if (!backend) return std::make_error_code(std::errc::invalid_argument);
  if (const auto error = backend->SetServers(link, servers)) return error;
  out.Restore();
  out.backend_ = std::move(backend);
  out.link_ = std::move(link);
  return {};
}

ScopedDns& ScopedDns::operator=(ScopedDns&& other) noexcept {
  if (this != &other) {
    Restore();
    backend_ = std::move(other.backend_);
    link_ = std::move(other.link_);
  }
  return *this;
}

ScopedDns::~ScopedDns() { Restore(); }

std::error_code ScopedDns::Restore() {
  if (!backend_) return {};
  // The member is emptied before the call, so a later Restore or the destructor does nothing, even
  // if this attempt fails.
  const auto backend = std::exchange(backend_, nullptr);
  return backend->Restore(link_);
}

}  // namespace platform::net
