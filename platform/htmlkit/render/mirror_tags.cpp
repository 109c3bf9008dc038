/*
 * Lays out, draws and hit-tests the litehtml elements that stand for DOM elements, adding
 * controls, scrolling and frames to what litehtml's html_tag does. litehtml drives the overrides:
 * styles are parsed, then boxes laid out, then drawn or searched for a point, and each step works
 * on the m_pos, padding and style values the earlier ones left. Drawing subtracts the node's
 * scroll_x and scroll_y and hit-testing adds them, so the two must change together. Controls and
 * frames are painted through RenderHooks, held by reference, which must outlive the elements.
 */
#include "platform/htmlkit/render/mirror_tags.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/cairo_container.h"

#include <cairo.h>
#include <litehtml/document.h>

#include <algorithm>

namespace platform::htmlkit {
namespace {

constexpr int kScrollBarWidth = 6;
// More columns than any screen shows; a page's number is cut to it.
constexpr int kMaxColumns = 1000;

// The boxes an element's content is laid out in, relative to its content
// box: its children in the flow, and the content of inline children in their
// place (litehtml places that relative to the enclosing block).
template <typename Visit>
void ForEachInFlow(litehtml::element& parent, const Visit& visit) {
  for (std::size_t i = 0; i < parent.get_children_count(); ++i) {
    const auto child = parent.get_child(static_cast<int>(i));
    if (!child || !child->is_visible() || child->get_element_position() == litehtml::element_position_absolute ||
        child->get_element_position() == litehtml::element_position_fixed) {
      continue;
    }
    if (child->get_display() == litehtml::display_inline) {
      ForEachInFlow(*child, visit);
    } else {
      visit(*child);
    }
  }
}

// The cast is unchecked: these elements need a document whose container is a CairoContainer.
// Without a document the result is null, which callers test for.
CairoContainer* ContainerOf(const litehtml::element& element) {
  const auto document = element.get_document();
  return document ? static_cast<CairoContainer*>(document->container()) : nullptr;
}

}  // namespace

MirrorTag::MirrorTag(const std::shared_ptr<litehtml::document>& document, std::shared_ptr<detail::Node> node,
                     RenderHooks& hooks, ControlType control)
    : litehtml::html_tag(document), hooks_(hooks), node_(std::move(node)), control_(control) {}

bool MirrorTag::Scrolls() const noexcept {
  return m_overflow == litehtml::overflow_auto || m_overflow == litehtml::overflow_scroll;
}

litehtml::size MirrorTag::ContentExtent() const {
  litehtml::size extent;
  for (const auto& child : m_children) {
    // Absolute children count here, unlike in ForEachInFlow; only hidden and fixed ones are passed
    // over. With no child left the extent is zero.
    if (!child->is_visible() || child->get_element_position() == litehtml::element_position_fixed) continue;
    extent.width = std::max(extent.width, child->right());
    extent.height = std::max(extent.height, child->bottom());
  }
  return extent;
}

litehtml::position MirrorTag::PaddingBox() const {
  litehtml::position box = m_pos;
  // m_pos is the content box, so adding the padding grows it outwards on all four sides.
  box += m_padding;
  return box;
}

int MirrorTag::render(int x, int y, int max_width, bool second_pass) {
  const int width = litehtml::html_tag::render(x, y, max_width, second_pass);
  // litehtml takes a border-box height for the content's height.
  if (m_box_sizing == litehtml::box_sizing_border_box && !m_css_height.is_predefined() &&
      m_css_height.units() != litehtml::css_units_percentage) {
    const auto document = get_document();
    const int styled = document ? document->cvt_units(m_css_height, m_font_size, 0) : 0;
    // Only a height equal to the styled one was taken over as the content's; another value was
    // settled by the base class and stays. With a height of 40px, 5px of padding and 1px of border
    // on each side, the content box becomes 40 - 10 - 2 = 28.
    if (m_pos.height == styled) m_pos.height = std::max(0, styled - m_padding.height() - m_borders.height());
  }
  // This comes last because it needs the final content height, which the step above may have
  // reduced.
  if (control_ == ControlType::kButton && node_ != nullptr &&
      (node_->tag == "button" || node_->tag == "input" || node_->tag == "widget")) {
    CentreLabel();
  }
  return width;
}

void MirrorTag::CentreLabel() {
  // As GTK places a button's label: in the middle of the height the button
  // was given, whether the label is shorter or taller than that, and in the
  // middle of its width when it is centred or wider than the room for it
  // (litehtml aligns the lines of a shrunk box to the width it first tried).
  litehtml::position extent;
  bool any = false;
  ForEachInFlow(*this, [&](litehtml::element& item) {
    const litehtml::position box(item.left(), item.top(), item.width(), item.height());
    if (!any) {
      // The first box replaces the empty extent; a union with it would pull in the origin.
      extent = box;
      any = true;
      return;
    }
    // Right and bottom are taken before x and y change, because the extent works them out from its
    // position.
    const int right = std::max(extent.right(), box.right());
    const int bottom = std::max(extent.bottom(), box.bottom());
    extent.x = std::min(extent.x, box.x);
    extent.y = std::min(extent.y, box.y);
    extent.width = right - extent.x;
    extent.height = bottom - extent.y;
  });
  if (!any) return;
  const bool centre_x = m_text_align == litehtml::text_align_center || extent.width > m_pos.width;
  const int dx = centre_x ? (m_pos.width - extent.width) / 2 - extent.x : 0;
  // Subtracting where the content already starts makes a second run move nothing. In a height of
  // 30, a label 16 high at y 0 moves by (30 - 16) / 2 = 7; one 40 high moves by -5 and sticks out
  // equally at both ends.
  const int dy = (m_pos.height - extent.height) / 2 - extent.y;
  if (dx == 0 && dy == 0) return;
  ForEachInFlow(*this, [dx, dy](litehtml::element& item) {
    item.get_position().x += dx;
    item.get_position().y += dy;
  });
}

void MirrorTag::parse_styles(bool is_reparse) {
  // The base class goes first: it sets the width and the font that are read below.
  litehtml::html_tag::parse_styles(is_reparse);
  // A text area without a styled width is as wide as its columns of the
  // font's digit zero.
  if (control_ != ControlType::kTextArea || node_ == nullptr || !m_css_width.is_predefined()) return;
  const std::string* text = node_->Attribute("cols");
  const std::optional<int> columns = text != nullptr ? ascii::ToInt(*text) : std::nullopt;
  // A missing, unreadable, zero or negative number leaves the width unset.
  if (!columns || *columns <= 0) return;
  const auto document = get_document();
  if (!document) return;
  const double digit = document->container()->text_width("0", get_font());  // a huge font cannot overflow
  // For example, 20 columns of an 8px digit give 160px, and 5000 columns count as 1000.
  m_css_width.set_value(static_cast<float>(std::min(*columns, kMaxColumns) * digit), litehtml::css_units_px);
}

void MirrorTag::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
  litehtml::html_tag::draw(hdc, x, y, clip);
  if (control_ == ControlType::kNone || node_ == nullptr) return;
  litehtml::position box = m_pos;
  box.x += x;
  box.y += y;
  // The content box grows by the padding and then the borders into the border box PaintControl
  // takes.
  box += m_padding;
  box += m_borders;
  CairoContainer* container = ContainerOf(*this);
  if (container == nullptr) return;
  cairo_t* cairo = Cairo(hdc);
  // Save and restore keep the clips, and what the hook changes in the cairo state, from reaching
  // the elements drawn next.
  cairo_save(cairo);
  container->ApplyClips(cairo);
  hooks_.PaintControl(cairo, *node_, control_, box);
  cairo_restore(cairo);
}

