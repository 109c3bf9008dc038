/*
 * Works out where an HTML dialog's window goes and how big it is, and stores its rectangle and
 * element states through the application's values. RestoreWindowPlacement starts from the current
 * rectangle, takes what the stored one offers, fills the remaining sides from the page's content,
 * and moves the window after FitIntoWorkArea has adjusted the result. SaveWindowRect writes the
 * byte layout that StoredRectangle reads back, under the same RectangleKey. The element states
 * travel the same way, one value per element.
 */
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/element_states.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"

#include <algorithm>

namespace {

using platform::htmlkit::Element;
using platform::ui::Rect;

constexpr int kOptimalWidth = 795;
constexpr int kOptimalHeight = 560;
constexpr int kThickFrame = 2;

// Lowest byte first: 1B 03 00 00 reads as 795. Each byte is widened to unsigned before its shift,
// so a top byte of 0x80 or more never shifts into a sign bit.
std::int32_t ReadInt32(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24);
}

void WriteInt32(std::uint8_t* bytes, std::int32_t value) {
  const auto word = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

}  // namespace

// The 16 bytes hold left, top, right and bottom. The sides are subtracted in 64 bits, so extreme
// edges cannot overflow before the range check. Edges 100, 50, 895, 610 give a 795 by 560 window
// at 100, 50; a short value, or an empty, inverted or oversized rectangle, gives nothing.
std::optional<Rect> StoredRectangle(const std::uint8_t (&bytes)[16], std::uint32_t read) {
  if (read != sizeof bytes) return std::nullopt;
  const std::int64_t left = ReadInt32(bytes);
  const std::int64_t top = ReadInt32(bytes + 4);
  const std::int64_t width = ReadInt32(bytes + 8) - left;
  const std::int64_t height = ReadInt32(bytes + 12) - top;
  if (width <= 0 || height <= 0 || width > kMaxStoredWindowSide || height > kMaxStoredWindowSide) return std::nullopt;
  return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height)};
}

void StoreRectangle(const Rect& rect, std::uint8_t (&bytes)[16]) {
  WriteInt32(bytes, rect.x);
  WriteInt32(bytes + 4, rect.y);
  WriteInt32(bytes + 8, rect.x + rect.width);
  WriteInt32(bytes + 12, rect.y + rect.height);
}

// The right and bottom edges are pulled in first and the left and top last, so an oversized window
// keeps its top-left corner in view. In a 1920 by 1040 area at 0, 0, a full-screen height of 1080
// first moves y to -40, then back to 0.
Rect FitIntoWorkArea(Rect rect, const Rect& work_area, bool full_screen) {
  if (!full_screen) {
    rect.width = std::min(rect.width, work_area.width);
    rect.height = std::min(rect.height, work_area.height);
  }
  if (rect.Right() > work_area.Right()) rect.x -= rect.Right() - work_area.Right();
  if (rect.Bottom() > work_area.Bottom()) rect.y -= rect.Bottom() - work_area.Bottom();
  rect.x = std::max(rect.x, work_area.x);
  rect.y = std::max(rect.y, work_area.y);
  return rect;
}

std::wstring QvHtm_Dialog::RectangleKey() const { return L"rect_v8_" + WithoutFirstEight(PageName()); }

