// Draws the main window's background pictures, one per location name:
//   client_backgrounds <images folder>
// writes bg-<name>.jpg (420 x 170): a dusk sky in the location's own hue and a
// skyline drawn from its name, dark enough for white text on top. Run once;
// the pictures are kept with the resources.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 170;

// The name both seeds the skyline and forms the file name, so renaming a city also changes its
// drawing.
struct City {
  const char* name;
  double hue;  // 0..1
};

constexpr City kCities[] = {
    {"amsterdam", 0.58},      {"dallas", 0.05},   {"frankfurt", 0.62}, {"london", 0.66},
    {"miami", 0.92},          {"ny", 0.70},       {"paris", 0.78},     {"prague", 0.10},
    {"salt-lake-city", 0.55}, {"san-jose", 0.48}, {"seattle", 0.52},   {"singapore", 0.85},
};

// A small generator seeded by the name, so each skyline is its own and stays the same.
class Random {
 public:
  explicit Random(const char* seed) {
    // FNV-1a over the name's bytes: xor, then multiply by the prime, starting from the offset
    // basis in state_. The unsigned product wraps around, as the hash expects.
    for (const char* c = seed; *c != '\0'; ++c) state_ = (state_ ^ static_cast<unsigned char>(*c)) * 1099511628211u;
  }
  // One xorshift step per call, giving 0 to 0.99999 and never 1. As each call moves the state, an
  // extra or dropped call changes everything drawn after it.
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ % 100000) / 100000.0;
  }

 private:
  std::uint64_t state_ = 14695981039346656037u;
};

// HSV to RGB, with results in 0..1; the hue must not be negative, and one past 1 wraps around. Hue
// 0.5, saturation 0.5 and value 0.8 give h = 3, c = 0.4, x = 0.4 and m = 0.4, so sector 3 yields
// (0.4, 0.8, 0.8).
void Rgb(double hue, double saturation, double value, double rgb[3]) {
  const double h = std::fmod(hue, 1.0) * 6.0;
  const double c = value * saturation;
  const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
  const double m = value - c;
  const double table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
  const int sector = static_cast<int>(h) % 6;
  for (int i = 0; i < 3; ++i) rgb[i] = table[sector][i] + m;
}

// Paints from back to front, each step covering the one before: sky, pale disc, far buildings,
// near buildings.
void DrawCity(cairo_t* cairo, const City& city) {
  double top[3];
  double horizon[3];
  Rgb(city.hue, 0.75, 0.28, top);
  Rgb(city.hue + 0.06, 0.55, 0.62, horizon);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
  cairo_pattern_add_color_stop_rgb(sky, 0, top[0], top[1], top[2]);
  cairo_pattern_add_color_stop_rgb(sky, 1, horizon[0], horizon[1], horizon[2]);
  cairo_set_source(cairo, sky);
  cairo_paint(cairo);
  cairo_pattern_destroy(sky);

  // Seeded anew for each city, so adding or reordering cities leaves the other pictures as they
  // are.
  Random random(city.name);
  cairo_set_source_rgba(cairo, 1, 1, 1, 0.18);
  // The centre falls within x 300 to 390 and y 40 to 70, so a radius of 18 keeps the whole disc
  // inside the picture.
  cairo_arc(cairo, 300 + random.Next() * 90, 40 + random.Next() * 30, 18, 0, 2 * M_PI);
  cairo_fill(cairo);

  // Layer 0 is the far row, lighter and 40 to 110 high; layer 1 is darker, 20 to 75 high, and the
  // only one with windows.
  for (int layer = 0; layer < 2; ++layer) {
    double shade[3];
    Rgb(city.hue, 0.6, layer == 0 ? 0.22 : 0.12, shade);
    // Starts left of the edge so that the first building looks cut off. The body advances x by at
    // least 18, which ends the loop.
    for (double x = -10; x < kWidth;) {
      const double width = 18 + random.Next() * 34;
      const double height = (layer == 0 ? 40 : 20) + random.Next() * (layer == 0 ? 70 : 55);
      cairo_set_source_rgb(cairo, shade[0], shade[1], shade[2]);
      // Drawn 2 narrower than its slot, so a thin gap shows what lies behind.
      cairo_rectangle(cairo, x, kHeight - height, width - 2, height);
      cairo_fill(cairo);
      if (layer == 1) {
        cairo_set_source_rgba(cairo, 1, 0.9, 0.6, 0.55);
        for (double wy = kHeight - height + 6; wy < kHeight - 6; wy += 9) {
          // Windows are 3 wide and start before x + width - 8, so they end short of the wall at x
          // + width - 2.
          for (double wx = x + 4; wx < x + width - 8; wx += 7) {
            if (random.Next() < 0.35) {
              cairo_rectangle(cairo, wx, wy, 3, 4);
              cairo_fill(cairo);
            }
          }
        }
      }
      x += width;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
    return 2;
  }
  for (const City& city : kCities) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cairo = cairo_create(surface);
    DrawCity(cairo, city);
    cairo_destroy(cairo);
    // Cairo may hold back drawing; it has to be flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
    // Cairo keeps a pixel as a native 32-bit xRGB word; the picture wants R, G, B bytes.
    const unsigned char* from = cairo_image_surface_get_data(surface);
    const int from_stride = cairo_image_surface_get_stride(surface);
    guchar* to = gdk_pixbuf_get_pixels(pixbuf);
    const int to_stride = gdk_pixbuf_get_rowstride(pixbuf);
    // Rows are stepped by each side's own stride, since either may pad its rows beyond 4 or 3
    // bytes a pixel.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint32_t pixel = 0;
        // Copied as a whole word, so the shifts work in either byte order: 0x00112233 becomes
        // 0x11, 0x22, 0x33.
        std::memcpy(&pixel, from + y * from_stride + x * 4, 4);
        guchar* out = to + y * to_stride + x * 3;
        out[0] = static_cast<guchar>(pixel >> 16);
        out[1] = static_cast<guchar>(pixel >> 8);
        out[2] = static_cast<guchar>(pixel);
      }
    }
    const std::string file = std::string(argv[1]) + "/bg-" + city.name + ".jpg";
    GError* error = nullptr;
    // The folder must already exist, as saving does not create it. The first failure ends the run,
    // and pictures written before it stay.
    if (!gdk_pixbuf_save(pixbuf, file.c_str(), "jpeg", &error, "quality", "82", nullptr)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error->message);
      return 1;
    }
    g_object_unref(pixbuf);
    cairo_surface_destroy(surface);
  }
  return 0;
}
