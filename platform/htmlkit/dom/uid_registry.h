#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace platform::htmlkit::detail {

struct Node;

// The UIDs of one window: its document and the documents of its frames.
struct UidRegistry {
  std::uint32_t next = 1;
  std::unordered_map<std::uint32_t, std::weak_ptr<Node>> nodes;
};

// A timer of one element.
struct TimerEntry {
  std::weak_ptr<Node> element;
  std::uintptr_t id = 0;
  std::chrono::milliseconds period{0};
  std::chrono::milliseconds due{0};
};

}  // namespace platform::htmlkit::detail