void MirrorTag::draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip,
                              litehtml::draw_flag flag, int zindex) {
  CairoContainer* container = ContainerOf(*this);
  if (!Scrolls() || node_ == nullptr || container == nullptr) {
    litehtml::html_tag::draw_children(hdc, x, y, clip, flag, zindex);
    return;
  }
  // The children move by the scroll position inside the unmoved padding box.
  litehtml::position padding_box = PaddingBox();
  padding_box.x += x;
  padding_box.y += y;
  container->set_clip(padding_box, litehtml::border_radiuses(), true, true);
  const litehtml::overflow overflow = m_overflow;
  // With overflow visible the base class sets no clip of its own, which would move along with the
  // scrolled origin. The real value is put back afterwards, since Scrolls() depends on it.
  m_overflow = litehtml::overflow_visible;
  litehtml::html_tag::draw_children(hdc, x - node_->scroll_x, y - node_->scroll_y, clip, flag, zindex);
  m_overflow = overflow;
  container->del_clip();
  // litehtml calls this once for each drawing phase, so the bar is tied to one of them; drawn in
  // several, its translucent black would add up.
  if (flag == litehtml::draw_block) DrawScrollBar(Cairo(hdc), padding_box);
}

void MirrorTag::DrawScrollBar(cairo_t* cairo, const litehtml::position& padding_box) const {
  const int content = ContentExtent().height;
  const int visible = m_pos.height;
  // There is no bar when everything fits. Past this line content is above zero, so the division
  // below is sound.
  if (content <= visible || visible <= 0) return;
  const double track = padding_box.height;
  // With 400 of content, 100 visible and a track of 100, the thumb is 25 long and can travel 75; a
  // scroll_y of 150 out of 300 puts it at 37.5. The minimum of 16 keeps it visible for very long
  // content.
  const double thumb = std::max(16.0, track * visible / content);
  const double travel = track - thumb;
  const double offset = travel * node_->scroll_y / std::max(1, content - visible);
  cairo_save(cairo);
  cairo_set_source_rgba(cairo, 0, 0, 0, 0.35);
  cairo_rectangle(cairo, padding_box.right() - kScrollBarWidth, padding_box.y + offset, kScrollBarWidth - 1, thumb);
  cairo_fill(cairo);
  cairo_restore(cairo);
}

