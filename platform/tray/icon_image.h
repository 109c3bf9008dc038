#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::tray {

// An icon's pixels as StatusNotifierItem hosts take them: 32-bit ARGB, each
// pixel's bytes A, R, G, B (network order), rows top first, not premultiplied.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;

  friend bool operator==(const IconImage&, const IconImage&) = default;
};

// A PNG picture (with or without alpha) as an icon; nothing when it does not
// decode or is larger than 1024 pixels a side.
std::optional<IconImage> IconFromPng(std::span<const std::uint8_t> png);

}  // namespace platform::tray
