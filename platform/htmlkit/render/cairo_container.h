#pragma once

#include "platform/htmlkit/render/images.h"

#include <litehtml/html.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _cairo;

namespace platform::htmlkit {

class FontCache;

// litehtml's device handle is the cairo context drawn into.
inline _cairo* Cairo(litehtml::uint_ptr hdc) { return reinterpret_cast<_cairo*>(hdc); }

// The drawing and measuring side of litehtml: pango text, cairo shapes and
// gdk-pixbuf pictures at 96 dpi, drawing into the cairo context passed as
// litehtml's device handle.
class CairoContainer final : public litehtml::document_container {
 public:
  struct Hooks {
    // The bytes of a loaded picture (made absolute already), or null.
    std::function<const std::string*(const std::string& url)> image_bytes;
    // A picture that is not loaded yet.
    std::function<void(const std::string& url)> want_image;
    // Elements the mirror makes itself; null lets litehtml make its own.
    std::function<std::shared_ptr<litehtml::element>(const char* tag, const litehtml::string_map& attributes,
                                                     const std::shared_ptr<litehtml::document>& document)>
        create_element;
  };

  CairoContainer(FontCache& fonts, ImageCache& images);

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  void SetBaseUrl(std::string url) { base_url_ = std::move(url); }
  void SetViewport(int width, int height);
  const std::string& Cursor() const noexcept { return cursor_; }
  // The picture behind a source as written in the page; null while missing.
  std::shared_ptr<const Image> ImageFor(const std::string& source);
  FontCache& Fonts() noexcept { return fonts_; }

  litehtml::uint_ptr create_font(const litehtml::tchar_t* face, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* metrics) override;
  void delete_font(litehtml::uint_ptr font) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override;
  const litehtml::tchar_t* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& size) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& background) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& box,
                    bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override;
  void set_base_url(const litehtml::tchar_t* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& document, const litehtml::element::ptr& element) override;
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& element) override;
  void set_cursor(const litehtml::tchar_t* cursor) override;
  void transform_text(litehtml::tstring& text, litehtml::text_transform transform) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& base_url) override;
  void set_clip(const litehtml::position& box, const litehtml::border_radiuses& radius, bool valid_x,
                bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag,
                                                    const litehtml::string_map& attributes,
                                                    const std::shared_ptr<litehtml::document>& document) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

  // Applies the clip stack of litehtml's overflow boxes to a drawing.
  void ApplyClips(_cairo* cairo) const;

 private:
  struct Clip {
    litehtml::position box;
    litehtml::border_radiuses radius;
  };

  FontCache& fonts_;
  ImageCache& images_;
  Hooks hooks_;
  std::string base_url_;
  std::string cursor_ = "auto";
  int width_ = 0;
  int height_ = 0;
  std::vector<Clip> clips_;
};

// A rectangle path with rounded corners (radii clamped to the box).
void RoundedRectangle(_cairo* cairo, const litehtml::position& box, const litehtml::border_radiuses& radius);

}  // namespace platform::htmlkit
