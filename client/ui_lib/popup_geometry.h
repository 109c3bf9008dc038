#pragma once

#include "platform/ui/screen.h"

#include <string>

// The edge of the work area toasters appear at (where the task bar is).
inline constexpr int kEdgeTop = 1;
inline constexpr int kEdgeLeft = 2;
inline constexpr int kEdgeRight = 3;
inline constexpr int kEdgeBottom = 4;

inline int RightOf(const platform::ui::Rect& rect) { return rect.x + rect.width; }
inline int BottomOf(const platform::ui::Rect& rect) { return rect.y + rect.height; }

// From the work area and its monitor, in this order: narrower with its left
// side moved: left; narrower: right; lower with its top moved: top; else
// bottom (also without a window manager, whose work area is the monitor).
int ComputeTaskbarEdge(const platform::ui::Rect& work_area, const platform::ui::Rect& screen);

// Edges 1 and 4 slide vertically and measure a popup by its height.
bool SlidesVertically(int edge);

// A move of `amount` toward the edge (away from it when negative).
platform::ui::Point TowardEdge(int edge, int amount);

// Moved, never resized, into the work area: right by what sticks out on the
// left, left by what sticks out on the right, down by what sticks out at the
// top, up by what sticks out at the bottom, in this order.
platform::ui::Rect ClampRectToWorkArea(platform::ui::Rect rect, const platform::ui::Rect& work_area);

// The page's "style_modifier" of a popup type.
std::wstring GetPopupTypeName(int type);
