/*
 * Maps page elements to the accessibility numbers in the msaa namespace: one function yields a
 * role, the other a mask of state bits. The role comes from an ordered series of tests in which
 * the first hit wins, so moving a row or test can change what an element reports. The states
 * accumulate instead: each kit bit found adds its own. Neither function keeps anything between
 * calls, and a null element gives 0 from both.
 */
#include "client/ui_lib/accessible_roles.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

using platform::htmlkit::Element;
namespace state = platform::htmlkit::state;
using namespace msaa;

// Control types the role table names; the kit lacks some of them (11, 15 to
// 21, 25, 26, 31 and 43), and their rows never match.
std::uint32_t RoleOfControlType(int type) {
  // 0 doubles as "no role", which lets the caller go on to its later tests; no real role has that
  // number.
  switch (type) {
    case 2:
    case 3:
    case 10:
    case 11:
    case 12:
    case 15:
    case 16: return ROLE_TEXT;
    case 4: return ROLE_PUSHBUTTON;
    case 5: return ROLE_CHECKBUTTON;
    case 6: return ROLE_RADIOBUTTON;
    case 7:
    case 8: return ROLE_LIST;
    case 9: return ROLE_COMBOBOX;
    case 13: return ROLE_PROGRESSBAR;
    case 14: return ROLE_SLIDER;
    case 17: return ROLE_SCROLLBAR;
    case 18: return ROLE_LINK;
    case 19: return ROLE_MENUBAR;
    case 20: return ROLE_MENUPOPUP;
    case 21: return ROLE_BUTTONDROPDOWN;
    case 26: return ROLE_PANE;
    case 31: return ROLE_TOOLTIP;
    default: return 0;
  }
}

// Tested in order and before the control type, so an element matching ".taskbar" is a menu bar
// whatever kind of control it is.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> kClassRules = {{
    {".taskbar", ROLE_MENUBAR},
    {".taskbar .sub_menu", ROLE_MENUPOPUP},
    {".taskbar .sub_menu .item", ROLE_MENUITEM},
    {".qv_combobox", ROLE_COMBOBOX},
    {"[name=\"popup\"]", ROLE_COMBOBOX},
    {".list > table > tr > th", ROLE_COLUMNHEADER},
}};

// Note that "text" here gives static text (41), while the text control types give ROLE_TEXT (42).
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 11> kRoleAttributes = {{
    {"menubar", ROLE_MENUBAR},
    {"option", ROLE_LISTITEM},
    {"statusbar", ROLE_STATUSBAR},
    {"toolbar", ROLE_TOOLBAR},
    {"panel", ROLE_PANE},
    {"group", ROLE_GROUPING},
    {"menu-item", ROLE_MENUITEM},
    {"dialog", ROLE_DIALOG},
    {"page-tab", ROLE_PAGETAB},
    {"page-tab-list", ROLE_PAGETABLIST},
    {"text", ROLE_STATICTEXT},
}};

// One kit bit may set several bits: kCurrent gives 0x2 | 0x4 = 0x6.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 9> kKitStates = {{
    {state::kLink, STATE_LINKED},
    {state::kActive, STATE_PRESSED},
    {state::kVisited, STATE_TRAVERSED},
    {state::kCurrent, STATE_SELECTED | STATE_FOCUSED},
    {state::kChecked, STATE_CHECKED | STATE_SELECTED},
    {state::kReadOnly, STATE_READONLY},
    {state::kExpanded, STATE_EXPANDED},
    {state::kCollapsed, STATE_COLLAPSED},
    {state::kFocusable, STATE_FOCUSABLE},
}};

}  // namespace

std::uint32_t AccessibleRoleOfElement(const Element& element) {
  if (!element) return 0;
  for (const auto& [selector, role] : kClassRules) {
    if (element.Matches(selector)) return role;
  }
  const int type = static_cast<int>(element.GetControlType());
  if (type == 25) return 0;
  // A control type with a role outranks the attributes below: type 4 with an "href" stays a push
  // button.
  if (const std::uint32_t role = RoleOfControlType(type)) return role;
  if (element.HasAttribute("href")) return ROLE_LINK;
  const Element parent = element.Parent();
  if (element.Matches("menu li") && parent && static_cast<int>(parent.GetControlType()) == 20) return ROLE_MENUITEM;
  if (element.Matches(".path") || element.Matches(".txt")) return ROLE_STATICTEXT;
  // The value must equal a name exactly; an unknown one is no answer, and the tests below still
  // run.
  if (const auto role_attribute = element.GetAttribute("role")) {
    for (const auto& [name, role] : kRoleAttributes) {
      if (*role_attribute == name) return role;
    }
  }
  if ((element.State() & state::kPopup) != 0) return ROLE_MENUPOPUP;
  if (element.HasAttribute("qv_command")) return ROLE_PUSHBUTTON;
  if (element.HasAttribute("IDS")) return ROLE_STATICTEXT;
  if (element.Matches("#caption")) return ROLE_TITLEBAR;
  if (element.Matches("widget[type=\"select-dropdown\"] option") || element.Matches("select option")) {
    return ROLE_MENUITEM;
  }
  if (element.Matches(".edit_cur_item")) return ROLE_TEXT;
  return 0;
}

std::uint32_t AccessibleStateOfElement(const Element& element, bool window_has_focus) {
  if (!element) return 0;
  const std::uint32_t kit = element.State();
  std::uint32_t bits = 0;
  // Keyboard focus counts only while the window has it; the table's kCurrent row sets
  // STATE_FOCUSED regardless of the window.
  if ((kit & state::kFocus) != 0 && window_has_focus) bits |= STATE_FOCUSED;
  for (const auto& [from, to] : kKitStates) {
    if ((kit & from) != 0) bits |= to;
  }
  // Added to the bits above: a checked but disabled element gives 0x10 | 0x2 | 0x1 = 0x13.
  if (!element.IsEnabled()) bits |= STATE_UNAVAILABLE;
  if (!element.IsVisible()) bits |= STATE_INVISIBLE | STATE_OFFSCREEN;
  return bits;
}
