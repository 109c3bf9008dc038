// Draws the tray icons (64 x 64, with alpha) into the program's resources:
//   tray_icons <resource folder>/icons
// 129 disconnected (a grey shield), 130 connected (a green shield with a
// check mark), 131 to 133 connecting (an amber shield with a turning arc).
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kSize = 64;
constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b;
};

// The outline keeps 4 pixels free at top and bottom, room for the 2.5 wide stroke. Its own colour
// and line width stay set, so a caller that draws on top must set both again.
void Shield(cairo_t* cairo, Colour fill) {
  cairo_new_path(cairo);
  cairo_move_to(cairo, 32, 4);
  cairo_curve_to(cairo, 42, 9, 50, 10, 56, 10);
  cairo_curve_to(cairo, 57, 34, 50, 50, 32, 60);
  cairo_curve_to(cairo, 14, 50, 7, 34, 8, 10);
  cairo_curve_to(cairo, 14, 10, 22, 9, 32, 4);
  cairo_close_path(cairo);
  cairo_set_source_rgb(cairo, fill.r, fill.g, fill.b);
  // The path has to survive the fill because the dark edge is stroked along it; cairo_fill would
  // clear it.
  cairo_fill_preserve(cairo);
  cairo_set_source_rgba(cairo, 0, 0, 0, 0.35);
  cairo_set_line_width(cairo, 2.5);
  cairo_stroke(cairo);
}

bool Write(const std::string& folder, int id, void (*draw)(cairo_t*, int), int phase) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cairo = cairo_create(surface);
  cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
  draw(cairo, phase);
  // The surface outlives the context: the PNG is written from it below.
  cairo_destroy(cairo);
  const std::string path = folder + "/" + std::to_string(id) + ".png";
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

void Disconnected(cairo_t* cairo, int) {
  Shield(cairo, {0.55, 0.57, 0.60});
  // A bar: not protected.
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_set_line_width(cairo, 5);
  cairo_move_to(cairo, 22, 32);
  cairo_line_to(cairo, 42, 32);
  cairo_stroke(cairo);
}

void Connected(cairo_t* cairo, int) {
  Shield(cairo, {0.16, 0.66, 0.33});
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_set_line_width(cairo, 6);
  cairo_move_to(cairo, 20, 32);
  cairo_line_to(cairo, 29, 41);
  cairo_line_to(cairo, 45, 23);
  cairo_stroke(cairo);
}

void Connecting(cairo_t* cairo, int phase) {
  Shield(cairo, {0.95, 0.62, 0.10});
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_set_line_width(cairo, 5);
  // Angles grow clockwise from the right, so -kPi / 2 is the top. Phases 0, 1 and 2 start at -90,
  // 30 and 150 degrees, and each arc spans 240, leaving a gap of 120; the step from phase 2 back
  // to 0 is as large as the others.
  const double start = -kPi / 2 + phase * 2 * kPi / 3;
  cairo_arc(cairo, 32, 31, 11, start, start + 4 * kPi / 3);
  cairo_stroke(cairo);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <icons folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // The first icon that fails stops the rest from being drawn, and the exit code is then 1; 2
  // stands for wrong usage.
  bool written = Write(folder, 129, Disconnected, 0) && Write(folder, 130, Connected, 0);
  for (int phase = 0; phase < 3; ++phase) written = written && Write(folder, 131 + phase, Connecting, phase);
  return written ? 0 : 1;
}
