/*
 * Gives the button-like elements of a window letters and digits as shortcuts and clicks the one
 * whose key is typed. Pressing Alt runs an assignment pass over the root and its frame pages,
 * which stores each choice in the element's "accesskey"; later key presses are matched against
 * that attribute. One set of taken keys spans the whole pass, so a letter used in the window's
 * page is not given again in a frame. The flags decide whether a press assigns, hides or
 * activates, and a timer started with the assignment brings up the badges later.
 */
#include "client/ui_lib/access_keys.h"

#include "client/browser/client_limits.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/localisation.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/utf8.h"

#include <array>

namespace {

using platform::htmlkit::ControlType;
using platform::htmlkit::Element;
namespace key = platform::htmlkit::key;

// The first entry also brings in elements of other kinds that the page marks itself; the value
// they carry is overwritten by the assignment.
constexpr std::string_view kCandidates =
    "[accesskey], widget[type=\"select-dropdown\"], widget[type=\"radio\"], widget[type=\"button\"],button, input, "
    ".flat_btn, widget[type=\"checkbox\"]";
constexpr std::size_t kLetters = 26;
constexpr std::size_t kDigits = 10;

// The roots keys are looked for in: the window's root, then the page of each
// frame under it.
std::vector<Element> KeyRoots(const Element& root) {
  // The window's own root comes first, so its elements choose their keys before those of the
  // frames and are tried first when a key is typed.
  std::vector<Element> roots{root};
  for (const Element& frame : root.Select("frame")) {
    if (const platform::htmlkit::Document* document = frame.FrameDocument()) {
      if (const Element frame_root = document->Root()) roots.push_back(frame_root);
    }
  }
  return roots;
}

// The letters and digits taken so far.
class UsedKeys {
 public:
  // Lower-case letters, spaces and accented characters are never free, so the text has to be
  // upper-cased before it is offered here.
  bool Free(wchar_t c) const {
    if (c >= L'A' && c <= L'Z') return !letters_[static_cast<std::size_t>(c - L'A')];
    if (c >= L'0' && c <= L'9') return !digits_[static_cast<std::size_t>(c - L'0')];
    return false;
  }
  void Take(wchar_t c) {
    if (c >= L'A' && c <= L'Z') letters_[static_cast<std::size_t>(c - L'A')] = true;
    if (c >= L'0' && c <= L'9') digits_[static_cast<std::size_t>(c - L'0')] = true;
  }
  // The first letter from A not taken, else the first digit; 0 when all are.
  wchar_t FirstFree() const {
    for (std::size_t i = 0; i < kLetters; ++i) {
      if (!letters_[i]) return static_cast<wchar_t>(L'A' + i);
    }
    for (std::size_t i = 0; i < kDigits; ++i) {
      if (!digits_[i]) return static_cast<wchar_t>(L'0' + i);
    }
    return 0;
  }

 private:
  std::array<bool, kLetters> letters_{};
  std::array<bool, kDigits> digits_{};
};

// The key of a normalised text: the first free initial of its words, else
// its first free character, else the first free key of all.
wchar_t ChooseKey(const std::wstring& text, const UsedKeys& used) {
  // With S taken, "SAVE AS" gives A, the initial of its second word; with S and A both taken, the
  // second loop gives V.
  bool word_start = true;
  for (const wchar_t c : text) {
    if (word_start && used.Free(c)) return c;
    word_start = c == L' ' || c == L'\n';
  }
  for (const wchar_t c : text) {
    if (used.Free(c)) return c;
  }
  return used.FirstFree();
}

std::wstring StringOfId(const std::string& id) {
  // A failed lookup gives an empty text, for which ChooseKey falls through to the first free key.
  return UiString(platform::os::WideFromUtf8(id), client_limits::kMaxStringCharacters).value_or(std::wstring());
}

bool IsRoot(const Element& self) { return self && !self.Parent(); }

}  // namespace

bool IsExcludedFromAccessKeys(const Element& element) {
  const ControlType type = element.GetControlType();
  if (type == ControlType::kProgress || type == ControlType::kSlider) return true;
  if (type == ControlType::kButton && element.AttributeOr("role") == "dropdown") return true;
  Element ancestor = element;
  for (int level = 1; level <= 5 && ancestor; ++level) {
    ancestor = ancestor.Parent();
    // Only the fourth and fifth ancestors are tested, so a ".list" nearer than that does not
    // exclude the element.
    if (level >= 4 && ancestor && ancestor.Matches(".list")) return true;
  }
  return element.HasAttribute("no_access_key");
}

Element NeighbourLabel(const Element& element) {
  Element start = element;
  const std::string tag = element.Tag();
  // For these tags the search starts at the parent, so what stands before the wrapping element is
  // looked at, not what stands before the tag itself.
  if ((tag == "input" || tag == "button") && element.Parent()) start = element.Parent();
  // A control is nobody's label: the search goes on before it.
  for (std::size_t steps = 0; start && steps < client_limits::kMaxStringCharacters; ++steps) {
    Element label;
    const Element parent = start.Parent();
    // In a table cell the label is sought in the cell before: that cell itself if it has a string,
    // else the first element in it that has one. The first cell of a row finds none.
    if (parent && parent.Tag() == "td") {
      if (const Element cell = parent.PreviousSibling())
        label = cell.HasAttribute("IDS") ? cell : cell.SelectFirst("[IDS]");
    } else {
      label = start.PreviousSibling();
    }
    if (!label || label.GetControlType() == ControlType::kNone) return label;
    start = label;
  }
  return {};
}

