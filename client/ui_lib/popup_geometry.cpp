/*
 * Works out where popups go: which screen edge they belong to, which way they slide, and how a
 * rectangle is pushed back into the work area.
 */
#include "client/ui_lib/popup_geometry.h"

int ComputeTaskbarEdge(const platform::ui::Rect& work_area, const platform::ui::Rect& screen) {
  // On a screen at 0 that is 1920 wide, a work area at x 48 and 1872 wide gives left; the same
  // width at x 0 gives right.
  if (work_area.width < screen.width) return work_area.x != screen.x ? kEdgeLeft : kEdgeRight;
  if (work_area.height < screen.height && work_area.y != screen.y) return kEdgeTop;
  return kEdgeBottom;
}

bool SlidesVertically(int edge) { return edge == kEdgeTop || edge == kEdgeBottom; }

platform::ui::Point TowardEdge(int edge, int amount) {
  switch (edge) {
    case kEdgeTop: return {0, -amount};
    case kEdgeLeft: return {-amount, 0};
    case kEdgeRight: return {amount, 0};
    default: return {0, amount};
  }
}

platform::ui::Rect ClampRectToWorkArea(platform::ui::Rect rect, const platform::ui::Rect& work_area) {
  if (rect.x < work_area.x) rect.x = work_area.x;
  // With a work area from 0 to 1920, a rectangle 300 wide at x 1800 moves to 1620. One wider than
  // the work area ends flush right and sticks out on the left.
  if (rect.x + rect.width > work_area.x + work_area.width) rect.x = work_area.x + work_area.width - rect.width;
  if (rect.y < work_area.y) rect.y = work_area.y;
  if (rect.y + rect.height > work_area.y + work_area.height) rect.y = work_area.y + work_area.height - rect.height;
  return rect;
}

std::wstring GetPopupTypeName(int type) {
  switch (type) {
    case 1: return L"oxe";
    case 2: return L"update";
    case 3: return L"alert";
    case 4: return L"progress";
    case 5:
    case 12: return L"warning";
    default: return L"info";
  }
}
