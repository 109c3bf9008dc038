/*
 * Draws the page, its frames and its popups with cairo, bringing the layout up to date first.
 * Paint goes from back to front: white ground, page, draw handlers, focus ring. PaintFrame is
 * called back while a mirror draws and paints the frame's own mirror in its place. Popups are not
 * part of Paint; PaintPopup draws one at (0, 0), for a window of its own or for PaintWithPopups,
 * which moves the origin to the layer's place.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/events.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/control_paint.h"
#include "platform/htmlkit/render/mirror.h"
#include "platform/htmlkit/render/view.h"

#include <cairo.h>

#include <algorithm>

namespace platform::htmlkit {

void View::PaintControl(cairo_t* cairo, const detail::Node& node, ControlType type,
                        const litehtml::position& border_box) {
  PaintControlMarks(cairo, node, type, border_box);
}

void View::PaintFrame(cairo_t* cairo, const detail::Node& frame, const litehtml::position& content_box) {
  Mirror* mirror = MirrorFor(frame.frame.get());
  if (mirror == nullptr) return;
  const Element root = mirror->GetDocument().Root();
  const litehtml::position clip(0, 0, content_box.width, content_box.height);
  cairo_save(cairo);
  // The origin moves to the frame's content box, so the clip starts at 0 and the frame's scroll
  // alone gives the drawing offset. Restoring puts the outer page's origin back.
  cairo_translate(cairo, content_box.x, content_box.y);
  mirror->Html().draw(reinterpret_cast<litehtml::uint_ptr>(cairo), -root.ScrollX(), -root.ScrollY(), &clip);
  cairo_restore(cairo);
}

void View::Paint(cairo_t* cairo, const Rect& area) {
  Layout();
  cairo_save(cairo);
  cairo_rectangle(cairo, area.x, area.y, area.width, area.height);
  cairo_clip(cairo);
  // Areas the page leaves without a background show white rather than what the surface held
  // before.
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_paint(cairo);
  const Element root = document_.Root();
  const litehtml::position clip(area.x, area.y, area.width, area.height);
  TopMirror().Html().draw(reinterpret_cast<litehtml::uint_ptr>(cairo), -root.ScrollX(), -root.ScrollY(), &clip);

  // Handlers that draw over their element (the access-key badges) come last.
  std::vector<detail::Node*> stack{document_.RootNode()};
  while (!stack.empty()) {
    detail::Node* node = stack.back();
    stack.pop_back();
    // Walks the whole node tree, but only nodes with a handler subscribed to drawing cost a Box
    // call. Later siblings come off the stack first, so their handlers run first.
    const bool draws = std::any_of(node->handlers.begin(), node->handlers.end(), [](const auto& attached) {
      return (attached.handler->Subscription() & group::kDraw) != 0;
    });
    if (draws) {
      const Element element(node->shared_from_this());
      if (const auto box = Box(element, BoxKind::kBorder)) {
        DrawEvent event{cairo, box->x, box->y, box->width, box->height};
        // The save and restore around each handler keep its colours, clip or transform from
        // reaching the next one.
        cairo_save(cairo);
        document_.DispatchDraw(element, event);
        cairo_restore(cairo);
      }
    }
    // A frame's document is not entered, and the check below keeps out nodes that belong to
    // another document.
    if (node->frame) continue;
    for (const auto& child : node->children) {
      if (child->IsElement() && child->document == &document_) stack.push_back(child.get());
    }
  }
  PaintFocus(cairo);
  cairo_restore(cairo);
}

void View::PaintFocus(cairo_t* cairo) {
  const Element focus = document_.FocusElement();
  if (!focus || !focus.IsVisible() || ShowsFocusByItsBorder(focus.GetControlType())) return;
  // An element of an open popup is drawn in the popup's own window.
  for (Element at = focus; at; at = at.Parent()) {
    // Without this the ring would also appear on the page, at the place where the popup lies over
    // it.
    if ((at.State() & state::kPopup) != 0) return;
  }
  if (const auto box = Box(focus, BoxKind::kBorder)) PaintFocusRing(cairo, *box);
}

void View::PaintPopup(cairo_t* cairo, std::size_t index) {
  Layout();
  if (index >= popups_.size()) return;
  const PopupLayer& layer = popups_[index];
  Mirror* mirror = MirrorFor(layer.owner.GetDocument());
  if (mirror == nullptr) return;
  for (const auto& popup : mirror->Popups()) {
    if (popup.owner != layer.owner) continue;
    litehtml::element& root = *popup.root;
    // The root's border corner, which the drawing offset brings to (0, 0). With y at 1 and a
    // scroll of 20 the content is drawn at -21, and the clip hides what rises above the top.
    const int x = root.get_position().x - root.padding_left() - root.border_left();
    const int y = root.get_position().y - root.padding_top() - root.border_top();
    const litehtml::position clip(0, 0, layer.rect.width, layer.rect.height);
    const auto hdc = reinterpret_cast<litehtml::uint_ptr>(cairo);
    cairo_save(cairo);
    cairo_rectangle(cairo, 0, 0, layer.rect.width, layer.rect.height);
    cairo_clip(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_paint(cairo);
    root.draw(hdc, -x, -y - layer.scroll, &clip);
    // The call before draws the root's own background and borders; this one draws its descendants,
    // positioned ones included.
    root.draw_stacking_context(hdc, -x, -y - layer.scroll, &clip, true);
    cairo_restore(cairo);
    return;
  }
}

void View::PaintWithPopups(cairo_t* cairo) {
  Paint(cairo, Rect{0, 0, width_, height_});
  const auto layers = PopupLayers();
  // Layer order puts later popups on top, the same order ElementAt assumes when it searches from
  // the end.
  for (std::size_t index = 0; index < layers.size(); ++index) {
    cairo_save(cairo);
    cairo_translate(cairo, layers[index].rect.x, layers[index].rect.y);
    PaintPopup(cairo, index);
    cairo_restore(cairo);
  }
}

}  // namespace platform::htmlkit
