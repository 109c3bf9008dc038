#pragma once

#include "platform/http/request.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::os {
class Event;
}

// The engine's one blocking HTTP(S) exchange with its back end and the HTTP
// DNS proxy.
namespace Veilpath {

// Where the engine's remote parties listen, whom it trusts and how long and
// large an exchange may be. The defaults are those of the deployment; tests
// point them at loopback servers and shorten the bounds.
struct TransportSettings {
  std::uint16_t secure_port = 443;
  std::uint16_t plain_port = 80;
  std::wstring ca_file;  // empty: the system's trust store
  // The platform's per-step limits, and a bound on the whole exchange: a peer
  // that trickles bytes must not hold an engine thread for ever.
  platform::http::Timeouts timeouts{.total = std::chrono::seconds(120)};
  // The longest answer taken; a longer one fails while it arrives, before it
  // is held whole. A list of 2,000 servers is about 160 KB.
  std::size_t max_answer_bytes = std::size_t{8} << 20;
};

// SecureFailureFlags, the process-wide flag word of the last refused server
// certificate or TLS channel (platform/http/secure_failure.h); 0 when none.
std::uint32_t SecureFailureFlags() noexcept;

// Replaces the word and returns the one it held, in one step: the refresh loop
// reads and resets it with ExchangeSecureFailureFlags(0).
std::uint32_t ExchangeSecureFailureFlags(std::uint32_t flags) noexcept;

// The secure-failure notification: stores the flag word and writes one log line
// naming it ("SECURE_FAILURE: <name>", or the word in decimal when it holds
// several flags).
void OnSecureFailure(std::uint32_t flags);

// One whole exchange on its own connection, keep-alive off: sends `body`
// unchanged (no Content-Type or other added header) and returns the whole
// answer, whatever its HTTP status. Throws VpnException with the WinHTTP or
// Win32 number and "<call> returned error: "; a GET with a body fails with
// {900000, "Cannot post data using GET verb: "} before any network activity.
// An answer that breaks off before its end fails; it is never returned short.
// The whole exchange ends with 12002 at timeouts.total, with 900001 (an
// unusable answer) once the answer passes max_answer_bytes, and with 12017 as
// soon as `cancel` is set (the engine's ServiceShutdownEvent), also when it
// was set before.
std::string BlockingHttpsRequest(const std::wstring& verb, const std::string& body, bool secure,
                                 const std::wstring& host, const std::wstring& path,
                                 const TransportSettings& settings = {},
                                 const std::shared_ptr<platform::os::Event>& cancel = nullptr);

// A secure POST to the back end.
std::string HttpPost(const std::wstring& host, const std::wstring& path, const std::string& body,
                     const TransportSettings& settings = {},
                     const std::shared_ptr<platform::os::Event>& cancel = nullptr);

// A plain GET without a body (the HTTP DNS proxy).
std::string HttpGet(const std::wstring& host, const std::wstring& path, const TransportSettings& settings = {},
                    const std::shared_ptr<platform::os::Event>& cancel = nullptr);

}  // namespace Veilpath
