#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::tray {

// One entry of a tray icon's menu.
struct MenuItem {
  std::uint32_t id = 0;  // the command a click posts; none for a separator
  std::string label;     // UTF-8, '_' before the access key
  bool enabled = true;
  bool separator = false;

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
  std::vector<MenuItem> items;

  friend bool operator==(const Menu&, const Menu&) = default;
};

// A menu text of the system's form ("&Connect", "R&&D") as a label: '&'
// before the access key becomes '_', "&&" a plain '&', a plain '_' "__".
std::string LabelFromMenuText(std::string_view text);

}  // namespace platform::tray
