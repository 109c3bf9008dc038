#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/events.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/mirror.h"
#include "platform/htmlkit/render/view.h"

#include <cairo.h>

#include <algorithm>
#include <numbers>

namespace platform::htmlkit {
namespace {

constexpr int kBoxSide = 13;

void Color(cairo_t* cairo, double r, double g, double b) { cairo_set_source_rgb(cairo, r, g, b); }

// The square of a check box or the circle of a radio: the whole box of a
// bare input, else at the left of the content, centred on its first line.
litehtml::position MarkBox(const detail::Node& node, const litehtml::position& border_box) {
  if (node.tag == "input") return border_box;
  const int side = std::min(kBoxSide, border_box.height);
  return litehtml::position(border_box.x + 2, border_box.y + (border_box.height - side) / 2, side, side);
}

// Fills the current path white, outlines it and leaves the mark colour set.
void FrameMark(cairo_t* cairo, bool enabled) {
  Color(cairo, 1, 1, 1);
  cairo_fill_preserve(cairo);
  enabled ? Color(cairo, 0.33, 0.33, 0.33) : Color(cairo, 0.7, 0.7, 0.7);
  cairo_set_line_width(cairo, 1);
  cairo_stroke(cairo);
  enabled ? Color(cairo, 0.1, 0.35, 0.75) : Color(cairo, 0.6, 0.6, 0.6);
}

void PaintCheckBox(cairo_t* cairo, const litehtml::position& box, bool checked, bool enabled) {
  cairo_rectangle(cairo, box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1);
  FrameMark(cairo, enabled);
  if (!checked) return;
  cairo_set_line_width(cairo, 2);
  cairo_move_to(cairo, box.x + box.width * 0.2, box.y + box.height * 0.5);
  cairo_line_to(cairo, box.x + box.width * 0.42, box.y + box.height * 0.75);
  cairo_line_to(cairo, box.x + box.width * 0.8, box.y + box.height * 0.25);
  cairo_stroke(cairo);
}

void PaintRadio(cairo_t* cairo, const litehtml::position& box, bool checked, bool enabled) {
  const double cx = box.x + box.width / 2.0;
  const double cy = box.y + box.height / 2.0;
  const double r = std::min(box.width, box.height) / 2.0 - 0.5;
  cairo_arc(cairo, cx, cy, r, 0, 2 * std::numbers::pi);
  FrameMark(cairo, enabled);
  if (!checked) return;
  cairo_arc(cairo, cx, cy, r / 2, 0, 2 * std::numbers::pi);
  cairo_fill(cairo);
}

void PaintArrow(cairo_t* cairo, const litehtml::position& box) {
  const double x = box.right() - 12;
  const double y = box.y + box.height / 2.0 - 2;
  Color(cairo, 0.3, 0.3, 0.3);
  cairo_move_to(cairo, x, y);
  cairo_line_to(cairo, x + 8, y);
  cairo_line_to(cairo, x + 4, y + 5);
  cairo_close_path(cairo);
  cairo_fill(cairo);
}

void PaintProgress(cairo_t* cairo, const detail::Node& node, const litehtml::position& box) {
  const Element element(const_cast<detail::Node&>(node).shared_from_this());
  const double value = static_cast<double>(element.GetValue().ToInteger());
  double maximum = static_cast<double>(Value(element.AttributeOr("max", "100")).ToInteger());
  if (maximum <= 0) maximum = 100;
  const double fraction = std::clamp(value / maximum, 0.0, 1.0);
  const litehtml::position inner(box.x + 1, box.y + 1, box.width - 2, box.height - 2);
  if (inner.width <= 0 || inner.height <= 0) return;
  Color(cairo, 0.2, 0.55, 0.25);
  cairo_rectangle(cairo, inner.x, inner.y, inner.width * fraction, inner.height);
  cairo_fill(cairo);
}

}  // namespace

void View::PaintControl(cairo_t* cairo, const detail::Node& node, ControlType type,
                        const litehtml::position& border_box) {
  const Element element(const_cast<detail::Node&>(node).shared_from_this());
  const bool enabled = element.IsEnabled();
  switch (type) {
    case ControlType::kCheckBox:
      PaintCheckBox(cairo, MarkBox(node, border_box), (node.state & state::kChecked) != 0, enabled);
      break;
    case ControlType::kRadio:
      PaintRadio(cairo, MarkBox(node, border_box), (node.state & state::kChecked) != 0, enabled);
      break;
    case ControlType::kDropDownSelect: PaintArrow(cairo, border_box); break;
    case ControlType::kProgress: PaintProgress(cairo, node, border_box); break;
    default: break;
  }
}

void View::PaintFrame(cairo_t* cairo, const detail::Node& frame, const litehtml::position& content_box) {
  Mirror* mirror = MirrorFor(frame.frame.get());
  if (mirror == nullptr) return;
  const Element root = mirror->GetDocument().Root();
  const litehtml::position clip(0, 0, content_box.width, content_box.height);
  cairo_save(cairo);
  cairo_translate(cairo, content_box.x, content_box.y);
  mirror->Html().draw(reinterpret_cast<litehtml::uint_ptr>(cairo), -root.ScrollX(), -root.ScrollY(), &clip);
  cairo_restore(cairo);
}

void View::Paint(cairo_t* cairo, const Rect& area) {
  Layout();
  cairo_save(cairo);
  cairo_rectangle(cairo, area.x, area.y, area.width, area.height);
  cairo_clip(cairo);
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
    const bool draws = std::any_of(node->handlers.begin(), node->handlers.end(), [](const auto& attached) {
      return (attached.handler->Subscription() & group::kDraw) != 0;
    });
    if (draws) {
      const Element element(node->shared_from_this());
      if (const auto box = Box(element, BoxKind::kBorder)) {
        DrawEvent event{cairo, box->x, box->y, box->width, box->height};
        cairo_save(cairo);
        document_.DispatchDraw(element, event);
        cairo_restore(cairo);
      }
    }
    if (node->frame) continue;
    for (const auto& child : node->children) {
      if (child->IsElement() && child->document == &document_) stack.push_back(child.get());
    }
  }
  cairo_restore(cairo);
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
    const int x = root.get_position().x - root.padding_left() - root.border_left();
    const int y = root.get_position().y - root.padding_top() - root.border_top();
    const litehtml::position clip(0, 0, layer.rect.width, layer.rect.height);
    const auto hdc = reinterpret_cast<litehtml::uint_ptr>(cairo);
    cairo_save(cairo);
    cairo_rectangle(cairo, 0, 0, layer.rect.width, layer.rect.height);
    cairo_clip(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_paint(cairo);
    root.draw(hdc, -x, -y, &clip);
    root.draw_stacking_context(hdc, -x, -y, &clip, true);
    cairo_restore(cairo);
    return;
  }
}

void View::PaintWithPopups(cairo_t* cairo) {
  Paint(cairo, Rect{0, 0, width_, height_});
  const auto layers = PopupLayers();
  for (std::size_t index = 0; index < layers.size(); ++index) {
    cairo_save(cairo);
    cairo_translate(cairo, layers[index].rect.x, layers[index].rect.y);
    PaintPopup(cairo, index);
    cairo_restore(cairo);
  }
}

}  // namespace platform::htmlkit
