/*
 * Cuts a text into brace groups, makes each group a command and files the commands as one chain
 * under a fresh id. Start posts the first step; StepDone, told which verb has finished, drops the
 * front command and posts for the next one. A chain leaves the map when its steps run out.
 */
#include "client/ui_lib/command_chain_runner.h"

#include "client/browser/client_limits.h"

#include <algorithm>

namespace {

bool HasLoadPageStep(const CommandChainRunner::Chain& chain) {
  return std::any_of(chain.steps.begin(), chain.steps.end(),
                     [](const auto& step) { return step->VerbText() == L"load_page"; });
}

}  // namespace

void CommandChainRunner::Start(const std::wstring& text, platform::ui::WindowHandle window,
                               const platform::htmlkit::Element& source) {
  auto chain = std::make_unique<Chain>();
  chain->id = next_id_++;
  chain->window = window_;
  // Text outside braces is skipped, and a last group without '}' runs to the end: "{a b}x{c" gives
  // "a b" and "c".
  std::size_t at = text.find(L'{');
  while (at != std::wstring::npos) {
    const std::size_t close = text.find(L'}', at + 1);
    const std::size_t end = close == std::wstring::npos ? text.size() : close;
    const std::wstring group = text.substr(at + 1, std::min(end - at - 1, client_limits::kMaxChainGroupCharacters));
    auto step = std::make_unique<QvHtm_Command>(group, source);
    step->chain_id = chain->id;
    step->runner = this;
    if (step->VerbText() == L"load_page") {
      // The new chain is not in the map yet, so it cannot mark itself. A superseded chain still
      // accepts StepDone but posts no further step.
      for (auto& [id, other] : chains_) {
        if (HasLoadPageStep(*other)) other->superseded = true;
      }
    }
    chain->steps.push_back(std::move(step));
    at = close == std::wstring::npos ? std::wstring::npos : text.find(L'{', close + 1);
  }
  // Nothing would ever run a chain without a receiving window.
  if (window_ == 0) return;
  const std::int32_t id = chain->id;
  chains_[id] = std::move(chain);
  platform::ui::PostMessage(window_, WM_QV_CHAIN_STEP, window, id);
}

void CommandChainRunner::StepDone(std::int32_t id, const std::wstring& verb, platform::ui::WindowHandle window) {
  const auto found = chains_.find(id);
  if (found == chains_.end()) return;
  Chain& chain = *found->second;
  // A report for a verb other than the front step's changes nothing, so a stray one cannot skip a
  // step.
  if (!chain.steps.empty() && chain.steps.front()->VerbText() == verb) {
    chain.steps.erase(chain.steps.begin());
    if (!chain.steps.empty() && !chain.superseded) {
      platform::ui::PostMessage(chain.window, WM_QV_CHAIN_STEP, window, id);
    }
  }
  if (chain.steps.empty()) chains_.erase(found);
}
