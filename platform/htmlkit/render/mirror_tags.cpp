#include "platform/htmlkit/render/mirror_tags.h"

#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/cairo_container.h"

#include <cairo.h>
#include <litehtml/document.h>

#include <algorithm>

namespace platform::htmlkit {
namespace {

constexpr int kScrollBarWidth = 6;

cairo_t* Cairo(litehtml::uint_ptr hdc) { return reinterpret_cast<cairo_t*>(hdc); }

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
    if (!child->is_visible() || child->get_element_position() == litehtml::element_position_fixed) continue;
    extent.width = std::max(extent.width, child->right());
    extent.height = std::max(extent.height, child->bottom());
  }
  return extent;
}

litehtml::position MirrorTag::PaddingBox() const {
  litehtml::position box = m_pos;
  box += m_padding;
  return box;
}

void MirrorTag::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
  litehtml::html_tag::draw(hdc, x, y, clip);
  if (control_ == ControlType::kNone || node_ == nullptr) return;
  litehtml::position box = m_pos;
  box.x += x;
  box.y += y;
  box += m_padding;
  box += m_borders;
  CairoContainer* container = ContainerOf(*this);
  if (container == nullptr) return;
  cairo_t* cairo = Cairo(hdc);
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
  m_overflow = litehtml::overflow_visible;
  litehtml::html_tag::draw_children(hdc, x - node_->scroll_x, y - node_->scroll_y, clip, flag, zindex);
  m_overflow = overflow;
  container->del_clip();
  if (flag == litehtml::draw_block) DrawScrollBar(Cairo(hdc), padding_box);
}

void MirrorTag::DrawScrollBar(cairo_t* cairo, const litehtml::position& padding_box) const {
  const int content = ContentExtent().height;
  const int visible = m_pos.height;
  if (content <= visible || visible <= 0) return;
  const double track = padding_box.height;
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
  if (!PaddingBox().is_point_inside(x, y)) return nullptr;
  const litehtml::overflow overflow = m_overflow;
  m_overflow = litehtml::overflow_visible;
  auto found = litehtml::html_tag::get_child_by_point(x + node_->scroll_x, y + node_->scroll_y, client_x, client_y,
                                                      flag, zindex);
  m_overflow = overflow;
  return found;
}

int FrameTag::render(int x, int y, int max_width, bool) {
  calc_outlines(max_width);
  m_pos.move_to(x, y);
  const auto document = get_document();
  if (!document) return 0;
  const int room = std::max(0, max_width - content_margins_width());
  int width = room;
  if (!m_css_width.is_predefined()) {
    width = document->cvt_units(m_css_width, m_font_size, max_width);
  } else if (get_display() != litehtml::display_block) {
    width = std::min(room, hooks_.FrameContentSize(*Node(), -1).width);
  }
  // This also lays the frame's document out at the frame's width.
  const int content_height = hooks_.FrameContentSize(*Node(), width).height;
  const int height = m_css_height.is_predefined() ? content_height : document->cvt_units(m_css_height, m_font_size, 0);
  m_pos.width = std::max(0, width);
  m_pos.height = std::max(0, height);
  calc_auto_margins(max_width);
  m_pos.x += content_margins_left();
  m_pos.y += content_margins_top();
  return m_pos.width + content_margins_width();
}

void FrameTag::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
  litehtml::html_tag::draw(hdc, x, y, clip);
  litehtml::position content = m_pos;
  content.x += x;
  content.y += y;
  CairoContainer* container = ContainerOf(*this);
  if (container == nullptr) return;
  cairo_t* cairo = Cairo(hdc);
  cairo_save(cairo);
  container->ApplyClips(cairo);
  cairo_rectangle(cairo, content.x, content.y, content.width, content.height);
  cairo_clip(cairo);
  hooks_.PaintFrame(cairo, *Node(), content);
  cairo_restore(cairo);
}

}  // namespace platform::htmlkit
