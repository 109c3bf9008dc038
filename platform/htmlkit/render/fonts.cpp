/*
 * Makes Pango fonts with their pixel metrics, and measures and draws text with them. One layout is
 * shared by TextWidth, DrawText and the x-height measurement in Get: LayoutFor points it at a font
 * and a text, and the result has to be used before the next call changes it. Widths are kept by
 * font address and text, which holds because a font stays in fonts_ until the cache is destroyed.
 */
#include "platform/htmlkit/render/fonts.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>

namespace platform::htmlkit {
namespace {

constexpr double kDpi = 96.0;
// Widths are remembered up to this many texts, then forgotten all at once.
constexpr std::size_t kMaxRememberedWidths = 20000;

// Rounds to the nearest pixel: with PANGO_SCALE at 1024, 13824 units are 13.5 pixels and give 14.
int ToPixels(int pango_units) { return static_cast<int>(std::lround(static_cast<double>(pango_units) / PANGO_SCALE)); }

}  // namespace

FontCache::FontCache() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  context_ = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(context_, kDpi);
  ApplyOptions(context_);
  layout_ = pango_layout_new(context_);
}

FontCache::~FontCache() {
  // Font declares no destructor, so the descriptions are freed here.
  for (auto& [key, font] : fonts_) pango_font_description_free(font->description);
  g_object_unref(layout_);
  g_object_unref(context_);
}

void FontCache::ApplyOptions(PangoContext* context) const {
  cairo_font_options_t* options = cairo_font_options_create();
  switch (smoothing_) {
    case 1: cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE); break;
    case 2: cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY); break;
    case 3: cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_SUBPIXEL); break;
    default: break;
  }
  // Metrics must not depend on the surface a text is drawn on.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

void FontCache::SetSmoothing(int smoothing) {
  if (smoothing == smoothing_) return;
  smoothing_ = smoothing;
  ApplyOptions(context_);
  // Makes the layout drop what it worked out under the old options.
  pango_layout_context_changed(layout_);
}

const Font* FontCache::Get(std::string_view face, int size_px, int weight, bool italic, unsigned decoration) {
  std::string key(face);
  // A face may contain a colon, but the four fields after it don't, so two different requests
  // can't make the same key. An example is "Sans:13:400:n:0".
  key += ':' + std::to_string(size_px) + ':' + std::to_string(weight) + ':' + (italic ? "i" : "n") + ':' +
         std::to_string(decoration);
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second.get();

  auto font = std::make_unique<Font>();
  font->description = pango_font_description_new();
  const std::string family(face.empty() ? std::string_view("DejaVu Sans") : face);
  pango_font_description_set_family(font->description, family.c_str());
  // An absolute size is in device units, not points, so the resolution doesn't scale it: 16 px is
  // passed as 16 * 1024. A size of zero or less becomes 13.
  pango_font_description_set_absolute_size(font->description,
                                           static_cast<double>(size_px > 0 ? size_px : 13) * PANGO_SCALE);
  pango_font_description_set_weight(font->description, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(font->description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // These lines aren't part of the description, and DrawText draws none of them.
  font->underline = (decoration & 0x01) != 0;
  font->line_through = (decoration & 0x02) != 0;
  font->overline = (decoration & 0x04) != 0;

  PangoFontMetrics* metrics = pango_context_get_metrics(context_, font->description, nullptr);
  font->metrics.ascent = ToPixels(pango_font_metrics_get_ascent(metrics));
  font->metrics.descent = ToPixels(pango_font_metrics_get_descent(metrics));
  font->metrics.height = font->metrics.ascent + font->metrics.descent;
  pango_font_metrics_unref(metrics);
  PangoLayout* layout = LayoutFor(*font, "x");
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  // The ink box, unlike the logical one, is as high as the letter itself.
  font->metrics.x_height = ink.height;

  // Taken before the move; the unique_ptr keeps the Font in place when the map rehashes.
  const Font* result = font.get();
  fonts_.emplace(std::move(key), std::move(font));
  return result;
}

PangoLayout* FontCache::LayoutFor(const Font& font, std::string_view text) {
  pango_layout_set_font_description(layout_, font.description);
  pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
  return layout_;
}

int FontCache::TextWidth(const Font& font, std::string_view text) {
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(&font));
  key += ':';
  key += text;
  const auto found = widths_.find(key);
  if (found != widths_.end()) return found->second;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(LayoutFor(font, text), nullptr, &logical);
  if (widths_.size() >= kMaxRememberedWidths) widths_.clear();
  widths_.emplace(std::move(key), logical.width);
  return logical.width;
}

void FontCache::DrawText(cairo_t* cairo, const Font& font, std::string_view text, double x, double y) {
  PangoLayout* layout = LayoutFor(font, text);
  // (x, y) is the layout's top left corner, not the baseline.
  cairo_move_to(cairo, x, y);
  pango_cairo_show_layout(cairo, layout);
}

}  // namespace platform::htmlkit
