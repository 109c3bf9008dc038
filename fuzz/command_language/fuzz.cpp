// Command texts of pages (qv_command, script calls, queued texts): parsing
// and chain splitting on any text. A parsed command never has an empty word
// or parameter name, a chain has no words, and the first word is a target.
#include "client/ui_lib/command.h"
#include "client/ui_lib/command_chain_runner.h"
#include "client/ui_lib/quoted_split.h"
#include "client/ui_lib/res_loader.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = platform::os::WideFromUtf8(bytes);
  const QvHtm_Command command(text);
  if (command.is_chain && !command.words.empty()) std::abort();
  for (const auto& word : command.words) {
    if (word.empty()) std::abort();
  }
  for (const auto& [name, value] : command.parameters) {
    if (name.empty()) std::abort();
  }
  static constexpr std::array<std::wstring_view, 7> kTargets = {
      L"app", L"frame", L"behavior", L"shell_exec", L"child_window", L"click_button", L"this_window"};
  if (!command.words.empty() && std::find(kTargets.begin(), kTargets.end(), command.words.front()) == kTargets.end()) {
    std::abort();
  }
  // A runner without a window drops the chain, whatever its text.
  CommandChainRunner runner;
  runner.Start(text, 0, {});
  if (!runner.Chains().empty()) std::abort();

  SplitQuoted(text, L',', Backticks::kKeep);
  SplitPlain(text, L"==");
  // Each swapped name (11 bytes or more) is one byte longer or shorter.
  const std::string mirrored = MirrorForRightToLeft(bytes);
  const std::size_t swaps = bytes.size() / 11;
  if (mirrored.size() + swaps < bytes.size() || mirrored.size() > bytes.size() + swaps) std::abort();
  return 0;
}
