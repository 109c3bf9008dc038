#pragma once

#include "platform/htmlkit/dom/constants.h"

#include <litehtml/html.h>

#include <memory>

struct _cairo;

namespace platform::htmlkit {

namespace detail {
struct Node;
}

// What the mirror's elements ask of the view while they are laid out and
// drawn.
class RenderHooks {
 public:
  virtual ~RenderHooks() = default;
  virtual void PaintControl(_cairo* cairo, const detail::Node& node, ControlType type,
                            const litehtml::position& border_box) = 0;
  virtual void PaintFrame(_cairo* cairo, const detail::Node& frame, const litehtml::position& content_box) = 0;
  // Lays a frame's document out at most `width` wide (as wide as it wants
  // when `width` is negative) and answers its size.
  virtual litehtml::size FrameContentSize(const detail::Node& frame, int width) = 0;
};

// The litehtml element of one DOM element: it draws the kit's controls,
// centres a button's label in its height, sizes a text area by its columns
// and scrolls its content by the element's scroll position.
class MirrorTag : public litehtml::html_tag {
 public:
  MirrorTag(const std::shared_ptr<litehtml::document>& document, std::shared_ptr<detail::Node> node, RenderHooks& hooks,
            ControlType control);

  const std::shared_ptr<detail::Node>& Node() const noexcept { return node_; }
  ControlType Control() const noexcept { return control_; }
  // overflow auto or scroll
  bool Scrolls() const noexcept;
  // The extent of the content inside the content box.
  litehtml::size ContentExtent() const;
  litehtml::position PaddingBox() const;  // relative to the parent's content box

  int render(int x, int y, int max_width, bool second_pass) override;
  void parse_styles(bool is_reparse) override;
  void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;
  void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip, litehtml::draw_flag flag,
                     int zindex) override;
  litehtml::element::ptr get_child_by_point(int x, int y, int client_x, int client_y, litehtml::draw_flag flag,
                                            int zindex) override;

 protected:
  RenderHooks& hooks_;

 private:
  void DrawScrollBar(_cairo* cairo, const litehtml::position& padding_box) const;
  void CentreLabel();

  std::shared_ptr<detail::Node> node_;
  ControlType control_;
};

// A frame: sized by its style or by its document, which the view paints in
// its content box.
class FrameTag final : public MirrorTag {
 public:
  using MirrorTag::MirrorTag;

  bool is_replaced() const override { return true; }
  int render(int x, int y, int max_width, bool second_pass) override;
  void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;
};

}  // namespace platform::htmlkit
