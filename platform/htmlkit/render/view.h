#pragma once

#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/render/fonts.h"
#include "platform/htmlkit/render/geometry.h"
#include "platform/htmlkit/render/mirror_tags.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct _cairo;

namespace platform::htmlkit {

class Document;
class Mirror;

enum class BoxKind { kContent, kPadding, kBorder, kMargin };

// A popup or an open drop-down list, laid out on its own; its rectangle is in
// view coordinates and may reach outside the view, never outside the popup
// area. Content taller than the rectangle scrolls inside it.
struct PopupLayer {
  Element owner;  // the popup element, or the drop-down whose list it is
  Element anchor;
  Rect rect;  // border box
  bool list = false;
  int scroll = 0;          // how far the content is scrolled up
  int content_height = 0;  // the whole content's height
};

struct RenderOptions {
  int font_smoothing = 0;  // 0 default, 1 none, 2 grey, 3 sub-pixel
  bool smooth_scroll = false;
};

// A window's document laid out, painted and driven by pointer and keys,
// without any windowing system: the GTK widget and the tests feed it.
// One thread at a time (the document's); the document outlives the view.
class View final : public RenderHooks {
 public:
  explicit View(Document& document);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Document& GetDocument() const noexcept { return document_; }
  void SetOptions(const RenderOptions& options);
  const RenderOptions& Options() const noexcept { return options_; }

  // ---- size and layout (view.cpp) ----
  void SetViewport(int width, int height);
  int ViewportWidth() const noexcept { return width_; }
  int ViewportHeight() const noexcept { return height_; }
  // Brings styles and layout up to date; true when anything changed.
  bool Layout();
  // The laid-out document at the current width (what scrolls).
  Rect ContentSize();
  // The document's narrowest and widest layouts and its height at a width.
  int MinWidth();
  int MaxWidth();
  int HeightForWidth(int width);
  std::vector<PopupLayer> PopupLayers();
  // The part of the screen popups must stay in (the work area), in view
  // coordinates: a popup goes below its anchor when it fits there, else on
  // the side with more room, and scrolls what does not fit. None: popups
  // take their whole height below their anchor.
  void SetPopupArea(std::optional<Rect> area);
  // Scrolls a popup layer's content by pixels; false when it could not move.
  bool ScrollPopup(std::size_t index, int dy);

  // ---- geometry (view_geometry.cpp) ----
  // An element's box in view coordinates; nullopt when it is not displayed.
  std::optional<Rect> Box(const Element& element, BoxKind kind = BoxKind::kBorder);
  int ElementMinWidth(const Element& element);
  int ElementMaxWidth(const Element& element);
  int ElementHeightForWidth(const Element& element, int width);
  // The element under a point, popups and frame documents included.
  Element ElementAt(Point point);
  // Scrolls the nearest scrollable element (or the view) by pixels; false
  // when nothing could move.
  bool ScrollBy(const Element& from, int dx, int dy);
  void ScrollIntoView(const Element& element);

  // ---- painting (view_paint.cpp) ----
  void Paint(_cairo* cairo, const Rect& area);
  // A popup layer with its border box at (0, 0).
  void PaintPopup(_cairo* cairo, std::size_t index);
  // The view and its popups on one surface (popups clipped to it).
  void PaintWithPopups(_cairo* cairo);

  // ---- input (view_input.cpp) ----
  bool MouseMove(Point point, std::uint32_t key_state);
  bool MouseDown(Point point, std::uint32_t buttons, std::uint32_t key_state, bool double_click = false);
  bool MouseUp(Point point, std::uint32_t buttons, std::uint32_t key_state);
  bool MouseWheel(Point point, int steps, std::uint32_t key_state);
  void MouseLeave();
  // key::kDown, kUp or kChar; Tab moves the focus and Escape closes popups
  // when no handler took the key.
  bool Key(std::uint32_t code, std::uint32_t key_code, std::uint32_t key_state);
  Element Hovered() const;
  std::string Cursor();
  // Runs posted events and due timers; true when anything ran.
  bool RunPending();

  // ---- RenderHooks ----
  void PaintControl(_cairo* cairo, const detail::Node& node, ControlType type,
                    const litehtml::position& border_box) override;
  void PaintFrame(_cairo* cairo, const detail::Node& frame, const litehtml::position& content_box) override;
  litehtml::size FrameContentSize(const detail::Node& frame, int width) override;

 private:
  struct Placed {
    Mirror* mirror = nullptr;
    Point offset;  // of the mirror's document origin in view coordinates
  };

  Mirror& TopMirror();
  Mirror* MirrorFor(const Document* document);
  // The mirror an element is drawn by and where its document's origin lies.
  std::optional<Placed> Place(const Document* document);
  void LayoutPopups();
  // An open list shows its chosen option: when it opens and when the choice changes.
  void ShowChosenOptions();
  // The ring around the focused element, over the page.
  void PaintFocus(_cairo* cairo);
  Element HitMirror(Mirror& mirror, Point point);
  void UpdateHover(const Element& target);
  void RequestWantedImages(Mirror& mirror);
  void ClampScroll();

  Document& document_;
  RenderOptions options_;
  FontCache fonts_;
  std::unique_ptr<Mirror> top_;
  std::map<const Document*, std::unique_ptr<Mirror>> frames_;
  int width_ = 0;
  int height_ = 0;
  bool laid_out_ = false;
  int laid_out_width_ = -1;
  std::uint64_t laid_out_version_ = ~std::uint64_t{0};
  std::vector<PopupLayer> popups_;
  // What each popup layer keeps between layouts, in the order of popups_.
  struct PopupState {
    Element owner;
    int scroll = 0;
    Element shown;  // a list's option last brought into view
  };
  std::vector<PopupState> popup_states_;
  std::optional<Rect> popup_area_;
  bool popups_stale_ = false;
  std::vector<Element> hover_chain_;
  Element pressed_;
  std::set<std::string> requested_images_;
  const void* requested_for_root_ = nullptr;
};

}  // namespace platform::htmlkit
