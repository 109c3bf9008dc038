// PNG pictures as the ARGB pixmaps tray hosts take.
#include "platform/tray/icon_image.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace {

// The input has four bytes per pixel in either case; without alpha the fourth is skipped, so one
// array serves both kinds of picture.
std::vector<std::uint8_t> Png(int width, int height, bool alpha, const guint8* rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha ? TRUE : FALSE, 8, width, height);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows can be padded, so they are found by the stride: two RGB pixels take 6 bytes, but the
      // next row may start later.
      guint8* to = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
      for (int c = 0; c < channels; ++c) to[c] = rgba[(y * width + x) * 4 + c];
    }
  }
  // The saved buffer belongs to the caller, hence the copy into the vector before g_free.
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

TEST(TrayIconImage, PixelsComeInNetworkOrderARGB) {
  const guint8 pixels[] = {255, 0, 0, 128, 0, 0, 255, 255};  // half-transparent red, opaque blue
  auto icon = platform::tray::IconFromPng(Png(2, 1, true, pixels));
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 2);
  // Alpha moves to the front and the colour is not scaled by it: 255, 0, 0, 128 becomes 128, 255,
  // 0, 0.
  EXPECT_EQ(icon->argb, (std::vector<std::uint8_t>{128, 255, 0, 0, 255, 0, 0, 255}));
  // Without alpha every pixel is opaque.
  icon = platform::tray::IconFromPng(Png(2, 1, false, pixels));
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->argb, (std::vector<std::uint8_t>{255, 255, 0, 0, 255, 0, 0, 255}));
  const std::string not_png = "GIF89a";
  EXPECT_FALSE(platform::tray::IconFromPng({reinterpret_cast<const std::uint8_t*>(not_png.data()), not_png.size()}));
}

}  // namespace
