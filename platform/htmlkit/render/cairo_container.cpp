/*
 * Answers litehtml's requests to measure and paint by turning them into cairo calls, with text
 * left to the font cache and pictures to the image cache. Each drawing call saves the cairo state,
 * applies the current clip stack, paints and restores, so no clip, colour or transform leaks into
 * the next one. Pictures are looked up by absolute URL through the hooks; a missing one is asked
 * for and left out of that drawing. The viewport set here is what layout and media queries see.
 */
#include "platform/htmlkit/render/cairo_container.h"

#include "platform/htmlkit/dom/url.h"
#include "platform/htmlkit/render/fonts.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::htmlkit {
namespace {

constexpr int kDefaultFontSize = 13;

// A font handle is the address of a cached Font; 0 stands for no font.
const Font* FontOf(litehtml::uint_ptr font) { return reinterpret_cast<const Font*>(font); }

void SetColor(cairo_t* cairo, const litehtml::web_color& color) {
  cairo_set_source_rgba(cairo, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

double Clamp(int radius, double limit) { return std::clamp(static_cast<double>(radius), 0.0, limit); }

// Strokes one dotted or dashed side along its middle line. The single dash length serves for both
// mark and gap: a 2 px border gives 2 on, 2 off when dotted and 6 on, 6 off when dashed.
void StrokeSide(cairo_t* cairo, const litehtml::border& border, double x1, double y1, double x2, double y2) {
  SetColor(cairo, border.color);
  cairo_set_line_width(cairo, border.width);
  const double dash = border.style == litehtml::border_style_dotted ? border.width : border.width * 3.0;
  cairo_set_dash(cairo, &dash, 1, 0);
  cairo_move_to(cairo, x1, y1);
  cairo_line_to(cairo, x2, y2);
  cairo_stroke(cairo);
  cairo_set_dash(cairo, nullptr, 0, 0);
}

// The style test relies on litehtml's enum order, where none and hidden come before every style
// that draws.
bool Visible(const litehtml::border& border) {
  return border.width > 0 && border.style > litehtml::border_style_hidden && border.color.alpha > 0;
}

bool SameBorder(const litehtml::border& a, const litehtml::border& b) {
  return a.width == b.width && a.style == b.style && a.color.red == b.color.red && a.color.green == b.color.green &&
         a.color.blue == b.color.blue && a.color.alpha == b.color.alpha;
}

bool HasRadius(const litehtml::border_radiuses& r) {
  return r.top_left_x > 0 || r.top_left_y > 0 || r.top_right_x > 0 || r.top_right_y > 0 || r.bottom_left_x > 0 ||
         r.bottom_left_y > 0 || r.bottom_right_x > 0 || r.bottom_right_y > 0;
}

}  // namespace

// Adds a closed outline to the current path, clockwise from the top left, and leaves filling or
// clipping to the caller. Corners are circular, with the horizontal radii as their size. Each is
// held to half the shorter side so that arcs cannot overlap: in a 40 by 20 box a radius of 15
// becomes 10.
void RoundedRectangle(cairo_t* cairo, const litehtml::position& box, const litehtml::border_radiuses& radius) {
  const double x = box.x;
  const double y = box.y;
  const double w = box.width;
  const double h = box.height;
  const double limit = std::min(w, h) / 2.0;
  const double tl = Clamp(radius.top_left_x, limit);
  const double tr = Clamp(radius.top_right_x, limit);
  const double br = Clamp(radius.bottom_right_x, limit);
  const double bl = Clamp(radius.bottom_left_x, limit);
  constexpr double kPi = std::numbers::pi;
  // Starts a separate outline, so one already in the path stays; draw_borders puts two together
  // this way.
  cairo_new_sub_path(cairo);
  cairo_move_to(cairo, x + tl, y);
  cairo_line_to(cairo, x + w - tr, y);
  if (tr > 0) cairo_arc(cairo, x + w - tr, y + tr, tr, -kPi / 2, 0);
  cairo_line_to(cairo, x + w, y + h - br);
  if (br > 0) cairo_arc(cairo, x + w - br, y + h - br, br, 0, kPi / 2);
  cairo_line_to(cairo, x + bl, y + h);
  if (bl > 0) cairo_arc(cairo, x + bl, y + h - bl, bl, kPi / 2, kPi);
  cairo_line_to(cairo, x, y + tl);
  if (tl > 0) cairo_arc(cairo, x + tl, y + tl, tl, kPi, 3 * kPi / 2);
  cairo_close_path(cairo);
}

// Both caches are kept by reference and must outlive the container.
CairoContainer::CairoContainer(FontCache& fonts, ImageCache& images) : fonts_(fonts), images_(images) {}

void CairoContainer::SetViewport(int width, int height) {
  width_ = width;
  height_ = height;
}

litehtml::uint_ptr CairoContainer::create_font(const litehtml::tchar_t* face, int size, int weight,
                                               litehtml::font_style italic, unsigned int decoration,
                                               litehtml::font_metrics* metrics) {
  // The first family of a list that the font map knows is left to pango.
  std::string family = face != nullptr ? face : "";
  // Quotes are stripped because the family list goes on as plain text: '"DejaVu Sans", serif'
  // becomes 'DejaVu Sans, serif'.
  family.erase(std::remove(family.begin(), family.end(), '"'), family.end());
  family.erase(std::remove(family.begin(), family.end(), '\''), family.end());
  const Font* font = fonts_.Get(family, size, weight, italic == litehtml::fontStyleItalic, decoration);
  if (metrics != nullptr) {
    metrics->height = font->metrics.height;
    metrics->ascent = font->metrics.ascent;
    metrics->descent = font->metrics.descent;
    metrics->x_height = font->metrics.x_height;
    // Decorated text needs its spaces drawn too, or the line would break between words.
    metrics->draw_spaces = font->underline || font->line_through || font->overline;
  }
  // Layout keeps this address, so the cached font must stay in place as long as a page uses it.
  return reinterpret_cast<litehtml::uint_ptr>(font);
}

void CairoContainer::delete_font(litehtml::uint_ptr) {}  // the cache owns fonts

int CairoContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) {
  return text != nullptr && font != 0 ? fonts_.TextWidth(*FontOf(font), text) : 0;
}

void CairoContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                               litehtml::web_color color, const litehtml::position& pos) {
  if (text == nullptr || font == 0) return;
  cairo_t* cairo = Cairo(hdc);
  const Font& face = *FontOf(font);
  cairo_save(cairo);
  ApplyClips(cairo);
  SetColor(cairo, color);
  fonts_.DrawText(cairo, face, text, pos.x, pos.y);
  const double width = fonts_.TextWidth(face, text);
  // Cairo centres a stroke on its path, so the half pixel makes a 1 px line fill one row: at y 10
  // it runs along 10.5 and covers 10 to 11.
  const auto line = [&](double y) {
    cairo_set_line_width(cairo, 1.0);
    cairo_move_to(cairo, pos.x, y + 0.5);
    cairo_line_to(cairo, pos.x + width, y + 0.5);
    cairo_stroke(cairo);
  };
  // The baseline lies at the top plus the ascent. With top 20, ascent 12 and x-height 6, the
  // underline is at 33 and the strike at 29.
  if (face.underline) line(pos.y + face.metrics.ascent + 1);
  if (face.line_through) line(pos.y + face.metrics.ascent - face.metrics.x_height / 2.0);
  if (face.overline) line(pos.y);
  cairo_restore(cairo);
}

