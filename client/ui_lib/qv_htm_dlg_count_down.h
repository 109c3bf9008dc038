#pragma once

#include "client/ui_lib/qv_htm_dialog.h"

#include <string>

// An HTML dialog that can gather the values of the page's ".getval" elements
// into one text when a command's element asks for it ("gathervalues").
class QvHtm_DlgCountDown : public QvHtm_Dialog {
 public:
  // Frameless, the window region its client rectangle.
  static constexpr std::uint32_t kOptions = 129;

  explicit QvHtm_DlgCountDown(WndBase* parent = nullptr);

  bool OnQvCommand(QvHtm_Command& command) override;

  // id="value"; for every non-empty value, in document order.
  const std::string& GatheredValues() const noexcept { return gathered_values_; }

 private:
  std::string gathered_values_;
};

// The gathered-values text of the ".getval" elements under the root: each
// value inside double quotes, its quotes and backslashes escaped so that no
// value can end its field early and forge another.
std::string GatherValues(const platform::htmlkit::Element& root);
