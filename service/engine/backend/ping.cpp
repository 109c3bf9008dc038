/*
 * Measures round-trip times to the servers of one request, one server after another, on the
 * calling thread. The IP library is acquired first and held for the whole request. Each server is
 * checked against the engine's list, resolved and sent one or three echoes, and its result is
 * stored before ServerPinged is raised. Shutdown ends the work through an exception, while a newer
 * request ends it quietly through a false or empty return.
 */
#include "service/engine/backend/ping.h"

#include "platform/os/wait.h"
#include "service/engine/backend/failure.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath {
namespace {

using platform::os::Milliseconds;

constexpr Milliseconds kEchoInterval{1000};
// Carried by the exception raised on shutdown, so PingThread returns 1 in that case.
constexpr std::uint32_t kShutdownCode = 1;
constexpr std::size_t kShutdownIndex = 0;

// Winsock and the IP helper, held for the life of one ping thread.
class IpLibraryScope {
 public:
  explicit IpLibraryScope(IpLibrary& library) : library_(library) {
    // A constructor that throws never gets its destructor run, so whatever was already acquired
    // has to be given back here.
    try {
      Acquire();
    } catch (const VpnException&) {
      Release();
      throw;
    }
  }
  IpLibraryScope(const IpLibraryScope&) = delete;
  IpLibraryScope& operator=(const IpLibraryScope&) = delete;
  ~IpLibraryScope() { Release(); }

 private:
  void Acquire() {
    if (const auto result = library_.StartWinsock()) throw Failure(result, L"winsock2.start() returned error: ");
    started_ = true;
    if (const auto result = library_.LoadHelper()) throw Failure(result, L"iphlpapi.load() returned error: ");
    loaded_ = true;
    if (!library_.HelperCanBeUsed()) throw Failure(0, L"iphlpapi.can_be_used() error");
  }

  // Undoes Acquire in reverse order. The flags limit it to the steps that succeeded and make a
  // second call do nothing.
  void Release() {
    if (loaded_) library_.FreeHelper();
    if (started_) library_.CleanupWinsock();
    loaded_ = started_ = false;
  }

  IpLibrary& library_;
  bool started_ = false;
  bool loaded_ = false;
};

std::wstring AddressText(const ip::address& address) {
  std::string text;
  ip::detail::to_string(address, text);
  return to_wide(text);
}

// Turns the mode into a number of echoes; a value outside the enumeration throws, which ends the
// whole request.
std::uint32_t EchoCount(PingMode mode) {
  switch (mode) {
    case PingMode::kSingle: return 1;
    case PingMode::kTriple: return 3;
  }
  throw Failure(0, L"invalid pingMode parameter");
}

class Pinger {
 public:
  Pinger(VeilpathEngine& engine, IpLibrary& library, std::shared_ptr<platform::os::Event> shutdown,
         std::shared_ptr<platform::os::Event> replaced)
      : engine_(engine), library_(library), stops_{std::move(shutdown)} {
    // Has to come after the shutdown event, because kShutdownIndex relies on shutdown being
    // element 0. A request without a Replaced event is stopped by shutdown alone.
    if (replaced) stops_.push_back(std::move(replaced));
  }

