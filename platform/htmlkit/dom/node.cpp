/*
 * Finds a node's relatives on demand by scanning the parent's child list, with nothing cached, so
 * the answers follow each change of the tree.
 */
#include "platform/htmlkit/dom/node.h"

#include "platform/htmlkit/dom/document.h"

namespace platform::htmlkit::detail {

Node::Node() = default;
Node::~Node() = default;

// The weak link gives null once the parent is destroyed. Two detached nodes both have a null
// document, which compares equal, so parents are still found inside a detached subtree.
std::shared_ptr<Node> Node::ParentInDocument() const {
  auto up = parent.lock();
  if (up && up->document == document) return up;
  return nullptr;
}

// The pointers do not own their nodes; the child list does.
std::vector<Node*> Node::ElementChildren() const {
  std::vector<Node*> elements;
  for (const auto& child : children) {
    if (child->IsElement() && child->document == document) elements.push_back(child.get());
  }
  return elements;
}

// Text nodes are passed over: for <a>, text, <b>, the answer for <b> is <a>.
Node* Node::PreviousElementSibling() const {
  const auto up = ParentInDocument();
  if (!up) return nullptr;
  Node* previous = nullptr;
  for (const auto& child : up->children) {
    if (child.get() == this) return previous;
    if (child->IsElement()) previous = child.get();
  }
  return nullptr;
}

Node* Node::NextElementSibling() const {
  const auto up = ParentInDocument();
  if (!up) return nullptr;
  bool seen = false;
  for (const auto& child : up->children) {
    if (seen && child->IsElement()) return child.get();
    if (child.get() == this) seen = true;
  }
  return nullptr;
}

}  // namespace platform::htmlkit::detail
