#pragma once

#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/render/cairo_container.h"
#include "platform/htmlkit/render/images.h"
#include "platform/htmlkit/render/mirror_tags.h"

#include <litehtml/context.h>
#include <litehtml/document.h>
#include <litehtml/stylesheet.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::htmlkit {

// A width no page reaches: its natural width is laid out at it.
inline constexpr int kUnbounded = 100000;

class Document;
class FontCache;

namespace detail {
struct Node;
}

// A litehtml copy of one DOM document, made anew whenever the document changed:
// the kit's master style sheet, the elements' presentational attributes and
// the page's style sheets are matched again each time (litehtml's own refresh
// does not re-match rules after an attribute or state change). States appear
// as pseudo-classes, run-time styles join the style attribute, popups and open
// drop-down lists are taken out of the flow to be laid out on their own.
class Mirror {
 public:
  struct Popup {
    litehtml::element::ptr root;
    Element owner;   // the popup element, or the drop-down whose list it is
    Element anchor;  // what it is placed at
    int placement = kPopupBelowAnchor;
    bool list = false;  // a drop-down's option list
  };

  Mirror(Document& document, FontCache& fonts, RenderHooks& hooks);
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  Document& GetDocument() const noexcept { return document_; }
  // Rebuilds the copy when the document changed since, or when the tables
  // its frame element sits in did (a frame's tables count on top of those
  // of the document from the network around it); true when it rebuilt.
  bool Sync(std::size_t outer_tables = 0);
  litehtml::document& Html() const noexcept { return *html_; }
  CairoContainer& Container() noexcept { return container_; }
  const std::vector<Popup>& Popups() const noexcept { return popups_; }

  // The copy of an element (null when it has none: not displayed, or a
  // frame's document element).
  litehtml::element* ElementOf(const detail::Node* node) const;
  // The DOM element of a litehtml element or of its nearest mapped ancestor.
  Element ElementFor(const litehtml::element* element) const;

  // Pictures the copy needed that the document has not loaded yet.
  std::vector<std::string> TakeWantedImages();

  // ---- as a frame's document (mirror_budget.cpp) ----
  // The tables a frame element of this copy sits in, outer tables included.
  std::size_t TablesAround(const detail::Node* frame) const;
  // Lays the copy out `width` wide (as wide as it wants when negative) and
  // answers its size. An unchanged copy is not laid out again for the width
  // it last was: the host page lays its frames out on each of its changes.
  litehtml::size LayOutFrame(int width, int viewport_height);
  // Something else laid the copy out: the next LayOutFrame does it again.
  void ForgetLayout();

 private:
  struct LaidOut {
    int width = 0;
    int viewport_height = 0;
    litehtml::size size;
  };
  void Build();
  void BuildChildren(const detail::Node& node, litehtml::element& parent, bool disabled);
  // `list_index`: the number of a list item among its siblings.
  void BuildNode(const detail::Node& node, litehtml::element& parent, bool disabled,
                 std::optional<int> list_index = std::nullopt);
  void BuildText(std::string_view text, litehtml::element& parent);
  void BuildControlContent(const detail::Node& node, ControlType type, litehtml::element& parent, bool disabled);
  litehtml::element::ptr MakeElement(const std::string& tag, const litehtml::string_map& attributes,
                                     const std::shared_ptr<detail::Node>& node, ControlType control);
  void Style();
  // What passes the document's budget is left out (mirror_budget.cpp).
  void CapTables();
  void CapSelectors(litehtml::css& sheet);
  void TakeOutPopups();
  std::shared_ptr<litehtml::element> Create(const char* tag, const litehtml::string_map& attributes,
                                            const std::shared_ptr<litehtml::document>& document);

  Document& document_;
  RenderHooks& hooks_;
  // The document's decoded pictures, within its budget; a new load of the
  // document decodes (and pays for) them again.
  ImageCache images_;
  CairoContainer container_;
  litehtml::context empty_context_;
  std::shared_ptr<litehtml::document> html_;
  std::uint64_t built_version_ = ~std::uint64_t{0};
  std::weak_ptr<detail::Node> built_root_;
  std::size_t outer_tables_ = 0;
  std::size_t words_left_ = 0;
  std::unordered_map<const detail::Node*, std::size_t> frame_tables_;
  std::optional<LaidOut> natural_layout_;  // for a width < 0
  std::optional<LaidOut> current_layout_;

  litehtml::css master_css_;
  bool master_parsed_ = false;
  litehtml::css page_css_;
  std::string page_css_key_;

  // Set while the mirror makes one element, for the container's hook.
  std::shared_ptr<detail::Node> making_;
  ControlType making_control_ = ControlType::kNone;

  std::unordered_map<const detail::Node*, litehtml::element*> element_of_;
  std::unordered_map<const litehtml::element*, std::weak_ptr<detail::Node>> node_of_;
  std::vector<Popup> popups_;
  std::vector<std::pair<litehtml::element::ptr, std::shared_ptr<detail::Node>>> open_lists_;
  std::set<std::string> wanted_images_;
};

}  // namespace platform::htmlkit
