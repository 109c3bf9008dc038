/*
 * Keeps one keyboard focus for a whole tree of nested documents and works out the order in which
 * Tab visits their elements. The top document holds the focused node weakly, so setting, reading
 * and the tab walk go through Top() whichever document is asked. A change of focus sets state
 * flags before it sends the matching event, and choosing the next tab stop does not itself move
 * the focus.
 */
#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/builtin_behaviors.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/node.h"

#include <algorithm>

namespace platform::htmlkit {

using detail::Node;

namespace {

bool TakesFocusByItself(const Node& node) {
  for (const auto& attached : node.handlers) {
    const ControlType type = ControlTypeOfBehavior(attached.behavior);
    if (type != ControlType::kNone && type != ControlType::kProgress) return true;
  }
  return node.tag == "a" && node.Attribute("href") != nullptr;
}

// A "tabindex" attribute: nullopt when absent or not a number.
std::optional<int> TabIndex(const Node& node) {
  const std::string* text = node.Attribute("tabindex");
  return text != nullptr ? ascii::ToInt(*text) : std::nullopt;
}

}  // namespace

Element Document::FocusElement() const {
  auto node = Top().focus_.lock();
  if (!node || node->document == nullptr) return {};
  return Element(std::move(node));
}

bool Document::SetFocus(const Element& element, bool by_keyboard) {
  Document& top = Top();
  // Tested before the old element loses anything, so a refused call leaves the focus where it was.
  if (element && !element.IsAttached()) return false;
  const Element old = top.FocusElement();
  if (old == element) {
    if (element && by_keyboard) element.SetState(state::kTabFocus, 0);
    return true;
  }
  // Cleared before the lost event goes out: a handler may set a new focus, and the test below must
  // be able to see it.
  top.focus_.reset();
  if (old) {
    old.Raw()->state &= ~(state::kFocus | state::kTabFocus);
    old.GetDocument()->MarkChanged();
    FocusEvent lost{focus::kLost, old, by_keyboard};
    old.GetDocument()->DispatchFocus(lost);
  }
  // The handler may have detached the element or focused another one; that newer focus then stands
  // and the call reports false.
  if (!element || !element.IsAttached() || top.focus_.lock()) return !element;
  top.focus_ = element.Shared();
  element.Raw()->state |= state::kFocus | (by_keyboard ? state::kTabFocus : 0);
  element.GetDocument()->MarkChanged();
  FocusEvent got{focus::kGot, element, by_keyboard};
  element.GetDocument()->DispatchFocus(got);
  return true;
}

bool Document::IsFocusable(const Element& element) const {
  const Node* node = element.Raw();
  if (node == nullptr || !element.IsAttached() || !element.IsEnabled()) return false;
  // A numeric tabindex decides alone: "-1" takes out even a link, "0" lets in a plain element.
  if (const auto index = TabIndex(*node)) return *index >= 0;
  return TakesFocusByItself(*node) || (node->state & state::kFocusable) != 0;
}

std::vector<Element> Document::TabStops() const {
  const Document& top = Top();
  // Attaches pending behaviors first, since handlers decide what takes focus.
  const_cast<Document&>(top).Update();
  std::vector<Element> stops;
  std::vector<Node*> stack{top.root_.get()};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    const Element element(node->shared_from_this());
    if (node != top.root_.get() && IsFocusable(element) && element.IsVisible()) stops.push_back(element);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      if ((*it)->IsElement()) stack.push_back(it->get());
    }
  }
  return stops;
}

Element Document::NextTabStop(const Element& from, bool backwards) const {
  const auto stops = TabStops();
  if (stops.empty()) return {};
  const auto found = std::find(stops.begin(), stops.end(), from);
  if (found == stops.end()) return backwards ? stops.back() : stops.front();
  const auto index = static_cast<std::size_t>(found - stops.begin());
  // Adding the size first keeps the unsigned sum from wrapping: with 3 stops, going back from 0
  // gives (0 + 3 - 1) % 3 = 2.
  if (backwards) return stops[(index + stops.size() - 1) % stops.size()];
  return stops[(index + 1) % stops.size()];
}

}  // namespace platform::htmlkit
