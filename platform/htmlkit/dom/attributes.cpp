/*
 * Looks attributes up and edits them by linear search over one vector, which keeps them in the
 * order of first setting.
 */
#include "platform/htmlkit/dom/attributes.h"

#include "platform/htmlkit/dom/ascii.h"

#include <algorithm>

namespace platform::htmlkit {

// The pointer leads into the vector's storage, so a later Set that appends, or a Remove, can leave
// it dangling.
const std::string* Attributes::Find(std::string_view name) const {
  for (const Attribute& item : items_) {
    if (ascii::EqualsIgnoringCase(item.name, name)) return &item.value;
  }
  return nullptr;
}

bool Attributes::Set(std::string_view name, std::string_view value) {
  for (Attribute& item : items_) {
    if (ascii::EqualsIgnoringCase(item.name, name)) {
      if (item.value == value) return false;
      // The name keeps its first spelling: setting "RW" after "rw" changes only the value.
      item.value.assign(value);
      return true;
    }
  }
  items_.push_back({std::string(name), std::string(value)});
  return true;
}

bool Attributes::Remove(std::string_view name) {
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [name](const Attribute& item) { return ascii::EqualsIgnoringCase(item.name, name); });
  if (found == items_.end()) return false;
  items_.erase(found);
  return true;
}

}  // namespace platform::htmlkit