// A given_flags of -1 means the dialog's own flags. Bits 0x07 ask for the stored rectangle, 0x08
// and 0x10 let width and height change, 0x20 centres when nothing was stored, and 0x100 centres on
// the parent.
void QvHtm_Dialog::RestoreWindowPlacement(std::int64_t given_flags) {
  platform::ui::Window* window = GetWindow();
  if (window == nullptr) return;
  const auto flags = static_cast<std::uint32_t>(given_flags == -1 ? PlacementFlags() : given_flags);
  const Rect current = window->WindowRect();
  int left = current.x;
  int top = current.y;
  int width = current.width;
  int height = current.height;
  // These two stay true while a side still has to come from the content; a stored side clears its
  // own.
  bool size_width = (flags & 0x08) != 0;
  bool size_height = (flags & 0x10) != 0;
  bool saved = false;
  QvApp* app = QvApp::Current();

  if ((flags & 0x07) != 0 && app != nullptr) {
    std::uint8_t bytes[16] = {};
    std::uint32_t read = 0;
    const std::int32_t status = app->ReadBinaryValue(RectangleKey(), bytes, sizeof bytes, &read);
    if (const auto stored = status == 0 ? StoredRectangle(bytes, read) : std::nullopt) {
      // The position is taken whenever a valid rectangle was read, whichever of the 0x07 bits
      // asked for it. Flags 0x1C therefore restore the position but size the window to its
      // content.
      left = stored->x;
      top = stored->y;
      if ((flags & 0x01) != 0 && size_width) {
        width = stored->width;
        size_width = false;
      }
      if ((flags & 0x02) != 0 && size_height) {
        height = stored->height;
        size_height = false;
      }
      saved = true;
    }
  }

  bool full_screen = false;
  // Without a stored rectangle this runs even when neither side is to be sized, because
  // full_screen is decided here and changes the fitting below.
  if (size_width || size_height || !saved) {
    int content_width = width;
    int content_height = height;
    platform::htmlkit::HtmlView* view = GetView();
    const Element body = FindById("body");
    const Element root = GetRootElement();
    if (body && body.HasAttribute("initial_width") && body.HasAttribute("initial_height") && view != nullptr) {
      // The root carries the initial size only while it is measured. Update has to come between
      // setting the styles and measuring, or the minimum sizes would not reflect them.
      root.SetStyleAttribute("width", body.AttributeOr("initial_width"));
      root.SetStyleAttribute("height", body.AttributeOr("initial_height"));
      GetDocument().Update();
      content_width = view->MinWidth();
      content_height = view->MinHeight(content_width);
      root.SetStyleAttribute("width", "");
      root.SetStyleAttribute("height", "");
    } else if (body && body.HasAttribute("optimal_window_size")) {
      content_width = kOptimalWidth;
      content_height = kOptimalHeight;
    } else if (body && body.HasAttribute("full_screen")) {
      const Rect screen = platform::ui::ScreenRect();
      content_width = screen.width;
      content_height = screen.height;
      full_screen = true;
    } else if (view != nullptr) {
      const bool thick_frame = (Options() & kDialogResizable) != 0 && (Options() & kDialogFrameless) == 0;
      content_width = view->MinWidth() + (thick_frame ? kThickFrame : 0);
      content_height = view->MinHeight(view->MinWidth()) + (thick_frame ? kThickFrame : 0);
    }
    // Only the sides still open take the measured size; a stored width can stand beside a measured
    // height.
    if (size_width) width = content_width;
    if (size_height) height = content_height;
  }

  window->MoveWindow(FitIntoWorkArea(Rect{left, top, width, height}, platform::ui::WorkArea(), full_screen));
  UpdateMinTrackSize();
  // Centring follows the move because it depends on the new size. A stored position rules out the
  // first branch, but 0x100 still overrides it.
  if (!saved && (flags & 0x20) != 0) {
    window->Center(nullptr);
  } else if ((flags & 0x100) != 0) {
    window->Center(ParentWindow());
  }
  window->Present();
}

void QvHtm_Dialog::UpdateMinTrackSize() {
  // A page with a caption cannot be made narrower than its content, nor lower
  // than its content is at that width; within the work area, so that the
  // minimum never pushes the window off the screen.
  platform::ui::Window* window = GetWindow();
  platform::htmlkit::HtmlView* view = GetView();
  if (window == nullptr || view == nullptr || !IsDocumentComplete() || !FindById("caption")) return;
  const Rect work = platform::ui::WorkArea();
  // The width is capped first, so the height is measured at the width that is really set as the
  // minimum.
  const int width = std::min(view->MinWidth(), work.width);
  window->SetMinimumSize(width, std::min(view->MinHeight(width), work.height));
}

void QvHtm_Dialog::SaveWindowRect() {
  platform::ui::Window* window = GetWindow();
  QvApp* app = QvApp::Current();
  // A minimised or dead window leaves the previously stored rectangle untouched.
  if (window == nullptr || !window->IsAlive() || window->IsMinimized() || app == nullptr) return;
  std::uint8_t bytes[16] = {};
  StoreRectangle(window->WindowRect(), bytes);
  app->WriteBinaryValue(RectangleKey(), bytes, sizeof bytes);
}

void QvHtm_Dialog::SaveRegStates(const Element& root) {
  QvApp* app = QvApp::Current();
  if (app == nullptr) return;
  for (const Element& element : SelectElements(root, "[REG]", true)) {
    // The key must be built exactly as in RestoreRegStates, or a saved state is not found again.
    WriteStateWord(*app, StateKey(WithoutFirstEight(PageName()), element), element);
  }
}

void QvHtm_Dialog::RestoreRegStates(const Element& root) {
  QvApp* app = QvApp::Current();
  if (app == nullptr) return;
  for (const Element& element : SelectElements(root, "[REG]", true)) {
    RestoreStateWord(*app, StateKey(WithoutFirstEight(PageName()), element), element, false);
  }
}
