#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// The client's bounds on what it reads, in one place. Resources, the pack and
// pages may come from a damaged install or from the network; each bound is
// checked before anything of that size is allocated.
namespace client_limits {

// The resource pack is copied into memory whole.
inline constexpr std::uint32_t kMaxPackBytes = 64u << 20;
// One entry of the pack, uncompressed.
inline constexpr std::uint32_t kMaxPackEntryBytes = 16u << 20;
// One file of the "Resources" folder beside the program.
inline constexpr std::uint64_t kMaxResourceFileBytes = 16u << 20;
// A source file of the pack's AddFile.
inline constexpr std::uint64_t kMaxPackSourceFileBytes = 64u << 20;

// What the HTML kit fetches for remote documents (banners, remote toasters).
inline constexpr std::size_t kMaxHttpBodyBytes = 4u << 20;
inline constexpr std::chrono::milliseconds kHttpTimeout{30000};

// Pictures and markup nesting are bounded by the kit itself
// (platform/htmlkit/README.md): 16 Mpixels and 16384 pixels a side; elements
// nested deeper than 160 move up, frames load four levels deep.
inline constexpr std::uint32_t kMaxPicturePixels = 16u << 20;
inline constexpr int kMaxMarkupDepth = 160;

// The cookie store, of the kind RFC 6265 6.1 names: one cookie's name, value
// and path together; a host's cookies, which also make one Cookie header of at
// most kMaxCookieHeaderBytes ("name=value; " each); all cookies. Past them the
// cookies closest to their expiry go, expired ones first.
inline constexpr std::size_t kMaxCookieBytes = 4096;
inline constexpr std::size_t kMaxCookiesPerHost = 50;
inline constexpr std::size_t kMaxCookieHeaderBytes = 8192;
inline constexpr std::size_t kMaxCookies = 300;
// A larger cookie file is not read (what the store writes within its bounds,
// every character escaped, stays below it).
inline constexpr std::size_t kMaxCookieFileBytes = 8u << 20;

// Texts the UI library copies into fixed buffers (strings, upper-casing).
inline constexpr std::size_t kMaxStringCharacters = 10000;
// A step of a command chain.
inline constexpr std::size_t kMaxChainGroupCharacters = 10000;

}  // namespace client_limits
