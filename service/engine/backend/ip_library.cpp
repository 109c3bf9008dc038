#include "service/engine/backend/ip_library.h"

#include "kzr/ip/ip_library.h"
#include "kzr/ip/resolve.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

#include <mutex>

namespace Veilpath {
namespace {

constexpr std::uint32_t kEchoTimeoutMs = 2000;

// What a look-up thread hands back; shared, so that an abandoned look-up
// writes into memory that is still its own.
struct LookUp {
  std::mutex mutex;
  std::uint32_t result = 0;            // guarded by mutex
  std::vector<ip::address> addresses;  // guarded by mutex
  const std::shared_ptr<platform::os::Event> done =
      platform::os::Event::Create(platform::os::ResetMode::kManual, false);
};

// The system's resolver cannot be interrupted (a name server that never
// answers holds it for more than a minute): it runs on a thread of its own
// that is left behind when a stop comes first.
std::uint32_t ResolveUntilStopped(const std::wstring& host, std::vector<ip::address>& addresses,
                                  const platform::os::WaitList& stops) {
  const auto look_up = std::make_shared<LookUp>();
  platform::os::StartStdThread([look_up, host] {
    std::vector<ip::address> found;
    const std::uint32_t result = ip::winsock2::getaddrinfo(host, found);
    {
      const std::lock_guard lock(look_up->mutex);
      look_up->result = result;
      look_up->addresses = std::move(found);
    }
    look_up->done->Set();
  }).detach();
  platform::os::WaitList waits{look_up->done};
  waits.insert(waits.end(), stops.begin(), stops.end());
  const auto wait = platform::os::WaitAny(waits, platform::os::kInfinite, platform::os::RealClock::Instance());
  if (!wait.signalled() || wait.index != 0) {
    addresses.clear();
    return kLookUpAbandoned;
  }
  const std::lock_guard lock(look_up->mutex);
  addresses = look_up->addresses;
  return look_up->result;
}

class SystemLibrary final : public IpLibrary {
 public:
  std::uint32_t StartWinsock() override { return ip::winsock2::start(); }
  std::uint32_t CleanupWinsock() override { return ip::winsock2::cleanup(); }
  std::uint32_t LoadHelper() override { return ip::hlpapi::load(); }
  std::uint32_t FreeHelper() override { return ip::hlpapi::free(); }
  bool HelperCanBeUsed() override { return ip::hlpapi::can_be_used(); }
  std::uint32_t Resolve(const std::wstring& host, std::vector<ip::address>& addresses,
                        const platform::os::WaitList& stops) override {
    return ResolveUntilStopped(host, addresses, stops);
  }
  std::uint32_t Ping(const ip::address& target, ip::hlpapi::echo_reply& reply) override {
    return ip::hlpapi::ping(target, 1, reply, kEchoTimeoutMs);
  }
};

}  // namespace

std::shared_ptr<IpLibrary> SystemIpLibrary() { return std::make_shared<SystemLibrary>(); }

}  // namespace Veilpath
