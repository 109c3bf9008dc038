/*
 * Translates GDK key values, modifier bits and key events into the key codes, state bits and
 * characters the page's key handling takes, in plain functions that keep no state.
 */
#include "platform/htmlkit/gtk/key_map.h"

#include "platform/htmlkit/dom/constants.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

namespace platform::htmlkit {

std::uint32_t KeyCodeOfKeyval(unsigned keyval) {
  switch (keyval) {
    case GDK_KEY_BackSpace: return key::kBack;
    case GDK_KEY_Tab:
    // GDK reports Shift+Tab as a key value of its own. Both give Tab, and the shift is read from
    // the modifier state.
    case GDK_KEY_ISO_Left_Tab: return key::kTab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return key::kReturn;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return key::kShift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return key::kControl;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return key::kAlt;
    case GDK_KEY_Escape: return key::kEscape;
    case GDK_KEY_space: return key::kSpace;
    case GDK_KEY_Page_Up: return key::kPageUp;
    case GDK_KEY_Page_Down: return key::kPageDown;
    case GDK_KEY_End: return key::kEnd;
    case GDK_KEY_Home: return key::kHome;
    case GDK_KEY_Left: return key::kLeft;
    case GDK_KEY_Up: return key::kUpArrow;
    case GDK_KEY_Right: return key::kRight;
    case GDK_KEY_Down: return key::kDownArrow;
    case GDK_KEY_Delete: return key::kDelete;
    default: break;
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return key::kF1 + (keyval - GDK_KEY_F1);
  // Key codes ignore case: a and A both give 65. The case survives only in CharacterOfKey.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  return 0;
}

std::uint32_t KeyStateOfModifiers(unsigned modifiers) {
  std::uint32_t state = 0;
  if (modifiers & GDK_CONTROL_MASK) state |= key::kControlPressed;
  if (modifiers & GDK_SHIFT_MASK) state |= key::kShiftPressed;
  // MOD1 is the modifier that normally stands for Alt.
  if (modifiers & GDK_MOD1_MASK) state |= key::kAltPressed;
  return state;
}

char32_t CharacterOfKey(const GdkEventKey& event) {
  if (event.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return 0;
  const guint32 character = gdk_keyval_to_unicode(event.keyval);
  // Drops control codes, so Return, Tab or Backspace types nothing. A key without a character
  // gives 0 and falls under the same test.
  if (character < 0x20 || character == 0x7F) return 0;
  return static_cast<char32_t>(character);
}

}  // namespace platform::htmlkit