litehtml::element::ptr MirrorTag::get_child_by_point(int x, int y, int client_x, int client_y, litehtml::draw_flag flag,
                                                     int zindex) {
  if (!Scrolls() || node_ == nullptr) {
    return litehtml::html_tag::get_child_by_point(x, y, client_x, client_y, flag, zindex);
  }
  // The unscrolled point is tested first, so that content scrolled out of view is not hit. Both
  // the point and PaddingBox() are relative to the parent's content box.
  if (!PaddingBox().is_point_inside(x, y)) return nullptr;
  const litehtml::overflow overflow = m_overflow;
  // Once the scroll position is added, the point may lie outside this element's own box, and the
  // base class would turn it down unless overflow is visible.
  m_overflow = litehtml::overflow_visible;
  auto found = litehtml::html_tag::get_child_by_point(x + node_->scroll_x, y + node_->scroll_y, client_x, client_y,
                                                      flag, zindex);
  m_overflow = overflow;
  return found;
}

int FrameTag::render(int x, int y, int max_width, bool) {
  // Margins, borders and padding must be known before content_margins_width() is read.
  calc_outlines(max_width);
  m_pos.move_to(x, y);
  const auto document = get_document();
  if (!document) return 0;
  const int room = std::max(0, max_width - content_margins_width());
  int width = room;
  if (!m_css_width.is_predefined()) {
    width = document->cvt_units(m_css_width, m_font_size, max_width);
  } else if (get_display() != litehtml::display_block) {
    // The frame shrinks to fit: -1 asks for the width its document wants, cut to the room. With
    // 300 of room, a document wanting 500 gets 300 and one wanting 120 gets 120.
    width = std::min(room, hooks_.FrameContentSize(*Node(), -1).width);
  }
  // This also lays the frame's document out at the frame's width.
  const int content_height = hooks_.FrameContentSize(*Node(), width).height;
  const int height = m_css_height.is_predefined() ? content_height : document->cvt_units(m_css_height, m_font_size, 0);
  m_pos.width = std::max(0, width);
  m_pos.height = std::max(0, height);
  // Auto margins share out what the width leaves, so the width is set before this, and the move
  // from the outer corner to the content box comes after.
  calc_auto_margins(max_width);
  m_pos.x += content_margins_left();
  m_pos.y += content_margins_top();
  return m_pos.width + content_margins_width();
}

void FrameTag::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
  // This calls html_tag directly, passing over MirrorTag::draw, so PaintControl is not called for
  // a frame.
  litehtml::html_tag::draw(hdc, x, y, clip);
  litehtml::position content = m_pos;
  content.x += x;
  content.y += y;
  CairoContainer* container = ContainerOf(*this);
  if (container == nullptr) return;
  cairo_t* cairo = Cairo(hdc);
  cairo_save(cairo);
  container->ApplyClips(cairo);
  // The clip keeps the frame's document inside the content box even when a styled height is
  // smaller than the document.
  cairo_rectangle(cairo, content.x, content.y, content.width, content.height);
  cairo_clip(cairo);
  hooks_.PaintFrame(cairo, *Node(), content);
  cairo_restore(cairo);
}

}  // namespace platform::htmlkit
