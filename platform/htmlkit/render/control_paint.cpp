#include "platform/htmlkit/render/control_paint.h"

#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/cairo_container.h"

#include <cairo.h>

#include <algorithm>
#include <numbers>

namespace platform::htmlkit {
namespace {

constexpr int kMarkSide = 14;
constexpr std::uint32_t kSelected = 0x3584E4;  // Adwaita's selection blue
constexpr std::uint32_t kSelectedHover = 0x478FE6;
constexpr std::uint32_t kHoverFace = 0xF2F2F2;
constexpr std::uint32_t kOutline = 0xBFB8B1;
constexpr std::uint32_t kDisabledOutline = 0xD5D0CC;
constexpr std::uint32_t kLabel = 0x2E3436;
// The focus ring outside a control's border: a white line, then a dark blue one.
constexpr std::uint32_t kRingLight = 0xFFFFFF;
constexpr std::uint32_t kRingDark = 0x1A5FB4;
constexpr int kRingLightWidth = 1;
constexpr int kRingDarkWidth = 2;
constexpr int kRingCorner = 3;

void Color(cairo_t* cairo, std::uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cairo, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

// A new path of a rounded rectangle whose 1-pixel outline stays inside `box`.
void OutlinePath(cairo_t* cairo, const litehtml::position& box, int corner) {
  litehtml::border_radiuses radius;
  radius.top_left_x = radius.top_right_x = radius.bottom_left_x = radius.bottom_right_x = corner;
  cairo_new_path(cairo);
  cairo_save(cairo);
  cairo_translate(cairo, 0.5, 0.5);  // a line on the pixels, not between them
  RoundedRectangle(cairo, litehtml::position(box.x, box.y, box.width - 1, box.height - 1), radius);
  cairo_restore(cairo);
}

// The square of a check box or the circle of a radio: the whole box of a
// bare input, else at the left of the content, centred on its first line.
litehtml::position MarkBox(const detail::Node& node, const litehtml::position& border_box) {
  if (node.tag == "input") return border_box;
  const int side = std::min(kMarkSide, border_box.height);
  return litehtml::position(border_box.x + 2, border_box.y + (border_box.height - side) / 2, side, side);
}

struct MarkState {
  bool checked = false;
  bool enabled = true;
  bool hovered = false;
};

// Fills and outlines the path of the mark's shape: white with a grey
// outline, or blue when checked, lighter under the pointer. Each shape
// starts a path of its own: a point left over from text drawn before would
// join it with a stray line.
void PaintMarkShape(cairo_t* cairo, const MarkState& mark) {
  const bool checked = mark.checked;
  const bool enabled = mark.enabled;
  const bool hovered = mark.hovered && enabled;
  const double alpha = enabled ? 1.0 : 0.5;
  const std::uint32_t blue = hovered ? kSelectedHover : kSelected;
  Color(cairo, checked ? blue : (hovered ? kHoverFace : 0xFFFFFF), checked ? alpha : 1.0);
  cairo_fill_preserve(cairo);
  Color(cairo, checked ? blue : (enabled ? kOutline : kDisabledOutline), checked ? alpha : 1.0);
  cairo_set_line_width(cairo, 1);
  cairo_stroke(cairo);
  Color(cairo, 0xFFFFFF, enabled ? 1.0 : 0.7);
}

void PaintCheckBox(cairo_t* cairo, const litehtml::position& box, const MarkState& mark) {
  OutlinePath(cairo, box, 3);
  PaintMarkShape(cairo, mark);
  if (!mark.checked) return;
  cairo_set_line_width(cairo, 2);
  cairo_move_to(cairo, box.x + box.width * 0.22, box.y + box.height * 0.5);
  cairo_line_to(cairo, box.x + box.width * 0.42, box.y + box.height * 0.72);
  cairo_line_to(cairo, box.x + box.width * 0.78, box.y + box.height * 0.28);
  cairo_stroke(cairo);
}

void PaintRadio(cairo_t* cairo, const litehtml::position& box, const MarkState& mark) {
  const double cx = box.x + box.width / 2.0;
  const double cy = box.y + box.height / 2.0;
  const double r = std::min(box.width, box.height) / 2.0 - 0.5;
  cairo_new_path(cairo);
  cairo_arc(cairo, cx, cy, r, 0, 2 * std::numbers::pi);
  PaintMarkShape(cairo, mark);
  if (!mark.checked) return;
  cairo_new_path(cairo);
  cairo_arc(cairo, cx, cy, std::max(1.5, r / 2.5), 0, 2 * std::numbers::pi);
  cairo_fill(cairo);
}

void PaintArrow(cairo_t* cairo, const litehtml::position& box, bool enabled) {
  const double x = box.right() - 16;
  const double y = box.y + box.height / 2.0 - 2;
  Color(cairo, enabled ? kLabel : 0x929595);
  cairo_new_path(cairo);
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
  if (inner.width <= 0 || inner.height <= 0 || fraction <= 0) return;
  litehtml::border_radiuses radius;
  radius.top_left_x = radius.top_right_x = radius.bottom_left_x = radius.bottom_right_x = 2;
  cairo_new_path(cairo);
  RoundedRectangle(cairo, litehtml::position(inner.x, inner.y, static_cast<int>(inner.width * fraction), inner.height),
                   radius);
  Color(cairo, kSelected);
  cairo_fill(cairo);
}

// An edit box shows the focus by a second blue line inside its border.
void PaintEditFocus(cairo_t* cairo, const litehtml::position& box) {
  OutlinePath(cairo, litehtml::position(box.x + 1, box.y + 1, box.width - 2, box.height - 2), 4);
  cairo_set_line_width(cairo, 1);
  Color(cairo, kSelected);
  cairo_stroke(cairo);
}

}  // namespace

void PaintControlMarks(cairo_t* cairo, const detail::Node& node, ControlType type,
                       const litehtml::position& border_box) {
  const Element element(const_cast<detail::Node&>(node).shared_from_this());
  const bool enabled = element.IsEnabled();
  const MarkState mark{(node.state & state::kChecked) != 0, enabled, (node.state & state::kHover) != 0};
  switch (type) {
    case ControlType::kCheckBox: PaintCheckBox(cairo, MarkBox(node, border_box), mark); break;
    case ControlType::kRadio: PaintRadio(cairo, MarkBox(node, border_box), mark); break;
    case ControlType::kDropDownSelect: PaintArrow(cairo, border_box, enabled); break;
    case ControlType::kProgress: PaintProgress(cairo, node, border_box); break;
    default: break;
  }
  if ((node.state & state::kFocus) != 0 && ShowsFocusByItsBorder(type)) PaintEditFocus(cairo, border_box);
}

bool ShowsFocusByItsBorder(ControlType type) {
  return type == ControlType::kEdit || type == ControlType::kPassword || type == ControlType::kTextArea ||
         type == ControlType::kNumeric;
}

void PaintFocusRing(cairo_t* cairo, const Rect& border_box) {
  if (border_box.Empty()) return;
  cairo_save(cairo);
  cairo_set_dash(cairo, nullptr, 0, 0);
  // A light line against the control, a dark one beyond it: one of the two
  // stands out on any face and any ground (a blue button, a dark caption).
  const auto ring = [&](int gap, int width, std::uint32_t rgb) {
    const double outset = gap + width / 2.0;  // the stroke covers [gap, gap + width) outside the border
    const double x = border_box.x - outset;
    const double y = border_box.y - outset;
    const double w = border_box.width + 2 * outset;
    const double h = border_box.height + 2 * outset;
    const double r = kRingCorner + outset;
    constexpr double pi = std::numbers::pi;
    cairo_new_path(cairo);
    cairo_arc(cairo, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cairo, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cairo, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cairo, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cairo);
    cairo_set_line_width(cairo, width);
    Color(cairo, rgb);
    cairo_stroke(cairo);
  };
  ring(0, kRingLightWidth, kRingLight);
  ring(kRingLightWidth, kRingDarkWidth, kRingDark);
  cairo_restore(cairo);
}

}  // namespace platform::htmlkit
