/*
 * Finds elements by selector, downwards through a subtree or upwards through ancestors. The
 * selector text is parsed once per call and then tested against each node visited; an invalid
 * selector gives the same empty answer as no match. Downward searches share one walk, which a
 * visitor can stop early, and the search into frames repeats that walk for each frame it met.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/dom/selector.h"

namespace platform::htmlkit {

using detail::Node;

namespace {

// Visits the elements under `root` in document order without entering frame
// documents below it; from a frame element the walk starts in its document.
// Stops when `visit` answers false.
template <typename Visit>
void WalkUnder(const std::shared_ptr<Node>& root, Visit visit) {
  std::vector<Node*> stack;
  // Children are pushed last to first so that the first is popped first: for A (holding A1) and B
  // the visits run A, A1, B. The stack holds raw pointers, so a visitor must not change the tree.
  const auto push_children = [&stack](const Node& node) {
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
      if ((*it)->IsElement()) stack.push_back(it->get());
    }
  };
  // The root itself is not visited, and its children are pushed even if it is a frame element,
  // which is how a search starting there enters the frame's document.
  push_children(*root);
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (!visit(*node)) return;
    if (!node->frame) push_children(*node);
  }
}

// The whole current document is searched before any frame, so a match after a frame element wins
// over one inside it. Frames then follow in document order, each searched with its own nested
// frames before the next.
Element FirstIntoFrames(const std::shared_ptr<Node>& root, const Selector& selector) {
  Element found;
  std::vector<std::shared_ptr<Node>> frames;
  WalkUnder(root, [&](Node& node) {
    if (selector.Matches(node)) {
      found = Element(node.shared_from_this());
      return false;
    }
    if (node.frame) frames.push_back(node.shared_from_this());
    return true;
  });
  if (found) return found;
  for (const auto& frame : frames) {
    found = FirstIntoFrames(frame, selector);
    if (found) return found;
  }
  return {};
}

}  // namespace

bool Element::Matches(std::string_view selector) const {
  const Node* node = Live();
  return node != nullptr && Selector::Parse(selector).Matches(*node);
}

std::vector<Element> Element::Select(std::string_view selector) const {
  std::vector<Element> found;
  if (Live() == nullptr) return found;
  const Selector parsed = Selector::Parse(selector);
  if (!parsed.Valid()) return found;
  WalkUnder(node_, [&](Node& node) {
    if (parsed.Matches(node)) found.emplace_back(node.shared_from_this());
    return true;
  });
  return found;
}

Element Element::SelectFirst(std::string_view selector) const {
  Element found;
  if (Live() == nullptr) return found;
  const Selector parsed = Selector::Parse(selector);
  if (!parsed.Valid()) return found;
  WalkUnder(node_, [&](Node& node) {
    if (!parsed.Matches(node)) return true;
    found = Element(node.shared_from_this());
    return false;
  });
  return found;
}

Element Element::SelectFirstIntoFrames(std::string_view selector) const {
  if (Live() == nullptr) return {};
  const Selector parsed = Selector::Parse(selector);
  if (!parsed.Valid()) return {};
  return FirstIntoFrames(node_, parsed);
}

Element Element::FindAncestor(std::string_view selector, std::size_t depth) const {
  if (Live() == nullptr) return {};
  const Selector parsed = Selector::Parse(selector);
  if (!parsed.Valid()) return {};
  std::size_t level = 0;
  // A depth of 1 tests only the parent, and 0 tests nothing. The plain parent link lets the search
  // climb from a frame's document to the frame element and beyond.
  for (auto up = node_->parent.lock(); up && level < depth; up = up->parent.lock(), ++level) {
    if (parsed.Matches(*up)) return Element(up);
  }
  return {};
}

}  // namespace platform::htmlkit
