#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;
struct _cairo;

namespace platform::htmlkit {

struct FontMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int x_height = 0;
};

struct Font {
  PangoFontDescription* description = nullptr;
  FontMetrics metrics;
  bool underline = false;
  bool line_through = false;
  bool overline = false;
};

// Pango fonts at 96 dpi, made once per face, size, weight, style and
// decoration; text widths are remembered. One cache per view, used from the
// view's thread.
class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // Font smoothing: 0 the default, 1 none, 2 grey, 3 sub-pixel.
  void SetSmoothing(int smoothing);
  int Smoothing() const noexcept { return smoothing_; }

  const Font* Get(std::string_view face, int size_px, int weight, bool italic, unsigned decoration);
  int TextWidth(const Font& font, std::string_view text);
  void DrawText(_cairo* cairo, const Font& font, std::string_view text, double x, double y);

 private:
  PangoLayout* LayoutFor(const Font& font, std::string_view text);
  void ApplyOptions(PangoContext* context) const;

  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  int smoothing_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Font>> fonts_;
  std::unordered_map<std::string, int> widths_;
};

}  // namespace platform::htmlkit
