#pragma once

#include "client/ui_lib/command.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Chains of commands ("{step}{step}"), each step run when the previous one
// reported completion. The runner posts WM_QV_CHAIN_STEP to its window for
// each step; no window of this program is its receiver, so chains stay inert.
class CommandChainRunner {
 public:
  struct Chain {
    platform::ui::WindowHandle window = 0;
    std::vector<std::unique_ptr<QvHtm_Command>> steps;
    std::int32_t id = 0;
    bool superseded = false;
  };

  // Registers a chain and posts its first step. Without a window to run it, a
  // chain would wait forever: it is dropped (its id is still used).
  void Start(const std::wstring& text, platform::ui::WindowHandle window, const platform::htmlkit::Element& source);
  void StepDone(std::int32_t id, const std::wstring& verb, platform::ui::WindowHandle window);

  void SetWindow(platform::ui::WindowHandle window) noexcept { window_ = window; }
  platform::ui::WindowHandle Window() const noexcept { return window_; }
  const std::map<std::int32_t, std::unique_ptr<Chain>>& Chains() const noexcept { return chains_; }
  std::int32_t NextId() const noexcept { return next_id_; }

 private:
  std::map<std::int32_t, std::unique_ptr<Chain>> chains_;
  std::int32_t next_id_ = 0;
  platform::ui::WindowHandle window_ = 0;
};
