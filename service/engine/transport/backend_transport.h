#pragma once

#include "platform/http/request.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Veilpath {

// Where the engine's remote parties listen and whom it trusts. The defaults are those of
// the deployment; tests point them at loopback servers.
struct TransportSettings {
  std::uint16_t secure_port = 443;
  std::uint16_t plain_port = 80;
  std::wstring ca_file;                 // empty: the system's trust store
  platform::http::Timeouts timeouts;    // the platform's defaults
};

// Flags of the last refused server certificate or TLS channel; 0 when none. Written by
// OnSecureFailure, read and cleared by the refresh loop.
extern std::atomic<std::uint32_t> SecureFailureFlags;

// Stores the flag word and writes one log line naming it.
void OnSecureFailure(std::uint32_t flags);

// One whole exchange on its own connection: sends `body` unchanged and returns the whole
// answer, whatever its HTTP status. Throws VpnException with the WinHTTP number and the
// failing call's name; a GET with a body fails with 900000 before any network activity.
std::string BlockingHttpsRequest(const std::wstring& verb, const std::string& body, bool secure,
                                 const std::wstring& host, const std::wstring& path,
                                 const TransportSettings& settings = {});

// A secure POST to the back end.
std::string HttpPost(const std::wstring& host, const std::wstring& path, const std::string& body,
                     const TransportSettings& settings = {});

// A plain GET without a body (the DNS proxy).
std::string HttpGet(const std::wstring& host, const std::wstring& path,
                    const TransportSettings& settings = {});

}  // namespace Veilpath
