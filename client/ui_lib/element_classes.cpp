/*
 * Answers questions about an element's kind and surroundings, and builds paths in the program's
 * folder.
 */
#include "client/ui_lib/element_classes.h"

#include "platform/os/system_paths.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <array>

bool IsTextInputElement(const platform::htmlkit::Element& element) {
  if (!element) return false;
  // The kit's numbers of the text-entry control types.
  static constexpr std::array<int, 9> kTextTypes = {2, 3, 10, 12, 15, 16, 23, 24, 33};
  const int type = static_cast<int>(element.GetControlType());
  if (std::find(kTextTypes.begin(), kTextTypes.end(), type) != kTextTypes.end()) return true;
  // A drop-down is decided by "editable" alone; the class selectors below are not tried for it.
  if (element.GetControlType() == platform::htmlkit::ControlType::kDropDownSelect) {
    return element.HasAttribute("editable");
  }
  return element.Matches(".edit_cur_item") || element.Matches(".qv_combobox > .txt");
}

bool IsInCollapsedAncestor(const platform::htmlkit::Element& element) {
  // The walk starts at the parent, so an element that is itself collapsed but has no collapsed
  // ancestor gives false. A null element gives false too.
  for (platform::htmlkit::Element at = element ? element.Parent() : platform::htmlkit::Element(); at;
       at = at.Parent()) {
    if ((at.State() & platform::htmlkit::state::kCollapsed) != 0) return true;
  }
  return false;
}

std::wstring ProgramFolderPath(const std::wstring& name) {
  const auto folder = platform::os::SystemPaths::ProgramFolder();
  // Without this check the result would be "/" + name, a path at the root of the file system.
  if (folder.empty()) return {};
  return platform::os::WideFromUtf8(folder.string()) + L"/" + name;
}
