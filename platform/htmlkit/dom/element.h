#pragma once

#include "platform/htmlkit/dom/attributes.h"
#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/value.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit {

class Document;
class EventHandler;

namespace detail {
struct Node;
}

// A handle of one element. Copies share the element; a handle stays safe after
// its element left the document (or the document went away): it then reports
// itself detached, reads give empty answers and changes do nothing.
class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<detail::Node> node);

  explicit operator bool() const noexcept { return node_ != nullptr; }
  bool IsAttached() const noexcept;
  // Unique in the element's window (a document and the documents of its
  // frames); kept after the element is detached.
  std::uint32_t Uid() const noexcept;
  Document* GetDocument() const noexcept;
  std::string Tag() const;

  // The tree. A frame document's root has the frame element as its parent.
  Element Parent() const;
  std::size_t ChildCount() const;  // element children only
  Element Child(std::size_t index) const;
  std::vector<Element> Children() const;
  std::size_t Index() const;  // among the parent's element children
  Element NextSibling() const;
  Element PreviousSibling() const;
  // The document a frame element shows; null for every other element.
  Document* FrameDocument() const;

  // Attributes; names compare without regard to ASCII case.
  std::optional<std::string> GetAttribute(std::string_view name) const;
  std::string AttributeOr(std::string_view name, std::string_view fallback = {}) const;
  bool HasAttribute(std::string_view name) const;
  void SetAttribute(std::string_view name, std::string_view value) const;
  void RemoveAttribute(std::string_view name) const;
  std::vector<Attribute> Attributes() const;

  // The parser added the element where the markup wrote none (the body of
  // "<html><head></head></html>"): what the markup itself held, it did not.
  bool ImpliedByParser() const;

  // Text and markup (UTF-8).
  std::string Text() const;
  // The text the element shows, as a reader gets it: nothing of descendants
  // that are not displayed, the text of a frame's document, a line feed for
  // each <br> and between blocks, other runs of white space as one blank.
  std::string ShownText() const;
  void SetText(std::string_view text) const;
  std::string InnerHtml() const;
  std::string OuterHtml() const;
  // Replaces the content with the parsed markup; false for a detached element.
  bool SetInnerHtml(std::string_view html) const;

  // Structure. A child may come from this document (it moves) or be a new
  // element made by it; an element cannot be put inside itself.
  bool Append(const Element& child) const;
  bool Insert(const Element& child, std::size_t index) const;
  // Takes the element out of its document; its handles become detached.
  void Remove() const;

  // States (state::k*). Setting them is a change like any other: styles
  // follow at the next update.
  std::uint32_t State() const noexcept;
  void SetState(std::uint32_t add, std::uint32_t clear) const;
  // Neither the element nor an ancestor is disabled.
  bool IsEnabled() const;
  // Rendered: no display:none on it or an ancestor, visibility "visible".
  bool IsVisible() const;

  // Run-time style attributes; they win over every style sheet. An empty
  // value removes the attribute.
  std::optional<std::string> GetStyleAttribute(std::string_view name) const;
  void SetStyleAttribute(std::string_view name, std::string_view value) const;
  // The cascaded value of a style property from the kit's and the page's
  // style sheets, the style attribute and the run-time style.
  std::optional<std::string> ComputedStyle(std::string_view name) const;

  // Controls: the type follows the element's behaviors.
  ControlType GetControlType() const;
  Value GetValue() const;
  void SetValue(const Value& value) const;

  // Events: sent synchronously (the answer tells whether a handler handled it)
  // or posted to run from the document's queue.
  bool SendEvent(std::uint32_t code, const Element& source, std::uintptr_t reason = 0) const;
  void PostEvent(std::uint32_t code, const Element& source, std::uintptr_t reason = 0) const;
  // A named script method, asked of the element's handlers and then upwards.
  std::optional<Value> CallScriptMethod(std::string_view name, const std::vector<Value>& arguments) const;
  // The click method of the element's behavior: as if the user clicked it.
  bool Click() const;
  // Whether a click (Click) would be taken now; nothing is clicked.
  bool TakesClick() const;
  // The text-selection method of an edit box.
  bool SelectText(std::size_t start, std::size_t end) const;

  void AttachHandler(std::shared_ptr<EventHandler> handler) const;
  void DetachHandler(const EventHandler* handler) const;

  // An element timer on the kit's clock; zero stops it.
  void SetTimer(std::chrono::milliseconds period, std::uintptr_t id) const;

  // Selectors (see selector.h). Select looks under the element without
  // entering the documents of frames below it; from a frame element it looks
  // into that frame's document.
  bool Matches(std::string_view selector) const;
  std::vector<Element> Select(std::string_view selector) const;
  Element SelectFirst(std::string_view selector) const;
  // As Select, then inside the document of every frame below, recursively.
  Element SelectFirstIntoFrames(std::string_view selector) const;
  // The nearest ancestor (parent first) that matches, within `depth` levels.
  Element FindAncestor(std::string_view selector, std::size_t depth = SIZE_MAX) const;

  // The host's own data for this element (a child window, an accessible
  // object): kept by the kit, dropped when the element leaves its document.
  void SetNativeData(std::string_view key, std::any data) const;
  const std::any* NativeData(std::string_view key) const;
  void ClearNativeData(std::string_view key) const;

  // Scroll position of a scrollable element, in pixels.
  int ScrollX() const noexcept;
  int ScrollY() const noexcept;
  void SetScroll(int x, int y) const;

  detail::Node* Raw() const noexcept { return node_.get(); }
  const std::shared_ptr<detail::Node>& Shared() const noexcept { return node_; }

  friend bool operator==(const Element& a, const Element& b) noexcept { return a.node_ == b.node_; }

 private:
  detail::Node* Live() const noexcept;  // null when detached
  std::shared_ptr<detail::Node> node_;
};

}  // namespace platform::htmlkit
