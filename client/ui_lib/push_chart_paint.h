#pragma once

#include <cstdint>
#include <string>

typedef struct _cairo cairo_t;

// A Windows colour: red in the low byte, then green, then blue.
constexpr std::uint32_t ColourRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return red | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
}

// What a push chart shows.
struct PushChartLook {
  std::uint32_t background = ColourRgb(255, 255, 255);
  std::wstring caption;
  std::uint32_t caption_colour = 0;
  // A Pango font description; empty: Pango's default font.
  std::string font;
  // The picture is drawn this many times larger, then scaled down.
  int scale = 2;
};

// Paints a chart of width × height pixels at the target's origin: the
// background and the caption centred, drawn on a picture `scale` times the
// size that is then scaled down with smoothing. A chart without area paints
// nothing.
void PaintPushChart(cairo_t* target, int width, int height, const PushChartLook& look);
