/*
 * Backs the UI library tests with in-memory doubles: settings live in a map, URLs and commands
 * land in vectors, and nothing is opened or displayed by this code. A test sets the public members
 * of the factory, app or host to choose the answers, drives the library, then reads what was
 * recorded. Items write back into the factory that made them, and the URL opener writes into its
 * app, so both owners must outlive what refers to them.
 */
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include "client/ui_lib/command.h"
#include "client/ui_lib/window_messages.h"
#include "platform/os/utf8.h"

#include <cstring>

namespace Veilpath::testing {
namespace {

class RecordingOpener final : public UrlOpener {
 public:
  explicit RecordingOpener(std::vector<std::wstring>& opened) : opened_(opened) {}
  std::shared_ptr<const OpenedUrl> Start(const std::wstring& url) override {
    opened_.push_back(url);
    return EndedOpen();
  }

 private:
  std::vector<std::wstring>& opened_;
};

class FakeConfigItem final : public QvCfg_Item {
 public:
  // With a key, Setup runs here without a context; CreateItem runs it again when a context is
  // given.
  FakeConfigItem(FakeConfigFactory& factory, const platform::htmlkit::Element& element, const std::wstring* key)
      : QvCfg_Item(element), factory_(factory) {
    if (key != nullptr) Setup(key, nullptr, {}, {});
  }
  std::wstring GetKey() const override { return Path(); }
  std::uint32_t ReadFromElement(const platform::htmlkit::Element& element) override {
    // The base reads first, so a non-zero read_status still comes after the element was read.
    QvCfg_Item::ReadFromElement(element);
    return factory_.read_status;
  }
  std::uint32_t Save() override {
    // A forced failure returns before store and saved change, so neither shows a failed save.
    if (factory_.save_status != 0) return factory_.save_status;
    // Path and context are joined with no separator; a test that seeds store must build its keys
    // the same way.
    factory_.store[GetKey() + Context()] = this->Value();
    factory_.saved.push_back(GetKey() + Context());
    return 0;
  }
  std::uint32_t Load() override {
    const auto found = factory_.store.find(GetKey() + Context());
    // A missing key answers 2 and leaves the item's value alone.
    if (found == factory_.store.end()) return 2;
    SetValue(found->second);
    return 0;
  }

 private:
  FakeConfigFactory& factory_;
};

}  // namespace

std::unique_ptr<QvCfg_Item> FakeConfigFactory::CreateItem(const platform::htmlkit::Element& element, std::uint32_t,
                                                          const std::wstring* context, const std::wstring* key) {
  if (!make_items) return nullptr;
  auto item = std::make_unique<FakeConfigItem>(*this, element, key);
  if (context != nullptr) {
    // An explicit key wins over the element's RW attribute.
    const std::wstring path = key != nullptr ? *key : platform::os::WideFromUtf8(element.AttributeOr("RW"));
    item->Setup(&path, nullptr, *context, item->Convert());
  }
  return item;
}

TestApp::TestApp(platform::os::Clock& clock, std::string ca_file)
    : QvApp(QvAppOptions{&clock, false, std::move(ca_file)}),
      UIApp(std::make_unique<kzr::common_ui::ResourceLoader>(std::filesystem::path("/nonexistent"))) {
  SetUrlOpener(std::make_shared<RecordingOpener>(opened_urls));
}

bool TestApp::OnQvCommand(QvHtm_Command& command) {
  commands.push_back(command.text);
  // Commands are recorded whether or not they are handled; only the verb is matched, not the full
  // text.
  return handled_verbs.contains(command.VerbText());
}

std::int32_t TestApp::WriteBinaryValue(const std::wstring& key, const void* data, std::uint32_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  binary_values[key] = std::vector<std::uint8_t>(bytes, bytes + size);
  return 0;
}

std::int32_t TestApp::ReadBinaryValue(const std::wstring& key, void* buffer, std::uint32_t size, std::uint32_t* read) {
  // Checked before the lookup, so even an unknown key answers 0, with buffer and read untouched.
  if (reads_without_data) return 0;
  const auto found = binary_values.find(key);
  if (found == binary_values.end()) return -1;
  // A short buffer gets a truncated value and still 0: 16 stored bytes read with size 4 copy 4 and
  // set read to 4.
  const std::uint32_t copied = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(found->second.size()));
  std::memcpy(buffer, found->second.data(), copied);
  if (read != nullptr) *read = copied;
  return 0;
}

bool TestApp::GetHtmlFragment(const std::wstring& id, std::wstring& text) {
  const auto found = fragments.find(id);
  if (found == fragments.end()) return false;
  text = found->second;
  return true;
}

ChildWindow TestApp::CreateBrowserWindow(BrowserWindowParams* params) {
  browser_windows.push_back(*params);
  return {};
}

bool TestApp::EvaluateCondition(const std::wstring& condition, const platform::htmlkit::Element&) {
  const auto found = conditions.find(condition);
  // A condition the test did not list holds, so only false ones need an entry.
  return found == conditions.end() || found->second;
}

bool TestApp::ValidateValue(const platform::htmlkit::Value& value, const std::wstring& rule, std::wstring& error,
                            const platform::htmlkit::Element&) {
  // "12a" fails, while empty text passes because it has no offending character; other rules accept
  // everything.
  if (rule == L"digits" && value.ToText().find_first_not_of("0123456789") != std::string::npos) {
    error = L"Digits only";
    return false;
  }
  return true;
}

int TestApp::Log(int level, const std::wstring& area, const std::wstring& component, const std::wstring& text) {
  logs.push_back(kzr::ui::logs::LogRecord{level, area, component, text});
  return 0;
}

// handle_ is the last member declared, so the recording vectors already exist when registration
// makes WindowProc reachable.
TestHost::TestHost() : handle_(platform::ui::RegisterTarget(*this)) {}

TestHost::~TestHost() { platform::ui::UnregisterTarget(handle_); }

std::intptr_t TestHost::WindowProc(std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
  messages.push_back(message);
  if (message == WM_QV_BEHAVIOR_COMMAND && lparam != 0) {
    // The text is copied during the call, so the sender's record need not outlive it.
    behavior_commands.push_back(reinterpret_cast<const BehaviorCommandRecord*>(lparam)->command);
  }
  return 0;
}

bool TestHost::OnQvCommand(QvHtm_Command& command) {
  window_commands.push_back(command.text);
  return handled_verbs.contains(command.VerbText());
}

}  // namespace Veilpath::testing
