#pragma once

#include <cstdint>

// The numbers the UI library reads and writes: element states, event groups,
// behavior events, control types and data kinds. They are part of the kit's
// interface and never change.
namespace platform::htmlkit {

namespace state {
inline constexpr std::uint32_t kLink = 0x1;
inline constexpr std::uint32_t kHover = 0x2;
inline constexpr std::uint32_t kActive = 0x4;
inline constexpr std::uint32_t kFocus = 0x8;
inline constexpr std::uint32_t kVisited = 0x10;
inline constexpr std::uint32_t kCurrent = 0x20;
inline constexpr std::uint32_t kChecked = 0x40;
inline constexpr std::uint32_t kDisabled = 0x80;
inline constexpr std::uint32_t kReadOnly = 0x100;
inline constexpr std::uint32_t kExpanded = 0x200;
inline constexpr std::uint32_t kCollapsed = 0x400;
inline constexpr std::uint32_t kFocusable = 0x2000;
inline constexpr std::uint32_t kTabFocus = 0x20000;
inline constexpr std::uint32_t kPopup = 0x08000000;
}  // namespace state

// Event groups a handler subscribes to.
namespace group {
inline constexpr std::uint32_t kMouse = 0x1;
inline constexpr std::uint32_t kKey = 0x2;
inline constexpr std::uint32_t kFocus = 0x4;
inline constexpr std::uint32_t kTimer = 0x10;
inline constexpr std::uint32_t kDraw = 0x40;
inline constexpr std::uint32_t kBehaviorEvent = 0x100;
inline constexpr std::uint32_t kMethodCall = 0x200;
inline constexpr std::uint32_t kAll = 0xFFFF;
}  // namespace group

// Behavior event codes. Codes from 0x200 on belong to the application; the kit
// carries them like its own.
namespace event {
inline constexpr std::uint32_t kButtonClick = 0x0;
inline constexpr std::uint32_t kButtonPress = 0x1;
inline constexpr std::uint32_t kButtonStateChanged = 0x2;
inline constexpr std::uint32_t kEditValueChanging = 0x3;
inline constexpr std::uint32_t kEditValueChanged = 0x4;
inline constexpr std::uint32_t kSelectSelectionChanged = 0x5;
inline constexpr std::uint32_t kSelectStateChanged = 0x6;
inline constexpr std::uint32_t kPopupRequest = 0x7;
inline constexpr std::uint32_t kPopupReady = 0x8;
inline constexpr std::uint32_t kPopupDismissed = 0x9;
inline constexpr std::uint32_t kMenuItemActive = 0xA;
inline constexpr std::uint32_t kMenuItemClick = 0xB;
inline constexpr std::uint32_t kContextMenuSetup = 0xF;
inline constexpr std::uint32_t kUiStateChanged = 0x95;
inline constexpr std::uint32_t kFirstApplicationEvent = 0x200;

// Phase and outcome bits added to the code a handler sees.
inline constexpr std::uint32_t kSinking = 0x8000;
inline constexpr std::uint32_t kHandled = 0x10000;
// The code without the phase and outcome bits.
constexpr std::uint32_t Base(std::uint32_t code) { return code & ~(kSinking | kHandled); }
}  // namespace event

namespace mouse {
inline constexpr std::uint32_t kEnter = 0;
inline constexpr std::uint32_t kLeave = 1;
inline constexpr std::uint32_t kMove = 2;
inline constexpr std::uint32_t kUp = 3;
inline constexpr std::uint32_t kDown = 4;
inline constexpr std::uint32_t kDoubleClick = 5;
inline constexpr std::uint32_t kWheel = 6;
}  // namespace mouse

namespace key {
inline constexpr std::uint32_t kDown = 0;
inline constexpr std::uint32_t kUp = 1;
inline constexpr std::uint32_t kChar = 2;

// Modifier bits of a key or mouse event.
inline constexpr std::uint32_t kControlPressed = 0x1;
inline constexpr std::uint32_t kShiftPressed = 0x2;
inline constexpr std::uint32_t kAltPressed = 0x4;

// Key codes of the keys the kit itself reacts to (virtual-key numbers).
inline constexpr std::uint32_t kBack = 8;
inline constexpr std::uint32_t kTab = 9;
inline constexpr std::uint32_t kReturn = 13;
inline constexpr std::uint32_t kShift = 16;
inline constexpr std::uint32_t kControl = 17;
inline constexpr std::uint32_t kAlt = 18;
inline constexpr std::uint32_t kEscape = 27;
inline constexpr std::uint32_t kSpace = 32;
inline constexpr std::uint32_t kPageUp = 33;
inline constexpr std::uint32_t kPageDown = 34;
inline constexpr std::uint32_t kEnd = 35;
inline constexpr std::uint32_t kHome = 36;
inline constexpr std::uint32_t kLeft = 37;
inline constexpr std::uint32_t kUpArrow = 38;
inline constexpr std::uint32_t kRight = 39;
inline constexpr std::uint32_t kDownArrow = 40;
inline constexpr std::uint32_t kDelete = 46;
inline constexpr std::uint32_t kF1 = 0x70;
inline constexpr std::uint32_t kF4 = 0x73;
}  // namespace key

namespace focus {
inline constexpr std::uint32_t kLost = 0;
inline constexpr std::uint32_t kGot = 1;
}  // namespace focus

// Mouse buttons of a mouse event.
namespace button {
inline constexpr std::uint32_t kMain = 0x1;
inline constexpr std::uint32_t kProp = 0x2;
inline constexpr std::uint32_t kMiddle = 0x4;
}  // namespace button

enum class ControlType : int {
  kNone = 0,
  kUnknown = 1,
  kEdit = 2,
  kNumeric = 3,
  kButton = 4,
  kCheckBox = 5,
  kRadio = 6,
  kSelectSingle = 7,
  kSelectMultiple = 8,
  kDropDownSelect = 9,
  kTextArea = 10,
  kPassword = 12,
  kProgress = 13,
  kSlider = 14,
};

// What a resource request asks for.
enum class DataKind : int { kHtml = 0, kImage = 1, kStyle = 2, kCursor = 3 };

// The host's answer to a resource request.
enum class LoadResult : int {
  kOk = 0,       // data given, or the kit may load the URL itself
  kDiscard = 1,  // the resource is not loaded at all
};

// Where a popup appears relative to its anchor: 9 puts it below the anchor,
// left edges aligned (flipped above when it does not fit below).
inline constexpr int kPopupBelowAnchor = 9;

}  // namespace platform::htmlkit