  // False when a newer request replaced this one: nothing more is pinged.
  bool Ping(ServerEntry server, PingMode mode) {
    // Client requests name hosts; only those of the engine's own list are pinged.
    if (!Listed(server.HostName)) throw Failure(0, L"pinged server is not in server list");
    const std::optional<ip::address> address = Resolve(server.HostName);
    if (!address) return false;
    const std::uint32_t echoes = EchoCount(mode);

    std::uint32_t sum = 0;
    std::uint32_t replies = 0;
    bool call_failed = false;
    for (std::uint32_t echo = 0; echo < echoes; ++echo) {
      // The pause is also the stop check: the first echo only polls, and later ones wait a second
      // that either event can cut short. Three echoes thus include two seconds of pauses.
      const Milliseconds pause = echo == 0 ? Milliseconds(0) : kEchoInterval;
      const auto stop = platform::os::WaitAny(stops_, pause, Clock(echo));
      if (stop.signalled() && stop.index == kShutdownIndex) throw Failure(kShutdownCode, L"Shutdown event was set, ");
      if (stop.signalled()) return false;
      ip::hlpapi::echo_reply reply;
      if (const auto result = library_.Ping(*address, reply)) {
        std::wcerr << L"iphlpapi.ping(" << AddressText(*address) << L") returned error: " << result << L"\n";
        // A failed call gives up on this server and outweighs replies already counted; the next
        // server is still tried. An echo with a bad status is merely lost, and the loop goes on.
        call_failed = true;
        break;
      }
      if (reply.status != 0) {
        std::wcerr << L"error: value of the status of the echo request is: " << reply.status << L"\n";
        continue;
      }
      sum += reply.round_trip_ms;
      ++replies;
      std::wcout << L"reply: time=" << reply.round_trip_ms << L"ms\n";
    }

    // Three outcomes: -1 for a failed call, 0 with time 0 when no echo was answered, and otherwise
    // the average with the current time. The time therefore tells a true 0 ms average from no
    // answer.
    std::int32_t ms = 0;
    std::int64_t ping_time = 0;
    if (call_failed) {
      ms = -1;
    } else if (replies > 0) {
      // Averages only the answered echoes, rounding down: replies of 20 and 31 ms with one echo
      // lost give 51 / 2 = 25.
      ms = static_cast<std::int32_t>(sum / replies);
      ping_time = engine_.Now();
    }
    engine_.StorePingResult(server, ms);
    // This local copy is what the callback receives, so it needs the result as well as the engine.
    server.PingMs = ms;
    server.LastPingTime = ping_time;
    engine_.Callbacks().RaiseServerPinged(server);
    return true;
  }

 private:
  // The first echo's shutdown test is a poll and stays off the engine's clock.
  platform::os::Clock& Clock(std::uint32_t echo) const {
    return echo == 0 ? platform::os::RealClock::Instance() : engine_.Clock();
  }

  bool Listed(const std::wstring& host) const {
    // Takes the status afresh for each server, so a list that changes during a long request is
    // respected from the next server on.
    const ServiceStatus status = engine_.GetStatus();
    return std::any_of(status.Servers.begin(), status.Servers.end(),
                       [&host](const ServerEntry& entry) { return entry.HostName == host; });
  }

  // Empty when a newer request replaced this one during the look-up.
  std::optional<ip::address> Resolve(const std::wstring& host) {
    std::vector<ip::address> addresses;
    const auto result = library_.Resolve(host, addresses, stops_);
    // The stops are looked at before `result`, because a look-up abandoned for a stop returns an
    // error code too and would otherwise be reported as a resolver failure.
    const auto stop = platform::os::WaitAny(stops_, Milliseconds(0), platform::os::RealClock::Instance());
    if (stop.signalled() && stop.index == kShutdownIndex) throw Failure(kShutdownCode, L"Shutdown event was set, ");
    if (stop.signalled()) return std::nullopt;
    if (result) throw Failure(result, L"winsock2.getaddrinfo() returned error :");
    if (addresses.empty()) throw Failure(0, L"no addresses found for " + host);
    std::wcout << L"\"" << host << L"\" -> " << AddressText(addresses.front()) << L"\n";
    // Only the first address is used; the others are not tried if it does not answer.
    return addresses.front();
  }

  VeilpathEngine& engine_;
  IpLibrary& library_;
  platform::os::WaitList stops_;  // ServiceShutdownEvent, then the request's Replaced
};

}  // namespace

std::uint32_t PingThread(PingRequest request, IpLibrary& library) {
  const auto shutdown = request.Engine ? request.Engine->Events().ServiceShutdownEvent() : nullptr;
  // Without an engine or its shutdown event nothing could stop the thread, so it ends before
  // touching the library.
  if (!shutdown) return 0;
  try {
    // Declared before the pinger, so the library is released last, also when an exception leaves
    // the block.
    const IpLibraryScope scope(library);
    Pinger pinger(*request.Engine, library, shutdown, request.Replaced);
    for (auto& server : request.Servers) {
      // A replaced request stops here and still returns 0. An exception, such as for an unlisted
      // host or a failed look-up, also leaves the remaining servers without a ping.
      if (!pinger.Ping(std::move(server), request.Mode)) break;
    }
    return 0;
  } catch (const VpnException& error) {
    error.PrintException(std::wcerr);
    return ResultOf(error);
  }
}

}  // namespace Veilpath
