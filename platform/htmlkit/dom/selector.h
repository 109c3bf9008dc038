#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit {

namespace detail {
struct Node;
}

// (ids, classes + attributes + pseudo-classes, tags), compared in that order.
struct Specificity {
  std::uint32_t ids = 0;
  std::uint32_t classes = 0;
  std::uint32_t tags = 0;
  friend auto operator<=>(const Specificity&, const Specificity&) = default;
};

// A parsed CSS selector list: comma lists, both quote styles, '*', tags, #id,
// .class, [a], [a=v] (and ~= |= ^= $= *=), the state pseudo-classes, structural
// pseudo-classes, :not(list), and the combinators ' ', '>', '+' and '~'.
// Matching stays inside the element's own document: a frame's document does
// not see the elements around its frame. A selector that does not parse
// matches nothing.
class Selector {
 public:
  Selector() = default;
  static Selector Parse(std::string_view text);

  bool Valid() const noexcept { return list_ != nullptr; }
  bool Matches(const detail::Node& node) const;
  // The highest specificity among the alternatives that match; nullopt-like
  // false in `matched` when none does.
  Specificity MatchSpecificity(const detail::Node& node, bool& matched) const;

  struct List;

 private:
  std::shared_ptr<const List> list_;
};

}  // namespace platform::htmlkit
