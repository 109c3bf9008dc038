/*
 * Integer points and rectangles with comparison by value, a hit test and an emptiness test.
 */
#pragma once

namespace platform::htmlkit {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  int Right() const noexcept { return x + width; }
  int Bottom() const noexcept { return y + height; }
  // The right and bottom edges are outside: x = 10 with width 5 holds 10 to 14.
  bool Contains(Point point) const noexcept {
    return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
  }
  bool Empty() const noexcept { return width <= 0 || height <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform::htmlkit
