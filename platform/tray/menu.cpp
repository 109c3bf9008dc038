/*
 * Rewrites a menu text's '&' marks as '_' marks in one left-to-right pass.
 */
#include "platform/tray/menu.h"

namespace platform::tray {

std::string LabelFromMenuText(std::string_view text) {
  std::string label;
  label.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      label += "__";
    } else if (c != '&') {
      label.push_back(c);
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      label.push_back('&');
      // Without this skip the second '&' would be read as a mark, and "R&&D" would give "R&_D"
      // instead of "R&D".
      ++i;
    } else if (i + 1 < text.size()) {
      label.push_back('_');  // the next character is the access key
    }
  }
  return label;
}

}  // namespace platform::tray
