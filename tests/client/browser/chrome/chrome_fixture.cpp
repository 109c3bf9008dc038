/*
 * Builds the test app around a fake engine and a loader that can redirect, and an owner that
 * records the calls pages make. MakeParts notes plain pointers to loader and engine before the app
 * takes ownership, so tests can reach both through Fake() and Loader(). RecordingOwner registers
 * itself as a message target, and CreateWindow then sends it the create message.
 */
#include "tests/client/browser/chrome/chrome_fixture.h"

namespace Veilpath::testing {

bool ElementLoader::Load(ResourceRequest request, ResourceData& out) {
  // A redirect returns false with RedirectUrl filled in, so callers must look at that field before
  // they take the result for a missing resource.
  if (const auto redirect = redirects.find(request.Url); redirect != redirects.end()) {
    out.RedirectUrl = redirect->second;
    return false;
  }
  return ResourceLoader::Load(std::move(request), out);
}

bool ElementLoader::LoadElement(int element_id, std::wstring& url) {
  const auto found = elements.find(element_id);
  // An unknown number leaves `url` untouched.
  if (found == elements.end()) return false;
  url = found->second;
  return true;
}

ChromeTestApp::Parts ChromeTestApp::MakeParts(platform::os::Clock& clock, const std::filesystem::path& program_folder,
                                              std::unique_ptr<platform::browser::BrowserEngine> engine) {
  auto loader =
      std::make_unique<ElementLoader>(program_folder.empty() ? std::filesystem::temp_directory_path() : program_folder);
  if (!engine) engine = std::make_unique<FakeBrowserEngine>();
  // The pointers must be read before the moves on the next line. An engine passed in that is not a
  // FakeBrowserEngine gives null here, and Fake() must then not be called.
  Parts parts{loader.get(), dynamic_cast<FakeBrowserEngine*>(engine.get()), {}};
  parts.parts = QvChromeAppParts{std::move(loader), std::move(engine), &clock};
  return parts;
}

ChromeTestApp::ChromeTestApp(platform::os::Clock& clock, const std::filesystem::path& program_folder,
                             std::unique_ptr<platform::browser::BrowserEngine> engine)
    : ChromeTestApp(MakeParts(clock, program_folder, std::move(engine))) {}

ChromeTestApp::ChromeTestApp(Parts&& parts)
    : QvChromeApp(std::move(parts.parts)), fake_(parts.fake), loader_(parts.loader) {}

RecordingOwner::RecordingOwner(QvChromeApp& app, BrowserWindowParams params)
    : CefWindowOwner(app, std::move(params)), handle_(platform::ui::RegisterTarget(*this)) {}

RecordingOwner::~RecordingOwner() { platform::ui::UnregisterTarget(handle_); }

void RecordingOwner::CreateWindow(std::function<void()> on_destroyed) {
  if (!on_destroyed) on_destroyed = [this] { ++host_destroyed; };
  CreateHostWindow(handle_, std::move(on_destroyed));
  // Sent after the host window exists, since handling it creates the browser inside.
  platform::ui::SendMessage(handle_, platform::ui::message::kCreate, 0, 0);
}

bool RecordingOwner::CallJsFunction(const std::string& name, const platform::browser::BridgeList& args,
                                    platform::browser::BridgeList* reply) {
  // Recorded before the answer is decided, so refused calls are seen too. A null `reply` marks a
  // call that wants none.
  calls.push_back({name, args, reply != nullptr});
  if (answer && reply != nullptr) *reply = reply_with;
  return answer;
}

std::intptr_t RecordingOwner::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  bool handled = false;
  return HandleWindowMessage(handle_, message, wparam, lparam, handled);
}

BrowserWindowParams MakeParams(const std::wstring& url, platform::ui::WindowHandle parent) {
  BrowserWindowParams params;
  params.url = url;
  params.id = "web";
  params.loading = "res:loading.htm";
  params.offline = "res:offline.htm";
  params.parent = parent;
  return params;
}

}  // namespace Veilpath::testing
