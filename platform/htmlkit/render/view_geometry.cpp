/*
 * Converts between elements and points in view coordinates, and scrolls. Box goes outward from an
 * element, adding parent origins and taking off scroll offsets until it reaches the document's
 * root or a popup's root; ElementAt and HitMirror go the other way. Box and Place call each other
 * to climb out of nested frames, one frame per round. The scroll offsets live in the document's
 * nodes and are read at each call, so scrolling needs a repaint but no new layout. The element
 * measuring methods disturb the layout and mark it for redoing.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/mirror.h"
#include "platform/htmlkit/render/view.h"

#include <algorithm>

namespace platform::htmlkit {
namespace {

Rect ToRect(const litehtml::position& box) { return Rect{box.x, box.y, box.width, box.height}; }

// Starts from the content box, which is what an element's position holds, and adds one ring at a
// time. Content 100 wide at x 20 with padding 5 and border 1 gives 110 at 15, then 112 at 14.
litehtml::position Grow(litehtml::position box, const litehtml::element& element, BoxKind kind) {
  if (kind == BoxKind::kContent) return box;
  box += element.get_paddings();
  if (kind == BoxKind::kPadding) return box;
  box += element.get_borders();
  if (kind == BoxKind::kBorder) return box;
  box += element.get_margins();
  return box;
}

// The border box origin of a root laid out alone at (0, 0).
Point BorderOrigin(litehtml::element& root) {
  // The position is that of the content box, so padding and border are taken off to reach the
  // outer corner. Box and ElementAt both use this to line a root up with its layer's rectangle.
  const litehtml::position& pos = root.get_position();
  return Point{pos.x - root.padding_left() - root.border_left(), pos.y - root.padding_top() - root.border_top()};
}

// The union of an inline element's pieces on its lines, in the coordinates of
// its parent's content box (as its own position is).
std::optional<litehtml::position> InlineExtent(litehtml::element& element) {
  litehtml::position::vector pieces;
  element.get_inline_boxes(pieces);
  std::optional<litehtml::position> extent;
  for (const litehtml::position& piece : pieces) {
    // Empty pieces are left out, as they would stretch the union to a place where nothing is
    // drawn. If no piece is left, the result is nullopt.
    if (piece.width <= 0 && piece.height <= 0) continue;
    if (!extent) {
      extent = piece;
      continue;
    }
    // Right and bottom are worked out before x and y move, because they depend on them. Pieces at
    // (50, 0) sized 100 by 20 and at (0, 20) sized 30 by 20 give (0, 0) sized 150 by 40.
    const int right = std::max(extent->right(), piece.right());
    const int bottom = std::max(extent->bottom(), piece.bottom());
    extent->x = std::min(extent->x, piece.x);
    extent->y = std::min(extent->y, piece.y);
    extent->width = right - extent->x;
    extent->height = bottom - extent->y;
  }
  return extent;
}

const MirrorTag* AsMirrorTag(const litehtml::element* element) { return dynamic_cast<const MirrorTag*>(element); }

}  // namespace

std::optional<View::Placed> View::Place(const Document* document) {
  Mirror* mirror = MirrorFor(document);
  if (mirror == nullptr) return std::nullopt;
  if (document == &document_) {
    const Element root = document_.Root();
    return Placed{mirror, Point{-root.ScrollX(), -root.ScrollY()}};
  }
  // Box on the frame element calls Place for the parent document, and so on up to the top. A frame
  // whose content box is at (30, 200), with its root scrolled down by 50, gets the offset (30,
  // 150).
  const auto frame_box = Box(document->FrameElement(), BoxKind::kContent);
  if (!frame_box) return std::nullopt;
  const Element root = document->Root();
  return Placed{mirror, Point{frame_box->x - root.ScrollX(), frame_box->y - root.ScrollY()}};
}

std::optional<Rect> View::Box(const Element& element, BoxKind kind) {
  if (!element.IsAttached()) return std::nullopt;
  Layout();
  const auto placed = Place(element.GetDocument());
  if (!placed) return std::nullopt;
  litehtml::element* mirrored = placed->mirror->ElementOf(element.Raw());
  if (mirrored == nullptr) return std::nullopt;
  // The ancestors are checked too, since an element inside a hidden one may have a display value
  // of its own that says otherwise.
  for (auto at = mirrored->shared_from_this(); at; at = at->parent()) {
    if (at->get_display() == litehtml::display_none) return std::nullopt;
  }
  litehtml::position box = Grow(mirrored->get_position(), *mirrored, kind);
  if (mirrored->get_display() == litehtml::display_inline && box.width == 0 && box.height == 0) {
    // An inline element has no box of its own: its line pieces span it.
    box = InlineExtent(*mirrored).value_or(box);
  }
  // Up the copy: each parent's content box origin, less what it scrolled.
  for (litehtml::element* at = mirrored;;) {
    // A popup root is laid out apart from the page, so the climb ends here and the layer's
    // rectangle takes the place of the document offset. An element at y 40, in a layer at y 300
    // with origin 1 and scroll 20, lands at 319.
    for (const auto& popup : placed->mirror->Popups()) {
      if (popup.root.get() != at) continue;
      const Point origin = BorderOrigin(*popup.root);
      for (const PopupLayer& layer : popups_) {
        if (layer.owner == popup.owner) {
          box.x += layer.rect.x - origin.x;
          box.y += layer.rect.y - origin.y - layer.scroll;
          return ToRect(box);
        }
      }
      // The popup has no layer at the moment, as happens while LayoutPopups has not reached it
      // yet, so there is no place to report.
      return std::nullopt;
    }
    const auto parent = at->parent();
    if (!parent) break;
    const litehtml::position& origin = parent->get_position();
    box.x += origin.x;
    box.y += origin.y;
    // Only the parents' scroll counts: an element's own scroll moves its content, not its box.
    if (const MirrorTag* tag = AsMirrorTag(parent.get()); tag != nullptr && tag->Scrolls()) {
      box.x -= tag->Node()->scroll_x;
      box.y -= tag->Node()->scroll_y;
    }
    at = parent.get();
  }
  box.x += placed->offset.x;
  box.y += placed->offset.y;
  return ToRect(box);
}

int View::ElementMinWidth(const Element& element) {
  if (!element.IsAttached()) return 0;
  Layout();
  Mirror* mirror = MirrorFor(element.GetDocument());
  litehtml::element* mirrored = mirror != nullptr ? mirror->ElementOf(element.Raw()) : nullptr;
  if (mirrored == nullptr) return 0;
  // Lays out this element alone, at width 1, inside the shared tree. That spoils the page's
  // layout, so both the mirror's record and laid_out_ are dropped and the next Layout starts
  // again. The two methods below do the same with other widths.
  const int width = mirrored->render(0, 0, 1);
  mirror->ForgetLayout();
  laid_out_ = false;
  return width;
}

int View::ElementMaxWidth(const Element& element) {
  if (!element.IsAttached()) return 0;
  Layout();
  Mirror* mirror = MirrorFor(element.GetDocument());
  litehtml::element* mirrored = mirror != nullptr ? mirror->ElementOf(element.Raw()) : nullptr;
  if (mirrored == nullptr) return 0;
  const int width = mirrored->render(0, 0, kUnbounded);
  mirror->ForgetLayout();
  laid_out_ = false;
  return width;
}

int View::ElementHeightForWidth(const Element& element, int width) {
  if (!element.IsAttached()) return 0;
  Layout();
  Mirror* mirror = MirrorFor(element.GetDocument());
  litehtml::element* mirrored = mirror != nullptr ? mirror->ElementOf(element.Raw()) : nullptr;
  if (mirrored == nullptr) return 0;
  mirrored->render(0, 0, std::max(width, 1));
  mirror->ForgetLayout();
  laid_out_ = false;
  return mirrored->height();
}

Element View::HitMirror(Mirror& mirror, Point point) {
  const auto placed = Place(&mirror.GetDocument());
  if (!placed) return {};
  // The point arrives in view coordinates and is turned into the document's own; the view
  // coordinates are passed along as the client position.
  const int x = point.x - placed->offset.x;
  const int y = point.y - placed->offset.y;
  const auto hit = mirror.Html().root()->get_element_by_point(x, y, point.x, point.y);
  Element element = mirror.ElementFor(hit.get());
  if (!element) element = mirror.GetDocument().Root();
  if (Document* frame = element.FrameDocument()) {
    // Only the content box leads into the frame, so a hit on its border or padding yields the
    // frame element itself. The inner call takes the same view point and does its own conversion.
    const auto content = Box(element, BoxKind::kContent);
    if (content && content->Contains(point)) {
      if (Mirror* inner = MirrorFor(frame)) return HitMirror(*inner, point);
    }
  }
  return element;
}

Element View::ElementAt(Point point) {
  Layout();
  // Goes backwards because PaintWithPopups draws later layers over earlier ones, so the last one
  // containing the point is on top.
  for (std::size_t index = popups_.size(); index > 0; --index) {
    const PopupLayer& layer = popups_[index - 1];
    if (!layer.rect.Contains(point)) continue;
    Mirror* mirror = MirrorFor(layer.owner.GetDocument());
    if (mirror == nullptr) continue;
    for (const auto& popup : mirror->Popups()) {
      if (popup.owner != layer.owner) continue;
      const Point origin = BorderOrigin(*popup.root);
      // The reverse of the shift in Box: from the layer's rectangle back to the root's
      // coordinates, with the scroll added again.
      const int x = point.x - layer.rect.x + origin.x;
      const int y = point.y - layer.rect.y + origin.y + layer.scroll;
      const auto hit = popup.root->get_element_by_point(x, y, x, y);
      // Inside the rectangle but over no child, the popup's root stands in, so the page behind is
      // never hit.
      const Element element = mirror->ElementFor(hit ? hit.get() : popup.root.get());
      return element ? element : layer.owner;
    }
  }
  return HitMirror(TopMirror(), point);
}

bool View::ScrollBy(const Element& from, int dx, int dy) {
  Layout();
  for (Element at = from; at; at = at.Parent()) {
    Mirror* mirror = MirrorFor(at.GetDocument());
    const MirrorTag* tag = mirror != nullptr ? AsMirrorTag(mirror->ElementOf(at.Raw())) : nullptr;
    if (tag == nullptr || !tag->Scrolls()) continue;
    const litehtml::size extent = tag->ContentExtent();
    const litehtml::position box = const_cast<MirrorTag*>(tag)->get_position();
    detail::Node& node = *at.Raw();
    const int x = std::clamp(node.scroll_x + dx, 0, std::max(0, extent.width - box.width));
    const int y = std::clamp(node.scroll_y + dy, 0, std::max(0, extent.height - box.height));
    // A container already at its end passes the scroll on to the next one outside it. With content
    // 500 in a box of 200 the limit is 300, so 280 plus 40 stops at 300 and the rest is dropped.
    if (x == node.scroll_x && y == node.scroll_y) continue;
    node.scroll_x = x;
    node.scroll_y = y;
    document_.RequestRepaint();
    return true;
  }
  // Reached when no ancestor could move, or when `from` is empty: the top document scrolls itself.
  detail::Node& root = *document_.RootNode();
  const Rect content = ContentSize();
  const int x = std::clamp(root.scroll_x + dx, 0, std::max(0, content.width - width_));
  const int y = std::clamp(root.scroll_y + dy, 0, std::max(0, content.height - height_));
  if (x == root.scroll_x && y == root.scroll_y) return false;
  root.scroll_x = x;
  root.scroll_y = y;
  document_.RequestRepaint();
  return true;
}

void View::ScrollIntoView(const Element& element) {
  const auto box = Box(element, BoxKind::kBorder);
  if (!box) return;
  int dy = 0;
  // In a view of 600, a box from 700 to 750 gives 150. The next line lets the top win for a box
  // taller than the view: from 100 to 800, 200 would push the top out, so 100 is used.
  if (box->Bottom() > height_) dy = box->Bottom() - height_;
  if (box->y - dy < 0) dy = box->y;
  // Starts at the parent, so that the element's own content is not scrolled instead.
  if (dy != 0) ScrollBy(element.Parent(), 0, dy);
}

}  // namespace platform::htmlkit
