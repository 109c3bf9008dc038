/*
 * Builds, replaces and tears down the node tree of one document, and keeps the indexes that go
 * with it: the uid registry, the element count and the change versions. LoadHtml parses markup,
 * swaps the tree in through ReplaceRoot, then calls the host and asks for resources, checking
 * after these calls that its tree is still the current one. Adopt and Release are the two ends of
 * a node's membership: one registers a subtree, the other undoes that and tells its handlers.
 * Frame documents share the uid registry of their window and are linked upwards by parent_, so
 * focus, popups and the change callback are reached through Top().
 */
#include "platform/htmlkit/dom/document.h"

#include "platform/htmlkit/dom/html_parser.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/dom/uid_registry.h"

#include <algorithm>
#include <utility>

namespace platform::htmlkit {

using detail::Node;

Document::Document(std::shared_ptr<const Kit> kit, DocumentOrigin origin)
    : Document(std::move(kit), std::move(origin), nullptr, {}, std::make_shared<detail::UidRegistry>()) {}

// The base constructor's initializers must be done first, because Budget() picks its caps from
// origin_. Parsing empty markup here gives root_ a tree from the start, which Body and Detach rely
// on when they dereference it.
Document::Document(std::shared_ptr<const Kit> kit, DocumentOrigin origin, Document* parent,
                   std::weak_ptr<detail::Node> frame, std::shared_ptr<detail::UidRegistry> uids)
    : kit_(std::move(kit)),
      origin_(std::move(origin)),
      base_url_(origin_.url),
      parent_(parent),
      frame_(std::move(frame)),
      frame_depth_(parent != nullptr ? parent->frame_depth_ + 1 : 0),
      uids_(std::move(uids)) {
  detail::ParseBudget budget{Budget(), Budget().elements};
  ReplaceRoot(detail::ParseDocument({}, budget));
}

Document::~Document() {
  if (!detached_) {
    if (Fetcher* fetcher = GetFetcher()) fetcher->Forget(*this);
    if (root_) Release(*root_);
  }
  for (auto& handler : window_handlers_) handler->Detached(Element());
}

// Runs in a fixed order: forget the old requests, parse, swap the tree, bring behaviors in line,
// tell the host, request resources, check for completion. A detached document ignores the call.
void Document::LoadHtml(std::string_view html) {
  if (detached_) return;
  const auto keep = KeepAlive();
  if (Fetcher* fetcher = GetFetcher()) fetcher->Forget(*this);
  open_requests_.clear();
  images_.clear();
  added_sheets_.clear();
  loaded_ = false;  // not complete before every resource was asked for
  complete_reported_ = false;
  detail::ParseBudget budget{Budget(), Budget().elements};
  auto root = detail::ParseDocument(html, budget);
  // Cleared before ReportCuts below, so a cap that the previous markup already reported is
  // reported again for this one.
  reported_cuts_ = 0;
  loads_ = 0;
  frame_loads_ = 0;
  picture_bytes_ = 0;
  ReplaceRoot(std::move(root));
  ReportCuts(budget.cuts);
  // Kept only to be compared with root_ later: a different pointer means that a nested LoadHtml
  // has taken over, and this call must stop without touching the newer state.
  Node* const loaded = root_.get();
  Update();
  if (DocumentHost* host = Host()) host->OnDocumentLoaded(*this, Root());
  // The host may have loaded another document meanwhile, here or in the frame.
  if (detached_ || root_.get() != loaded) return;
  RequestResourcesOf(*root_);
  // The requests call out as well, so the tree may have been replaced again. Without this second
  // check the outer call would set loaded_ for a tree whose own requests are not finished.
  if (detached_ || root_.get() != loaded) return;
  loaded_ = true;
  CheckComplete();
}

// The old tree is released while root_ still holds it, so its handlers are told before the new one
// appears. In a frame, the new root becomes the frame element's single child and points back to
// it, which lets a walk over parents cross from the frame's content into the page around it.
void Document::ReplaceRoot(std::shared_ptr<detail::Node> root) {
  if (root_) Release(*root_);
  root_ = std::move(root);
  if (auto frame = frame_.lock()) {
    root_->parent = frame;
    frame->children.assign(1, root_);
  }
  Adopt(*root_);
  MarkChanged();
}

Element Document::Root() const { return Element(root_); }

// Prefers a body directly under the root and falls back to a search of the whole tree for markup
// nested otherwise. The result is null if neither finds one.
Element Document::Body() const {
  for (const auto& child : root_->children) {
    if (child->IsElement() && child->tag == "body") return Element(child);
  }
  return Element(root_).SelectFirst("body");
}

// The registry is shared with the frames' documents, so one lookup covers them too. A node that
// has expired or has no document gives a null element.
Element Document::FindByUid(std::uint32_t uid) const {
  const auto found = uids_->nodes.find(uid);
  if (found == uids_->nodes.end()) return {};
  auto node = found->second.lock();
  if (!node || node->document == nullptr) return {};
  return Element(std::move(node));
}

// The element gets no document and no registered uid here; Adopt supplies both.
Element Document::CreateElement(std::string_view tag, std::string_view text) {
  auto node = detail::NewElement(tag);
  if (!text.empty()) {
    auto child = detail::NewText(text);
    child->parent = node;
    node->children.push_back(std::move(child));
  }
  return Element(std::move(node));
}

Element Document::FrameElement() const { return Element(frame_.lock()); }

Document& Document::Top() noexcept {
  Document* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return *top;
}

const Document& Document::Top() const noexcept {
  const Document* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return *top;
}

std::vector<Document*> Document::FrameDocuments() const {
  std::vector<Document*> frames;
  for (const auto& frame : FrameDocumentsHeld()) frames.push_back(frame.get());
  return frames;
}

// Returns owning pointers, so a caller can call out while frames come and go. The walk stops at
// each frame, which leaves deeper frame documents to the one that contains them.
std::vector<std::shared_ptr<Document>> Document::FrameDocumentsHeld() const {
  std::vector<std::shared_ptr<Document>> frames;
  std::vector<Node*> stack{root_.get()};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (node->frame) {
      frames.push_back(node->frame);
      continue;
    }
    // Pushed in reverse because the stack hands out the last entry first: children A, B, C are
    // pushed C, B, A and visited A, B, C, which is document order.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      if ((*it)->IsElement()) stack.push_back(it->get());
    }
  }
  return frames;
}

