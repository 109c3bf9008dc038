/*
 * Checks that a usable Flash control is registered, creates it with a replaced window procedure,
 * and loads movies into the controls attached to page elements. Availability is settled from the
 * registered server's path and that file's version before a window is made. A table keyed by
 * window handle remembers each control's former procedure until the window is destroyed. Controls
 * hang on their elements as shared pointers, which is where the movie setup finds them.
 */
#include "client/ui_lib/flash_host.h"

#include "client/browser/wide_case.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/element_classes.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"
#include "kzr/base/system_information.h"
#include "kzr/base/win32_error.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"
#include "platform/ui/messages.h"

#include <filesystem>
#include <map>

namespace {

using platform::htmlkit::Element;
using platform::ui::WindowHandle;

constexpr std::uint32_t kFlashVersion8 = 0x7FFFF;
constexpr std::string_view kFlashData = "p";

// The control is not owned here: it has to stay alive until its window gets the destroy message,
// which removes the entry.
struct Subclass {
  FlashControl* control = nullptr;
  WindowProcedure previous;
};

// Process-wide, GTK thread only.
std::map<WindowHandle, Subclass>& Subclasses() {
  static std::map<WindowHandle, Subclass> subclasses;
  return subclasses;
}

// Compares in upper case, so "InprocServer32" matches however it is spelled in the registry.
bool IsServerKey(const std::wstring& name) {
  const std::wstring upper = kzr::common_ui::UpperCaseOf(name);
  return upper == L"INPROCSERVER32" || upper == L"LOCALSERVER" || upper == L"LOCALSERVER32";
}

std::wstring TemporaryFolder() {
  std::error_code error;
  // The error_code form does not throw. The result ends in '/' because SetUpMovie appends file
  // names to it directly.
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::wstring(L"/tmp/") : platform::os::WideFromUtf8(folder.string()) + L"/";
}

// Variables and the movie are set first and play is called last. A FlashControlError from one of
// the calls skips the remaining ones and reaches the caller.
void SetUpMovie(FlashControl& control, const Element& element, const std::wstring& folder, const std::wstring& temp) {
  using Call = FlashControl::Call;
  const auto attribute = [&](std::string_view name) { return platform::os::WideFromUtf8(element.AttributeOr(name)); };
  control.Invoke(flash_dispid::kBGColor, Call::kPropertyPut, {L"#FFFFFF"});
  control.Invoke(flash_dispid::kSetVariable, Call::kMethod, {L"path", folder});
  control.Invoke(flash_dispid::kMovie, Call::kPropertyPut, {folder + attribute("name")});
  if (element.HasAttribute("settings")) {
    // "temp_settings" only chooses the folder; the file name comes from "settings". The data file
    // below works the same way.
    const std::wstring& base = element.HasAttribute("temp_settings") ? temp : folder;
    control.Invoke(flash_dispid::kSetVariable, Call::kMethod, {L"settings_file", base + attribute("settings")});
  }
  if (element.HasAttribute("data")) {
    const std::wstring& base = element.HasAttribute("temp_data") ? temp : folder;
    control.Invoke(flash_dispid::kSetVariable, Call::kMethod, {L"data_file", base + attribute("data")});
  }
  control.Invoke(flash_dispid::kPlay, Call::kMethod, {});
}

}  // namespace

// Takes the first server key with a text value, in the order the registry lists them. The path is
// cleared at once, so it is empty whenever the result is false.
bool GetComServerPath(FlashClassRegistry& registry, std::wstring_view clsid, std::wstring& path) {
  path.clear();
  const auto keys = registry.ServerKeys(clsid);
  if (!keys) return false;
  for (const FlashClassRegistry::ServerKey& key : *keys) {
    if (!IsServerKey(key.name) || (key.type != REG_SZ && key.type != REG_EXPAND_SZ)) continue;
    std::wstring value = key.value;
    if (value.find(L'~') != std::wstring::npos) {
      if (const auto slash = value.find(L'/'); slash != std::wstring::npos) value.resize(slash);
    }
    // Keeps the path at most kMaxComServerPath - 1 characters long.
    if (value.size() > kMaxComServerPath - 1) value.resize(kMaxComServerPath - 1);
    path = std::move(value);
    return true;
  }
  return false;
}

std::uint32_t GetFileVersion(const std::wstring& path, std::uint32_t& most_significant,
                             std::uint32_t& least_significant) {
  // Cleared first so that an error left by an earlier call is not reported as this one's.
  kzr::win32::SetLastError(0);
  const auto version = kzr::base::CurrentSystemInformation()->FileVersionOf(platform::os::Utf8FromWide(path));
  if (!version) {
    const std::uint32_t error = kzr::win32::GetLastError();
    // A failure that set no error still has to return something other than 0, which means success
    // here. The two outputs are then left untouched.
    return error != 0 ? error : ERROR_RESOURCE_TYPE_NOT_FOUND;
  }
  most_significant = (std::uint32_t{(*version)[0]} << 16) | (*version)[1];
  least_significant = (std::uint32_t{(*version)[2]} << 16) | (*version)[3];
  return 0;
}

