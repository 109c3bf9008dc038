#pragma once

#include "platform/htmlkit/dom/element.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CommandChainRunner;

// The window messages of commands.
inline constexpr std::uint32_t WM_QV_CHILD_COMMAND = platform::ui::message::kApp + 3;
inline constexpr std::uint32_t WM_QV_CHAIN_STEP = platform::ui::message::kApp + 5;

// A command of the user interface: a short text whose ':'-separated words
// name a target and a verb ("app:start_veil_path").
class Command {
 public:
  Command() = default;
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  virtual bool Execute(platform::ui::WindowHandle window) = 0;
  virtual std::wstring VerbText() const = 0;

  std::int32_t chain_id = -1;  // the chain this is a step of; -1 for none
  CommandChainRunner* runner = nullptr;
  std::wstring text;  // after parsing: without its parameter list
};

// A command of a page. Parsing rewrites legacy texts, recognises a chain
// ("{...}{...}"), cuts off a parameter list "(name=value,...)" and splits the
// words on ':' (backtick quoting); a first word that names no target gets
// "app" in front, "load_page" gets "frame".
class QvHtm_Command : public Command {
 public:
  explicit QvHtm_Command(const wchar_t* text, platform::htmlkit::Element source = {});
  QvHtm_Command(const std::wstring& command_text, platform::htmlkit::Element source_element = {})
      : QvHtm_Command(command_text.c_str(), std::move(source_element)) {}

  bool Execute(platform::ui::WindowHandle window) override;
  std::wstring VerbText() const override;
  virtual void Parse();
  // The second word, or nothing.
  std::optional<std::wstring> Verb() const;

  std::optional<std::wstring> GetParam(const std::wstring& name) const;
  bool HasOpenGuiParam() const { return parameters.contains(L"opengui"); }
  std::wstring GetOpenGuiParam() const { return GetParam(L"opengui").value_or(std::wstring()); }
  const std::wstring& Target() const;

  bool is_chain = false;
  platform::htmlkit::Element source;
  std::map<std::wstring, std::wstring> parameters;
  std::vector<std::wstring> words;
};

// For "shell_exec": the rest of the text from its first "http:" on, else its
// first "https:" on, found after the first character; empty for none.
std::wstring ShellExecUrl(const std::wstring& text);