// A change in a frame raises its own version and the top's, but not those of documents in between.
// With window, frame F and frame G inside F, a change in G leaves F's version as it was.
void Document::MarkChanged() {
  ++version_;
  Document& top = Top();
  if (&top != this) ++top.version_;
  if (top.change_callback_) top.change_callback_();
}

void Document::RequestRepaint() {
  Document& top = Top();
  if (top.change_callback_) top.change_callback_();
}

// Expects a subtree that is not adopted yet: a second pass would count its elements again and give
// them new uids. When the uid counter wraps to 0 it restarts at 1, so a wrap does not hand out 0.
void Document::Adopt(detail::Node& subtree) {
  std::vector<Node*> stack{&subtree};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    node->document = this;
    if (node->IsElement()) ++element_count_;
    node->uid = uids_->next++;
    if (uids_->next == 0) uids_->next = 1;
    uids_->nodes[node->uid] = node->weak_from_this();
    if (node->frame) continue;  // the frame's document adopted its own nodes
    for (const auto& child : node->children) stack.push_back(child.get());
  }
}

// The stack owns its nodes, so they outlive whatever a handler does to the tree. Nodes of another
// document, or already released, are passed over, which keeps the element count from dropping
// twice.
void Document::Release(detail::Node& subtree) {
  std::vector<std::shared_ptr<Node>> stack{subtree.shared_from_this()};
  Document& top = Top();
  while (!stack.empty()) {
    const auto node = stack.back();
    stack.pop_back();
    if (node->document != this) continue;
    // Moved out first, so the loop runs over a list that a handler cannot change from Detached.
    // The node's document is cleared only afterwards, so handlers still get an element that
    // belongs to one.
    auto handlers = std::move(node->handlers);
    node->handlers.clear();
    const Element element(node);
    for (auto& attached : handlers) attached.handler->Detached(element);
    node->unresolved_behaviors.clear();
    node->native.clear();
    uids_->nodes.erase(node->uid);
    if (node->IsElement()) --element_count_;
    node->document = nullptr;
    if (top.focus_.lock() == node) top.focus_.reset();
    std::erase_if(top.popups_, [&node](const PopupInfo& popup) { return popup.popup.Raw() == node.get(); });
    if (node->frame) {
      DropFrameDocument(*node);
      continue;
    }
    for (const auto& child : node->children) stack.push_back(child);
  }
}

// The frame's pointer is emptied before Detach runs handlers, so they no longer find the document
// there, while the local pointer keeps it alive until Detach returns.
void Document::DropFrameDocument(detail::Node& frame) {
  const std::shared_ptr<Document> document = std::exchange(frame.frame, nullptr);
  frame.children.clear();
  if (document) document->Detach();
}

// Runs once; later calls return at once, and the destructor then skips its own release.
void Document::Detach() {
  if (detached_) return;
  if (Fetcher* fetcher = GetFetcher()) fetcher->Forget(*this);
  open_requests_.clear();
  Release(*root_);  // while the parent still leads to the window's document
  parent_ = nullptr;
  detached_ = true;
}

}  // namespace platform::htmlkit
