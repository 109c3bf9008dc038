/*
 * Searches element trees and keeps window handles and owner elements in an element's native data.
 * Two small child listers decide how far a search goes: one steps through a frame into the
 * document it shows, the other stops at the frame. The recursive searches are built on one or the
 * other, and a null element gives an empty result instead of a search.
 */
#include "client/ui_lib/dom_helpers.h"

#include "platform/htmlkit/dom/document.h"

namespace {

using platform::htmlkit::Element;

// Values under these keys are held as std::any, so a getter must ask for exactly the type its
// setter stored.
constexpr std::string_view kChildWindowKey = "p.window";
constexpr std::string_view kOwnerKey = "p.owner";

// The element's children; a frame's child is the root of the document it shows.
std::vector<Element> ChildrenIntoFrames(const Element& element) {
  if (const platform::htmlkit::Document* document = element.FrameDocument()) return {document->Root()};
  return element.Children();
}

// The element's children in its own document: a frame's document is another's.
std::vector<Element> ChildrenInDocument(const Element& element) {
  if (element.FrameDocument() != nullptr) return {};
  return element.Children();
}

// Tests an element before its children, which puts the matches in document order. A frame itself
// is tested too, ahead of the page inside it.
void Walk(const Element& element, std::string_view selector, std::vector<Element>& out) {
  if (element.Matches(selector)) out.push_back(element);
  for (const Element& child : ChildrenIntoFrames(element)) Walk(child, selector, out);
}

// Stops at the first match; later siblings are not visited.
Element FirstInDocumentOrder(const Element& element, std::string_view selector) {
  if (element.Matches(selector)) return element;
  for (const Element& child : ChildrenInDocument(element)) {
    if (Element found = FirstInDocumentOrder(child, selector)) return found;
  }
  return {};
}

}  // namespace

std::vector<Element> SelectElements(const Element& root, std::string_view selector, bool walk) {
  if (!root) return {};
  if (!walk) return root.Select(selector);
  std::vector<Element> found;
  Walk(root, selector, found);
  return found;
}

Element FindAncestor(const Element& element, std::string_view selector, std::size_t depth) {
  if (!element) return {};
  return element.FindAncestor(selector, depth);
}

Element FindSelfOrAncestor(const Element& element, std::string_view selector, std::size_t depth) {
  if (!element) return {};
  if (element.Matches(selector)) return element;
  return element.FindAncestor(selector, depth);
}

Element FindFirst(const Element& element, std::string_view selector) {
  if (!element) return {};
  return FirstInDocumentOrder(element, selector);
}

Element FindByAttribute(const Element& element, std::string_view name, std::string_view value) {
  if (!element) return {};
  // A missing attribute does not match, not even when the value sought is empty.
  if (const auto attribute = element.GetAttribute(name); attribute && *attribute == value) return element;
  for (const Element& child : ChildrenInDocument(element)) {
    if (Element found = FindByAttribute(child, name, value)) return found;
  }
  return {};
}

// The root's own document is searched in full first, so a match there wins over one in a frame
// that stands earlier in the page.
Element FindForCondition(const Element& root, std::string_view selector) {
  if (!root) return {};
  if (Element found = root.SelectFirst(selector)) return found;
  for (const Element& frame : root.Select("frame")) {
    const platform::htmlkit::Document* document = frame.FrameDocument();
    // A frame that shows no document is passed over and the next one is tried.
    if (document == nullptr) continue;
    if (Element found = FindForCondition(document->Root(), selector)) return found;
  }
  return {};
}

platform::ui::WindowHandle GetChildWindow(const Element& element) {
  if (!element) return 0;
  const std::any* data = element.NativeData(kChildWindowKey);
  if (data == nullptr) return 0;
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so data of
  // another type reads as no window.
  const auto* window = std::any_cast<platform::ui::WindowHandle>(data);
  return window == nullptr ? 0 : *window;
}

void SetChildWindow(const Element& element, platform::ui::WindowHandle window) {
  element.SetNativeData(kChildWindowKey, window);
}

void ClearChildWindow(const Element& element) { element.ClearNativeData(kChildWindowKey); }

Element GetOwnerElement(const Element& popup) {
  if (!popup) return {};
  const std::any* data = popup.NativeData(kOwnerKey);
  if (data == nullptr) return {};
  const auto* owner = std::any_cast<Element>(data);
  return owner == nullptr ? Element() : *owner;
}

// The owner is stored as an Element, the type GetOwnerElement casts to.
void SetOwnerElement(const Element& popup, const Element& owner) { popup.SetNativeData(kOwnerKey, owner); }

void ClearOwnerElement(const Element& popup) { popup.ClearNativeData(kOwnerKey); }
