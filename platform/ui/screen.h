#pragma once

#include "platform/htmlkit/render/geometry.h"

#include <optional>

namespace platform::ui {

// Screen rectangles: one rectangle type with the HTML kit's views.
using Rect = platform::htmlkit::Rect;
using Point = platform::htmlkit::Point;

// The primary monitor's work area (without panels) and its whole size; empty
// without a display.
Rect WorkArea();
Rect ScreenRect();

// Where the pointer is on the screen; nothing without a display.
std::optional<Point> CursorPosition();

}  // namespace platform::ui
