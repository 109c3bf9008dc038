#pragma once

#include "platform/htmlkit/dom/attributes.h"
#include "platform/htmlkit/dom/value.h"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::htmlkit {

class Document;
class EventHandler;

namespace detail {

enum class NodeKind { kElement, kText };

// A handler on an element: a behavior (named) or one attached by the host.
struct AttachedHandler {
  std::shared_ptr<EventHandler> handler;
  std::string behavior;  // empty for a handler attached by the host
};

// The per-element state of the kit's own controls.
struct ControlState {
  std::string text;       // an edit box's text
  bool text_set = false;  // the text was changed after the markup's "value"
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;
};

// One node of a document tree. Element handles share ownership of it; a node
// that left its document keeps its data but reports itself detached.
struct Node : std::enable_shared_from_this<Node> {
  Node();
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeKind kind = NodeKind::kElement;
  std::string tag;       // lower case; elements only
  bool implied = false;  // added by the parser where the markup wrote no such tag (html, head, body)
  std::string text;      // text nodes only
  Attributes attributes;
  std::vector<std::shared_ptr<Node>> children;
  std::weak_ptr<Node> parent;
  Document* document = nullptr;  // null once detached
  std::uint32_t uid = 0;
  std::uint32_t state = 0;
  std::vector<std::pair<std::string, std::string>> runtime_style;  // names lower case
  std::shared_ptr<Document> frame;                                 // the document a frame element shows
  std::vector<AttachedHandler> handlers;
  std::vector<std::string> unresolved_behaviors;  // names no one answered for
  ControlState control;
  std::map<std::string, std::any, std::less<>> native;  // the host's data for this element
  int scroll_x = 0;
  int scroll_y = 0;

  bool IsElement() const noexcept { return kind == NodeKind::kElement; }
  // The parent inside the same document (null at the document's root).
  std::shared_ptr<Node> ParentInDocument() const;
  const std::string* Attribute(std::string_view name) const { return attributes.Find(name); }
  // The element children, in order.
  std::vector<Node*> ElementChildren() const;
  Node* PreviousElementSibling() const;
  Node* NextElementSibling() const;
};

}  // namespace detail
}  // namespace platform::htmlkit