bool IsFlashAvailable(FlashClassRegistry& registry) {
  std::wstring path;
  if (!GetComServerPath(registry, kFlashClsid, path)) return false;
  std::uint32_t most_significant = 0;
  std::uint32_t least_significant = 0;
  // An unreadable version counts as 0 and so as not available.
  if (GetFileVersion(path, most_significant, least_significant) != 0) most_significant = 0;
  return most_significant > kFlashVersion8;
}

bool CreateFlashControl(FlashControl& control, const platform::ui::Rect& rect, WindowHandle parent, int id,
                        FlashClassRegistry& registry) {
  if (!IsFlashAvailable(registry)) return false;
  if (!control.CreateControl(rect, parent, id)) return false;
  try {
    // A trial call: a control that was created but cannot answer it is destroyed again. This
    // happens before the procedure is replaced, so no table entry is left behind.
    control.Invoke(flash_dispid::kFlashVersion, FlashControl::Call::kMethod, {});
  } catch (const FlashControlError&) {
    control.DestroyWindow();
    return false;
  }
  const WindowHandle window = control.Handle();
  // The current procedure must be saved before SetProcedure replaces it; saved afterwards, the
  // entry would lead back to FlashWindowProc and recurse without end.
  Subclasses()[window] = Subclass{&control, control.Procedure()};
  control.SetProcedure([window](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    return FlashWindowProc(window, message, wparam, lparam);
  });
  return true;
}

std::intptr_t FlashWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  // Swallowed before the lookup, so the control's former procedure does not see a right click.
  if (message == platform::ui::message::kRightButtonDown) return 0;
  auto& subclasses = Subclasses();
  const auto found = subclasses.find(window);
  if (found == subclasses.end()) return 0;
  // Copied out because the entry may be erased below, while the destroy message must still reach
  // the former procedure.
  const WindowProcedure previous = found->second.previous;
  if (message == platform::ui::message::kDestroy) {
    // Puts the former procedure back before the entry goes, so later messages no longer come here.
    found->second.control->SetProcedure(previous);
    subclasses.erase(found);
  }
  return previous ? previous(message, wparam, lparam) : 0;
}

std::size_t FlashSubclassCount() { return Subclasses().size(); }

std::shared_ptr<FlashControl> GetFlashControl(const Element& element) {
  const std::any* data = element ? element.NativeData(kFlashData) : nullptr;
  const auto* control = data != nullptr ? std::any_cast<std::shared_ptr<FlashControl>>(data) : nullptr;
  // Hands out a shared pointer, so the control stays alive while the caller holds it, even if the
  // element's data is cleared meanwhile.
  return control != nullptr ? *control : nullptr;
}

void SetFlashControl(const Element& element, std::shared_ptr<FlashControl> control) {
  if (!element) return;
  if (control) {
    element.SetNativeData(kFlashData, std::move(control));
  } else {
    // A null control removes the entry instead of storing an empty pointer.
    element.ClearNativeData(kFlashData);
  }
}

void SetUpFlashMovies(QvHtm_Base& host, const Element& given) {
  // A null element means the host's whole page.
  const Element element = given ? given : host.GetRootElement();
  if (!element) return;
  for (const std::string_view id : {"flash1", "flash2"}) {
    const Element movie = FindByAttribute(element, "id", id);
    const std::shared_ptr<FlashControl> control = GetFlashControl(movie);
    // Also covers an id that is not on the page: FindByAttribute then gives a null element, for
    // which GetFlashControl gives null.
    if (!control || control->Handle() == 0) continue;
    if (platform::htmlkit::HtmlView* view = host.GetView()) {
      // The control is a window of its own, so it is moved onto the element's content box. This
      // comes before the "remote" test, so a refused movie's control is still placed.
      if (const auto box = view->GetView().Box(movie, platform::htmlkit::BoxKind::kContent)) {
        control->MoveWindow(*box, true);
      }
    }
    // A movie named by page text from anywhere ("remote") is never loaded.
    if (movie.HasAttribute("remote")) {
      if (QvApp* app = QvApp::Current()) app->Report(L"Flash movie of \"remote\" refused");
      continue;
    }
    // The try is inside the loop so that a failure in "flash1" does not keep "flash2" from being
    // set up.
    try {
      SetUpMovie(*control, movie, ProgramFolderPath(L"flash/"), TemporaryFolder());
    } catch (const FlashControlError&) {
      // A control that stops answering keeps its place and shows nothing new.
    }
  }
}