// CSS has 72 points and 96 pixels to the inch: 12 pt gives 16 px, and 10 pt gives 13.33, rounded
// to 13.
int CairoContainer::pt_to_px(int pt) const { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }
int CairoContainer::get_default_font_size() const { return kDefaultFontSize; }
const litehtml::tchar_t* CairoContainer::get_default_font_name() const { return "DejaVu Sans"; }

void CairoContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  cairo_t* cairo = Cairo(hdc);
  cairo_save(cairo);
  ApplyClips(cairo);
  SetColor(cairo, marker.color);
  const litehtml::position& box = marker.pos;
  const double cx = box.x + box.width / 2.0;
  const double cy = box.y + box.height / 2.0;
  const double r = std::min(box.width, box.height) / 2.0;
  switch (marker.marker_type) {
    case litehtml::list_style_type_none: break;
    case litehtml::list_style_type_circle:
      cairo_set_line_width(cairo, 1.0);
      // The radius is half a pixel short so that the 1 px stroke stays inside the box: in an 8 px
      // box it runs at 3.5 and reaches 4. The lower bound keeps a tiny marker's radius positive.
      cairo_arc(cairo, cx, cy, std::max(r - 0.5, 0.5), 0, 2 * std::numbers::pi);
      cairo_stroke(cairo);
      break;
    case litehtml::list_style_type_square:
      cairo_rectangle(cairo, box.x, box.y, box.width, box.height);
      cairo_fill(cairo);
      break;
    // Every type not named above is drawn as a filled disc.
    default:
      cairo_arc(cairo, cx, cy, r, 0, 2 * std::numbers::pi);
      cairo_fill(cairo);
      break;
  }
  cairo_restore(cairo);
}

// Looks a picture up by its absolute URL, which is also its key in the image cache. While the
// bytes are missing, each call reports the URL to want_image again, so that hook has to cope with
// repeats.
std::shared_ptr<const Image> CairoContainer::ImageFor(const std::string& source) {
  if (source.empty()) return nullptr;
  const std::string url = ResolveUrl(base_url_, source);
  const std::string* bytes = hooks_.image_bytes ? hooks_.image_bytes(url) : nullptr;
  if (bytes == nullptr) {
    if (hooks_.want_image) hooks_.want_image(url);
    return nullptr;
  }
  return images_.Get(url, *bytes);
}

void CairoContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) {
  // Called for its side effect: a picture not loaded yet is asked for here, during layout.
  if (src != nullptr) ImageFor(src);
}

void CairoContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& size) {
  const auto image = src != nullptr ? ImageFor(src) : nullptr;
  // A missing picture measures 0 by 0, so the page has to be laid out again once it arrives for
  // its natural size to count.
  size.width = image ? image->Width() : 0;
  size.height = image ? image->Height() : 0;
}

void CairoContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& background) {
  cairo_t* cairo = Cairo(hdc);
  cairo_save(cairo);
  ApplyClips(cairo);
  // The rounded box becomes a clip, which bounds the colour and the picture alike.
  RoundedRectangle(cairo, background.clip_box, background.border_radius);
  cairo_clip(cairo);
  if (background.color.alpha > 0) {
    SetColor(cairo, background.color);
    cairo_paint(cairo);
  }
  if (auto image = ImageFor(background.image)) {
    // A size of 0 or less means none was given, and the picture's own size is used.
    const double width = background.image_size.width > 0 ? background.image_size.width : image->Width();
    const double height = background.image_size.height > 0 ? background.image_size.height : image->Height();
    // A vector picture is drawn as rendered for its box, not scaled up or down.
    if (image->Scalable()) {
      // The scale further down divides by the size of the picture returned here, not by that of
      // the first one.
      image = images_.AtSize(ResolveUrl(base_url_, background.image), static_cast<int>(std::lround(width)),
                             static_cast<int>(std::lround(height)));
    }
    // A zero scale cannot be inverted and would put the cairo context into an error state, after
    // which it draws nothing more.
    if (width > 0 && height > 0) {
      const double x = background.position_x;
      const double y = background.position_y;
      const litehtml::position& box = background.clip_box;
      // The area is clipped in page coordinates, so this has to come before the translate and
      // scale. An axis that repeats takes the whole box, the other just one tile: repeat-x with a
      // 20 px high tile paints a 20 px band.
      switch (background.repeat) {
        case litehtml::background_repeat_no_repeat: cairo_rectangle(cairo, x, y, width, height); break;
        case litehtml::background_repeat_repeat_x: cairo_rectangle(cairo, box.x, y, box.width, height); break;
        case litehtml::background_repeat_repeat_y: cairo_rectangle(cairo, x, box.y, width, box.height); break;
        case litehtml::background_repeat_repeat: cairo_rectangle(cairo, box.x, box.y, box.width, box.height); break;
      }
      cairo_clip(cairo);
      cairo_translate(cairo, x, y);
      // Maps picture pixels to the wanted size: a 64 px wide picture shown at 32 px is scaled by
      // 0.5.
      cairo_scale(cairo, width / image->Width(), height / image->Height());
      cairo_set_source_surface(cairo, image->Surface(), 0, 0);
      if (background.repeat != litehtml::background_repeat_no_repeat) {
        // The extend mode belongs to the source pattern, so it is set after the source. Tiles then
        // run both ways from the position, also to its left and above, and the clip cuts them to
        // the area.
        cairo_pattern_set_extend(cairo_get_source(cairo), CAIRO_EXTEND_REPEAT);
      }
      cairo_paint(cairo);
    }
  }
  cairo_restore(cairo);
}

void CairoContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                  const litehtml::position& box, bool) {
  cairo_t* cairo = Cairo(hdc);
  cairo_save(cairo);
  ApplyClips(cairo);
  // One colour and width all round allow a single filled ring. Sides that differ are drawn one by
  // one below, with square corners.
  const bool uniform = SameBorder(borders.left, borders.top) && SameBorder(borders.left, borders.right) &&
                       SameBorder(borders.left, borders.bottom);
  if (uniform && Visible(borders.left) && HasRadius(borders.radius)) {
    // A rounded frame: the area between the outer and the inner outline.
    const int w = borders.left.width;
    RoundedRectangle(cairo, box, borders.radius);
    // With a 4 px border, a 100 by 50 box leaves an inner outline of 92 by 42.
    litehtml::position inner(box.x + w, box.y + w, box.width - 2 * w, box.height - 2 * w);
    litehtml::border_radiuses inner_radius = borders.radius;
    litehtml::margins widths;
    widths.left = widths.right = widths.top = widths.bottom = w;
    // The inner corners shrink by the border width to keep the ring even: radius 10 with a 4 px
    // border leaves 6.
    inner_radius -= widths;
    // When the borders meet in the middle there is no hole, and the outer outline alone is filled.
    if (inner.width > 0 && inner.height > 0) RoundedRectangle(cairo, inner, inner_radius);
    // Both outlines run clockwise, so the default winding rule would fill the middle too; even-odd
    // leaves it open.
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
    SetColor(cairo, borders.left.color);
    cairo_fill(cairo);
    cairo_restore(cairo);
    return;
  }
  // Takes the strip a side covers. Dotted and dashed sides are stroked along its middle: a strip
  // from y 10, 4 px high, gets a 4 px line at y 12. Other visible styles fill the strip.
  const auto side = [&](const litehtml::border& border, double x, double y, double w, double h, bool horizontal) {
    if (!Visible(border)) return;
    if (border.style == litehtml::border_style_dotted || border.style == litehtml::border_style_dashed) {
      if (horizontal) {
        StrokeSide(cairo, border, x, y + h / 2, x + w, y + h / 2);
      } else {
        StrokeSide(cairo, border, x + w / 2, y, x + w / 2, y + h);
      }
      return;
    }
    SetColor(cairo, border.color);
    cairo_rectangle(cairo, x, y, w, h);
    cairo_fill(cairo);
  };
  // The strips overlap at the corners, and the left and right sides, drawn last, end up on top
  // there.
  side(borders.top, box.x, box.y, box.width, borders.top.width, true);
  side(borders.bottom, box.x, box.bottom() - borders.bottom.width, box.width, borders.bottom.width, true);
  side(borders.left, box.x, box.y, borders.left.width, box.height, false);
  side(borders.right, box.right() - borders.right.width, box.y, borders.right.width, box.height, false);
  cairo_restore(cairo);
}

void CairoContainer::set_caption(const litehtml::tchar_t*) {}
void CairoContainer::set_base_url(const litehtml::tchar_t*) {}  // the document's own URL is the base
void CairoContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}
void CairoContainer::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {}  // no navigation
// Kept for Cursor(); null falls back to "auto".
void CairoContainer::set_cursor(const litehtml::tchar_t* cursor) { cursor_ = cursor != nullptr ? cursor : "auto"; }

// Changes the text in place. The glib calls return a new string, which may differ in byte length
// and has to be freed with g_free.
void CairoContainer::transform_text(litehtml::tstring& text, litehtml::text_transform transform) {
  gchar* changed = nullptr;
  switch (transform) {
    case litehtml::text_transform_uppercase:
      changed = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
      break;
    case litehtml::text_transform_lowercase:
      changed = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
      break;
    case litehtml::text_transform_capitalize:
      // Stepping to the next character trusts the lead byte for the length, so broken UTF-8 is
      // left as it is; otherwise the step could pass the end.
      if (!text.empty() && g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
        const gchar* next = g_utf8_next_char(text.c_str());
        const auto first = static_cast<gssize>(next - text.c_str());
        gchar* head = g_utf8_strup(text.c_str(), first);
        // Only the first character is raised, whatever its byte length: "élan vital" becomes "Élan
        // vital", with the first 2 bytes replaced.
        text = std::string(head) + text.substr(static_cast<std::size_t>(first));
        g_free(head);
      }
      return;
    case litehtml::text_transform_none: return;
  }
  if (changed != nullptr) {
    text = changed;
    g_free(changed);
  }
}

void CairoContainer::import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) {
  text.clear();  // style sheets reach the page through the document's own loading
}

void CairoContainer::set_clip(const litehtml::position& box, const litehtml::border_radiuses& radius, bool, bool) {
  // This call brings no device handle, so the clip is stored and applied by each later drawing
  // until del_clip takes it off.
  clips_.push_back({box, radius});
}

void CairoContainer::del_clip() {
  if (!clips_.empty()) clips_.pop_back();
}

// Clips intersect: boxes covering x 0 to 100 and 50 to 150 leave 50 to 100. A cairo clip can only
// shrink, so callers save the state before and restore it afterwards.
void CairoContainer::ApplyClips(cairo_t* cairo) const {
  for (const Clip& clip : clips_) {
    RoundedRectangle(cairo, clip.box, clip.radius);
    cairo_clip(cairo);
  }
}

void CairoContainer::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, width_, height_);
}

std::shared_ptr<litehtml::element> CairoContainer::create_element(const litehtml::tchar_t* tag,
                                                                  const litehtml::string_map& attributes,
                                                                  const std::shared_ptr<litehtml::document>& document) {
  return hooks_.create_element ? hooks_.create_element(tag, attributes, document) : nullptr;
}

// Media queries see a colour screen whose device size equals the viewport. The resolution has to
// agree with the 96 dpi in pt_to_px.
void CairoContainer::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = width_;
  media.height = height_;
  media.device_width = width_;
  media.device_height = height_;
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  media.resolution = 96;
}

void CairoContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  language = "en";
  culture.clear();
}

}  // namespace platform::htmlkit
