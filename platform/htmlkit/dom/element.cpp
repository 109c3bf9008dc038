/*
 * Reads and changes one node of a document tree through a handle that shares ownership of that
 * node. Methods that need an attached element ask Live first and give an empty answer or do
 * nothing when it has none. Structural changes share one path: unlink or release the old nodes,
 * set the parent link, insert into the children, let the document adopt what is new to it, then
 * mark the document changed. Insertions and parsed markup are measured against the document's
 * budget before the tree is touched, so a refused call leaves it as it was.
 */
#include "platform/htmlkit/dom/element.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/html_parser.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/dom/serializer.h"

#include <algorithm>

namespace platform::htmlkit {

using detail::Node;

namespace {

// Counts the node itself: a root answers 1, its child 2. The budget's depth limit is compared with
// numbers counted this way.
std::size_t DepthInDocument(const Node& node) {
  std::size_t depth = 1;
  for (auto up = node.ParentInDocument(); up; up = up->ParentInDocument()) ++depth;
  return depth;
}

// The children move into a local list first, so the node is already empty while Release runs and
// the list keeps each child alive until its release is over. Callers add the new content and call
// MarkChanged themselves.
void ReleaseChildren(Node& node) {
  auto children = std::move(node.children);
  node.children.clear();
  for (auto& child : children) {
    child->parent.reset();
    if (node.document != nullptr) node.document->Release(*child);
  }
}

}  // namespace

Element::Element(std::shared_ptr<detail::Node> node) : node_(std::move(node)) {}

// A node without a document counts as detached, even though the handle still keeps its memory. The
// raw pointer is borrowed from node_, so it must not outlive the owners of the node.
detail::Node* Element::Live() const noexcept {
  return node_ != nullptr && node_->document != nullptr ? node_.get() : nullptr;
}

bool Element::IsAttached() const noexcept { return Live() != nullptr; }
// Like Tag and the scroll getters, this reads node_ without asking Live, so it still answers for a
// detached element; 0 stands for an empty handle.
std::uint32_t Element::Uid() const noexcept { return node_ ? node_->uid : 0; }
Document* Element::GetDocument() const noexcept { return node_ ? node_->document : nullptr; }
std::string Element::Tag() const { return node_ ? node_->tag : std::string(); }

Element Element::Parent() const {
  const Node* node = Live();
  if (node == nullptr) return {};
  return Element(node->parent.lock());
}

std::size_t Element::ChildCount() const {
  const Node* node = Live();
  return node != nullptr ? node->ElementChildren().size() : 0;
}

Element Element::Child(std::size_t index) const {
  const Node* node = Live();
  if (node == nullptr) return {};
  // The whole list is fetched for one entry, so a loop over Child(i) costs quadratic work;
  // Children() fetches it once.
  const auto children = node->ElementChildren();
  return index < children.size() ? Element(children[index]->shared_from_this()) : Element();
}

std::vector<Element> Element::Children() const {
  std::vector<Element> children;
  if (const Node* node = Live()) {
    for (Node* child : node->ElementChildren()) children.emplace_back(child->shared_from_this());
  }
  return children;
}

// The answer 0 is ambiguous: a detached element, a document's root and a first child all give it.
std::size_t Element::Index() const {
  const Node* node = Live();
  if (node == nullptr) return 0;
  const auto up = node->ParentInDocument();
  if (!up) return 0;
  const auto siblings = up->ElementChildren();
  const auto found = std::find(siblings.begin(), siblings.end(), node);
  return static_cast<std::size_t>(found - siblings.begin());
}

Element Element::NextSibling() const {
  const Node* node = Live();
  Node* next = node != nullptr ? node->NextElementSibling() : nullptr;
  return next != nullptr ? Element(next->shared_from_this()) : Element();
}

Element Element::PreviousSibling() const {
  const Node* node = Live();
  Node* previous = node != nullptr ? node->PreviousElementSibling() : nullptr;
  return previous != nullptr ? Element(previous->shared_from_this()) : Element();
}

Document* Element::FrameDocument() const {
  const Node* node = Live();
  return node != nullptr ? node->frame.get() : nullptr;
}

// A missing attribute gives nullopt, while one present without a value gives an empty string;
// AttributeOr therefore uses its fallback only for the missing one.
std::optional<std::string> Element::GetAttribute(std::string_view name) const {
  const Node* node = Live();
  if (node == nullptr) return std::nullopt;
  const std::string* value = node->attributes.Find(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::string Element::AttributeOr(std::string_view name, std::string_view fallback) const {
  auto value = GetAttribute(name);
  return value ? std::move(*value) : std::string(fallback);
}

bool Element::ImpliedByParser() const {
  const Node* node = Live();
  return node != nullptr && node->implied;
}

bool Element::HasAttribute(std::string_view name) const {
  const Node* node = Live();
  return node != nullptr && node->attributes.Find(name) != nullptr;
}

void Element::SetAttribute(std::string_view name, std::string_view value) const {
  Node* node = Live();
  if (node == nullptr || name.empty()) return;
  // The document is marked only when Set answers true. The state bits are not written here, though
  // the parser derives some of them from attributes such as "disabled".
  if (node->attributes.Set(name, value)) node->document->MarkChanged();
}

void Element::RemoveAttribute(std::string_view name) const {
  Node* node = Live();
  if (node == nullptr) return;
  if (node->attributes.Remove(name)) node->document->MarkChanged();
}

std::vector<Attribute> Element::Attributes() const {
  const Node* node = Live();
  return node != nullptr ? node->attributes.List() : std::vector<Attribute>();
}

std::string Element::Text() const {
  const Node* node = Live();
  return node != nullptr ? detail::TextContent(*node) : std::string();
}

void Element::SetText(std::string_view text) const {
  Node* node = Live();
  if (node == nullptr || node->frame) return;
  ReleaseChildren(*node);
  // Empty text leaves the element without children instead of giving it an empty text node.
  if (!text.empty()) {
    auto child = detail::NewText(text);
    child->parent = node_;
    node->children.push_back(child);
    node->document->Adopt(*child);
  }
  node->document->MarkChanged();
}

std::string Element::InnerHtml() const {
  const Node* node = Live();
  return node != nullptr ? detail::InnerHtml(*node) : std::string();
}

std::string Element::OuterHtml() const {
  const Node* node = Live();
  return node != nullptr ? detail::OuterHtml(*node) : std::string();
}

bool Element::SetInnerHtml(std::string_view html) const {
  Node* node = Live();
  if (node == nullptr || node->frame) return false;
  Document* document = node->document;
  // The new content takes the place of the old within the document's budget.
  std::size_t replaced = 0;
  // Counted before parsing, because the old children give their share of the element budget back
  // to the new content.
  for (const auto& child : node->children) replaced += detail::SubtreeElements(*child);
  // With a limit of 100, 40 elements in the document and 10 of them replaced, 30 others stay and
  // the markup may bring 70. The min keeps the unsigned subtraction from wrapping below zero.
  const std::size_t others = document->ElementCount() - std::min(replaced, document->ElementCount());
  const DocumentBudget& limits = document->Budget();
  detail::ParseBudget budget{limits, limits.elements > others ? limits.elements - others : 0};
  // Parsing comes before the release, so `html` may even view text owned by the old children. The
  // depth passed is that of this element, which becomes the parent of the parsed nodes.
  auto nodes = detail::ParseFragment(html, node->tag, DepthInDocument(*node), budget);
  ReleaseChildren(*node);
  for (auto& child : nodes) {
    child->parent = node_;
    node->children.push_back(child);
    document->Adopt(*child);
  }
  document->MarkChanged();
  document->ReportCuts(budget.cuts);
  document->Update();
  return true;
}

bool Element::Append(const Element& child) const { return Insert(child, SIZE_MAX); }

// All refusals come before the first change to the tree. The child may be attached to this same
// document or to none; one that belongs to another document is refused.
bool Element::Insert(const Element& child, std::size_t index) const {
  Node* node = Live();
  Node* moving = child.node_.get();
  if (node == nullptr || moving == nullptr || node->frame || !moving->IsElement()) return false;
  Document* document = node->document;
  if (moving->document != nullptr && moving->document != document) return false;
  for (const Node* at = node; at != nullptr; at = at->ParentInDocument().get()) {
    if (at == moving) return false;  // into itself
  }
  const DocumentBudget& budget = document->Budget();
  // A parent at depth 3 and a child whose subtree is 2 levels deep reach depth 5, which is refused
  // when the limit is 4.
  if (DepthInDocument(*node) + detail::SubtreeDepth(*moving) > budget.depth) return false;
  const bool was_attached = moving->document != nullptr;
  // A move within the document adds no elements, so only a newcomer is counted against the element
  // budget.
  if (!was_attached && document->ElementCount() + detail::SubtreeElements(*moving) > budget.elements) return false;
  // Unlinking comes before the position is looked up, so the index refers to the list without the
  // moved child: in A, B, C, inserting A at 1 gives B, A, C.
  if (auto old_parent = moving->parent.lock()) {
    std::erase(old_parent->children, child.node_);
  }
  // The index counts element children; text between them stays in place.
  auto position = node->children.end();
  // With the children text, A, B and index 1, A is passed as number 0 and the insertion lands
  // before B. An index past the last element, such as Append's SIZE_MAX, leaves the position at
  // the end.
  std::size_t seen = 0;
  for (auto it = node->children.begin(); it != node->children.end(); ++it) {
    if (!(*it)->IsElement()) continue;
    if (seen++ == index) {
      position = it;
      break;
    }
  }
  node->children.insert(position, child.node_);
  moving->parent = node_;
  if (!was_attached) document->Adopt(*moving);
  document->MarkChanged();
  return true;
}

void Element::Remove() const {
  Node* node = Live();
  if (node == nullptr) return;
  auto parent = node->ParentInDocument();
  if (!parent) return;  // a document keeps its root
  Document* document = node->document;
  // A second reference keeps the node alive through Release and MarkChanged, whatever happens to
  // this handle or to the parent's list.
  const auto keep = node_;
  std::erase(parent->children, keep);
  node->parent.reset();
  document->Release(*node);
  document->MarkChanged();
}

std::uint32_t Element::State() const noexcept {
  const Node* node = Live();
  return node != nullptr ? node->state : 0;
}

void Element::SetState(std::uint32_t add, std::uint32_t clear) const {
  Node* node = Live();
  if (node == nullptr) return;
  // Focus is kept by the top document, so an element inside a frame has to ask there and not in
  // its own document.
  Document& top = node->document->Top();
  // Focus moves through the document, with its events.
  if ((add & state::kFocus) != 0) {
    top.SetFocus(*this, (add & state::kTabFocus) != 0);
  } else if ((clear & state::kFocus) != 0 && top.FocusElement() == *this) {
    top.SetFocus(Element());
  }
  // The focus change sends events, and a handler may have taken this element out of its document;
  // node->document would then be null below.
  if (Live() == nullptr) return;
  add &= ~state::kFocus;
  clear &= ~state::kFocus;
  // Clearing comes before adding, so a bit named in both masks ends up set. The focus bit was
  // masked out above, as SetFocus is in charge of it.
  const std::uint32_t updated = (node->state & ~clear) | add;
  if (updated == node->state) return;
  node->state = updated;
  node->document->MarkChanged();
}

bool Element::IsEnabled() const {
  const Node* node = Live();
  if (node == nullptr) return false;
  // Follows the plain parent link, not ParentInDocument, so a disabled frame element also disables
  // what its document contains.
  for (auto at = node_; at; at = at->parent.lock()) {
    if (at->state & state::kDisabled) return false;
  }
  return true;
}

std::optional<std::string> Element::GetStyleAttribute(std::string_view name) const {
  const Node* node = Live();
  if (node == nullptr) return std::nullopt;
  const std::string lowered = ascii::ToLower(name);
  for (const auto& [key, value] : node->runtime_style) {
    if (key == lowered) return value;
  }
  return std::nullopt;
}

void Element::SetStyleAttribute(std::string_view name, std::string_view value) const {
  Node* node = Live();
  if (node == nullptr || name.empty()) return;
  const std::string lowered = ascii::ToLower(name);
  auto& style = node->runtime_style;
  const auto found =
      std::find_if(style.begin(), style.end(), [&lowered](const auto& entry) { return entry.first == lowered; });
  if (value.empty()) {
    // Removing an absent entry, or writing the value already there, returns early and does not
    // mark the document changed.
    if (found == style.end()) return;
    style.erase(found);
  } else if (found != style.end()) {
    if (found->second == value) return;
    found->second.assign(value);
  } else {
    style.emplace_back(lowered, std::string(value));
  }
  node->document->MarkChanged();
}

std::optional<std::string> Element::ComputedStyle(std::string_view name) const {
  const Node* node = Live();
  if (node == nullptr) return std::nullopt;
  return node->document->ComputedStyle(*node, name);
}

void Element::SetNativeData(std::string_view key, std::any data) const {
  Node* node = Live();
  if (node == nullptr) return;
  // Replaces earlier data under the same key. Host data does not affect rendering, so the document
  // is not marked changed.
  node->native.insert_or_assign(std::string(key), std::move(data));
}

const std::any* Element::NativeData(std::string_view key) const {
  const Node* node = Live();
  if (node == nullptr) return nullptr;
  const auto found = node->native.find(key);
  // The pointer leads into the node's own map; do not keep it across ClearNativeData or the
  // removal of the element.
  return found != node->native.end() ? &found->second : nullptr;
}

void Element::ClearNativeData(std::string_view key) const {
  Node* node = Live();
  if (node == nullptr) return;
  const auto found = node->native.find(key);
  if (found != node->native.end()) node->native.erase(found);
}

int Element::ScrollX() const noexcept { return node_ ? node_->scroll_x : 0; }
int Element::ScrollY() const noexcept { return node_ ? node_->scroll_y : 0; }

void Element::SetScroll(int x, int y) const {
  Node* node = Live();
  // An unchanged position returns early, so repeated calls with the same values do not mark the
  // document changed. Values are stored as given, without clamping.
  if (node == nullptr || (node->scroll_x == x && node->scroll_y == y)) return;
  node->scroll_x = x;
  node->scroll_y = y;
  node->document->MarkChanged();
}

}  // namespace platform::htmlkit
