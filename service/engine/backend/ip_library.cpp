#include "service/engine/backend/ip_library.h"

#include "kzr/ip/ip_library.h"
#include "kzr/ip/resolve.h"

namespace Veilpath {
namespace {

constexpr std::uint32_t kEchoTimeoutMs = 2000;

class SystemLibrary final : public IpLibrary {
 public:
  std::uint32_t StartWinsock() override { return ip::winsock2::start(); }
  std::uint32_t CleanupWinsock() override { return ip::winsock2::cleanup(); }
  std::uint32_t LoadHelper() override { return ip::hlpapi::load(); }
  std::uint32_t FreeHelper() override { return ip::hlpapi::free(); }
  bool HelperCanBeUsed() override { return ip::hlpapi::can_be_used(); }
  std::uint32_t Resolve(const std::wstring& host, std::vector<ip::address>& addresses) override {
    return ip::winsock2::getaddrinfo(host, addresses);
  }
  std::uint32_t Ping(const ip::address& target, ip::hlpapi::echo_reply& reply) override {
    return ip::hlpapi::ping(target, 1, reply, kEchoTimeoutMs);
  }
};

}  // namespace

std::shared_ptr<IpLibrary> SystemIpLibrary() { return std::make_shared<SystemLibrary>(); }

}  // namespace Veilpath
