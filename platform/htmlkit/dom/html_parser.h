#pragma once

#include "platform/htmlkit/dom/document_budget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit::detail {

struct Node;

std::shared_ptr<Node> NewElement(std::string_view tag);
std::shared_ptr<Node> NewText(std::string_view text);

// What one parse may keep, and the caps (BudgetCap bits) it met.
struct ParseBudget {
  DocumentBudget budget;
  std::size_t elements = 0;  // elements the parse may still make
  std::uint32_t cuts = 0;
};

// Parses a whole document with the HTML5 rules, except that <frame> and
// <caption> stay where they are written (a frame holds no markup of its own),
// and tables get no <tbody> the markup did not write. The result is an <html>
// element with <head> and <body>, not yet in any document. Within the budget:
// markup past its length is not read; when the parser would take more memory
// than it may, a shorter beginning of the markup is parsed instead; the
// document ends at its last allowed element; an element keeps its first
// attributes; elements nested too deep are left out and their content moves up.
std::shared_ptr<Node> ParseDocument(std::string_view html, ParseBudget& budget);

// Parses markup as the content of an element with tag `context`, whose depth
// in its document is `depth` (the root has depth 1), within the same budget.
std::vector<std::shared_ptr<Node>> ParseFragment(std::string_view html, std::string_view context, std::size_t depth,
                                                 ParseBudget& budget);

// The source with <frame> and <caption> start tags renamed where the HTML5
// rules would drop them (kept by ParseDocument, exposed for tests), and every
// tag cut after its first `max_attributes` attributes (`attributes_cut` is set
// when one was).
std::string GuardTags(std::string_view html, std::size_t max_attributes = SIZE_MAX, bool* attributes_cut = nullptr);

// Element nesting depth of a subtree (1 for a leaf element).
std::size_t SubtreeDepth(const Node& node);

// The elements of a subtree in its document, itself included (a frame's
// document is not).
std::size_t SubtreeElements(const Node& node);

}  // namespace platform::htmlkit::detail
