/*
 * Holds the master style sheet both as source text and as parsed rules and grows the two in step:
 * appended CSS is parsed alone, and its rules go behind the earlier ones, as in the text.
 */
#include "platform/htmlkit/dom/kit.h"

#include <cstdio>

namespace platform::htmlkit {

Kit::Kit(platform::os::Clock& clock) : clock_(clock), master_css_(KitMasterCss()) {
  master_rules_ = ParseStyleSheet(master_css_);
}

void Kit::AppendMasterCss(std::string_view css) {
  master_css_.append("\n");
  master_css_.append(css);
  auto rules = ParseStyleSheet(css);
  master_rules_.insert(master_rules_.end(), std::make_move_iterator(rules.begin()),
                       std::make_move_iterator(rules.end()));
}

void Kit::Report(std::string_view line) const {
  if (report_sink_) {
    report_sink_(line);
    return;
  }
  // The precision bounds the print to the view, which need not end in a null byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace platform::htmlkit
