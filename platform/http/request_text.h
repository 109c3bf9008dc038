#pragma once

#include <optional>
#include <string>
#include <string_view>

// Checks of the request's texts before they reach libcurl; internal to platform/http.
namespace platform::http::detail {

// A verb is an HTTP token of upper-case letters.
bool IsValidVerb(std::string_view verb) noexcept;

// "scheme://host:port" for a host name, IPv4 literal or IPv6 literal (bare or bracketed);
// nullopt when the host could smuggle a user, path or query into the address.
std::optional<std::string> Origin(bool secure, std::string_view host, unsigned port);

// A path starts with "/" and holds no space, control character or fragment mark.
bool IsValidPath(std::string_view path) noexcept;

// A header line "Name: value": the name an HTTP token, the value free of control
// characters other than tab, so that no line can end early or carry another header.
bool IsValidHeaderLine(std::string_view line) noexcept;

// The host without IPv6 brackets, as certificate checks compare it.
std::string_view BareHost(std::string_view host) noexcept;

// The hosts that bypass a proxy: the environment's no_proxy list plus every
// loopback host, so a proxy taken from the environment never sees loopback traffic.
std::string NoProxyHosts(std::string_view from_environment);

}  // namespace platform::http::detail
