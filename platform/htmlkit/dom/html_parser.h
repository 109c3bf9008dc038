#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit::detail {

struct Node;

// The deepest element nesting a parsed document keeps; deeper elements are
// left out and their content goes to the deepest kept element.
inline constexpr std::size_t kMaxDepth = 160;

std::shared_ptr<Node> NewElement(std::string_view tag);
std::shared_ptr<Node> NewText(std::string_view text);

// Parses a whole document with the HTML5 rules, except that <frame> and
// <caption> stay where they are written (a frame holds no markup of its own),
// and tables get no <tbody> the markup did not write. The result is an <html>
// element with <head> and <body>, not yet in any document.
std::shared_ptr<Node> ParseDocument(std::string_view html);

// Parses markup as the content of an element with tag `context`, whose depth
// in its document is `depth` (the root has depth 1).
std::vector<std::shared_ptr<Node>> ParseFragment(std::string_view html, std::string_view context, std::size_t depth);

// The source with <frame> and <caption> start tags renamed where the HTML5
// rules would drop them (kept by ParseDocument, exposed for tests).
std::string GuardTags(std::string_view html);

// Element nesting depth of a subtree (1 for a leaf element).
std::size_t SubtreeDepth(const Node& node);

}  // namespace platform::htmlkit::detail
