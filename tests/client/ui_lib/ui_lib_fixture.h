#pragma once

#include "client/browser/browser_window_params.h"
#include "client/browser/ui_app.h"
#include "client/ui_lib/config_item.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/win_app.h"
#include "platform/os/virtual_clock.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Veilpath::testing {

// Settings in memory: items bind "RW" (or the given key) to a value in `store`.
class FakeConfigFactory final : public QvConfigFactory {
 public:
  std::unique_ptr<QvCfg_Item> CreateItem(const platform::htmlkit::Element& element, std::uint32_t kind,
                                         const std::wstring* context, const std::wstring* key) override;

  std::map<std::wstring, platform::htmlkit::Value> store;  // by key (path and context)
  std::uint32_t save_status = 0;
  std::uint32_t read_status = 0;  // what reading an element's value answers
  bool make_items = true;
  std::vector<std::wstring> saved;  // keys, in order
};

// The UI library's application with every operation recorded.
class TestApp final : public QvApp, public UIApp {
 public:
  explicit TestApp(platform::os::Clock& clock, std::string ca_file = {});

  kzr::common_ui::ModuleHandle GetInstanceHandle() override { return &kzr::common_ui::ProgramModule(); }
  bool OnQvCommand(QvHtm_Command& command) override;
  QvConfigFactory* GetConfigFactory() override { return factory; }
  QvToasterManager* GetToasterManager() override { return toaster_manager; }
  std::uint32_t DetectScreenReader() override { return screen_reader; }
  std::int32_t WriteBinaryValue(const std::wstring& key, const void* data, std::uint32_t size) override;
  std::int32_t ReadBinaryValue(const std::wstring& key, void* buffer, std::uint32_t size, std::uint32_t* read) override;
  bool GetHtmlFragment(const std::wstring& id, std::wstring& text) override;
  ChildWindow CreateBrowserWindow(BrowserWindowParams* params) override;
  bool EvaluateCondition(const std::wstring& condition, const platform::htmlkit::Element& element) override;
  bool ValidateValue(const platform::htmlkit::Value& value, const std::wstring& rule, std::wstring& error,
                     const platform::htmlkit::Element& element) override;
  void OnValuesSaved() override { ++values_saved; }
  std::shared_ptr<FlashControl> NewFlashControl() override { return flash_control; }
  void Report(const std::wstring& line) override { reports.push_back(line); }
  int Log(int level, const std::wstring& area, const std::wstring& component, const std::wstring& text) override;

  FakeConfigFactory* factory = nullptr;
  QvToasterManager* toaster_manager = nullptr;
  std::uint32_t screen_reader = 0;       // what screen-reader detection finds
  std::set<std::wstring> handled_verbs;  // app commands OnQvCommand answers true for
  std::vector<std::wstring> commands;    // app commands seen (text)
  std::map<std::wstring, std::vector<std::uint8_t>> binary_values;
  bool reads_without_data = false;  // answers 0 without filling the buffer
  std::map<std::wstring, std::wstring> fragments;
  std::vector<BrowserWindowParams> browser_windows;
  std::map<std::wstring, bool> conditions;
  std::vector<std::wstring> reports;
  std::vector<kzr::ui::logs::LogRecord> logs;
  std::vector<std::wstring> opened_urls;
  std::shared_ptr<FlashControl> flash_control;  // what a Flash widget gets; none by default
  int values_saved = 0;
};

// A host with a window handle of its own and no display.
class TestHost : public QvHtm_Base, public platform::ui::MessageTarget {
 public:
  TestHost();
  ~TestHost() override;

  platform::ui::WindowHandle GetHwnd() const override { return handle_; }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  bool OnQvCommand(QvHtm_Command& command) override;
  bool IsWindowEnabled() const override { return enabled; }

  void Load(std::string_view html) { LoadHtml(html); }
  platform::htmlkit::Element ById(std::string_view id) const { return FindById(id); }

  std::set<std::wstring> handled_verbs;  // verbs the window's own OnQvCommand takes
  std::vector<std::wstring> window_commands;
  std::vector<std::uint32_t> messages;
  std::vector<std::wstring> behavior_commands;  // what WM_QV_BEHAVIOR_COMMAND carried
  bool enabled = true;

 private:
  platform::ui::WindowHandle handle_ = 0;
};

// A host that is also a framework window (a main window).
class TestWindowHost final : public TestHost, public WndBase {
 public:
  platform::ui::WindowHandle GetSafeHwnd() const override { return GetHwnd(); }
  const std::wstring* ContentsPage() const override { return contents_page.empty() ? nullptr : &contents_page; }
  std::wstring contents_page;
};

}  // namespace Veilpath::testing