// The element's own string wins, then a string on or inside it, then a neighbouring label. The
// text can be empty although an element is returned; a null element means no label, and the
// candidate then stays without a key.
Element GetAccessKeyText(const Element& element, std::wstring& text) {
  text.clear();
  if (const auto string_id = element.GetAttribute("accesskey_str")) {
    text = StringOfId(*string_id);
    return element;
  }
  Element label = element.HasAttribute("IDS") ? element : element.SelectFirst("[IDS]");
  if (!label) label = NeighbourLabel(element);
  if (!label) return {};
  // A label without a string names the element with its own text.
  text = label.HasAttribute("IDS") ? StringOfId(label.AttributeOr("IDS")) : platform::os::WideFromUtf8(label.Text());
  return label;
}

bool ActivateAccessKey(const Element& element, std::uint32_t key_code) {
  if (!element || key_code == 0 || key_code > 0x10FFFF) return false;
  // Keys are stored in upper case, so a typed "s" has to become "S" to match.
  const std::wstring key = ToUpper(std::wstring(1, static_cast<wchar_t>(key_code)));
  // The typed key is compared with each attribute, never put into a selector.
  const Element target = FindByAttribute(element, "accesskey", platform::os::Utf8FromWide(key));
  // A disabled or hidden match is not clicked, and the false answer lets ActivateInWindow go on to
  // the next page.
  if (!target || key.empty() || !target.IsEnabled() || !target.IsVisible()) return false;
  if (target.GetControlType() == ControlType::kDropDownSelect) target.SetState(platform::htmlkit::state::kTabFocus, 0);
  target.Click();
  return true;
}

std::uint32_t AccessKeysBehavior::Subscription() const {
  return platform::htmlkit::group::kKey | platform::htmlkit::group::kTimer;
}

void AccessKeysBehavior::Attached(const Element& self) {
  if (!IsRoot(self)) return;
  // The flags are shared by all windows, so a newly attached root starts with no keys and the next
  // Alt assigns them for its page.
  assigned_ = false;
  alt_repeat_ = false;
  badges_shown_ = false;
}

void AccessKeysBehavior::AssignAccessKeys(const Element& root) {
  assigned_ = true;
  UsedKeys used;
  for (const Element& key_root : KeyRoots(root)) {
    for (const Element& candidate : key_root.Select(kCandidates)) {
      // Cleared before the tests below, so an element that is excluded, unlabelled or left without
      // a free key keeps no key from an earlier pass.
      candidate.SetAttribute("accesskey", "");
      if (IsExcludedFromAccessKeys(candidate)) continue;
      std::wstring text;
      if (!GetAccessKeyText(candidate, text)) continue;
      const wchar_t chosen = ChooseKey(ToUpper(text), used);
      if (chosen == 0) continue;
      used.Take(chosen);
      // The narrowing loses nothing: ChooseKey returns only A to Z, 0 to 9 or the 0 handled above.
      candidate.SetAttribute("accesskey", std::string(1, static_cast<char>(chosen)));
    }
  }
}

void AccessKeysBehavior::ShowForScreenReader(const Element& root) {
  if (!root) return;
  assigned_ = true;
  badges_shown_ = true;
  AssignAccessKeys(root);
}

void AccessKeysBehavior::HideAccessKeys(const Element& root) {
  assigned_ = false;
  badges_shown_ = false;
  if (root && root.GetDocument() != nullptr) root.GetDocument()->RequestRepaint();
}

bool AccessKeysBehavior::ActivateInWindow(const Element& root, std::uint32_t key_code) {
  for (const Element& key_root : KeyRoots(root)) {
    if (ActivateAccessKey(key_root, key_code)) return true;
  }
  return false;
}

bool AccessKeysBehavior::OnKey(const Element& self, platform::htmlkit::KeyEvent& event) {
  if (!IsRoot(self)) return false;
  const bool sinking = (event.code & platform::htmlkit::event::kSinking) != 0;
  const std::uint32_t code = platform::htmlkit::event::Base(event.code);
  if (sinking && code == key::kDown && event.key_code == key::kAlt) {
    // The first press assigns; a further one, from holding Alt or pressing it again, only marks
    // the repeat.
    if (!assigned_) {
      AssignAccessKeys(self);
      self.SetTimer(kBadgeDelay, kBadgeTimer);
      alt_repeat_ = false;
    } else {
      alt_repeat_ = true;
    }
    return false;
  }
  // A short tap leaves the keys assigned, so one can be typed alone. Holding Alt, or tapping it a
  // second time, sets the repeat mark, and the release then hides them.
  if (sinking && code == key::kUp && event.key_code == key::kAlt && alt_repeat_) {
    alt_repeat_ = false;
    HideAccessKeys(self);
    return false;
  }
  if (sinking && code == key::kDown && event.key_code == key::kEscape && assigned_) {
    HideAccessKeys(self);
    alt_repeat_ = false;
    return true;
  }
  const bool character = sinking && code == key::kChar;
  const bool with_alt =
      !sinking && code == key::kDown && (event.key_state & key::kAltPressed) != 0 && event.key_code != key::kAlt;
  // Activation stands last in the condition because it clicks: it must not run while no keys are
  // assigned.
  if ((character || with_alt) && assigned_ && ActivateInWindow(self, event.key_code)) {
    HideAccessKeys(self);
    return true;
  }
  return false;
}

bool AccessKeysBehavior::OnTimer(const Element& self, platform::htmlkit::TimerEvent& event) {
  if (!IsRoot(self) || event.id != kBadgeTimer) return false;
  // The keys work from the moment Alt goes down; the delay holds back only the badges.
  badges_shown_ = true;
  if (self.GetDocument() != nullptr) self.GetDocument()->RequestRepaint();
  return false;
}
