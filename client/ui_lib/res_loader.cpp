#include "client/ui_lib/res_loader.h"

#include "client/browser/resource_name.h"
#include "client/ui_lib/res_dll.h"
#include "client/ui_lib/ui_language.h"
#include "platform/os/utf8.h"

#include <array>
#include <utility>

namespace {

using kzr::common_ui::ModuleHandle;
using kzr::common_ui::ResourceType;

constexpr std::size_t kMirrorSlack = 200;

bool IsEmpty(ModuleHandle module) { return module == nullptr; }

}  // namespace

std::string MirrorForRightToLeft(std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNames = {{
      {"padding-left", "padding-right"},
      {"padding-right", "padding-left"},
      {"margin-left", "margin-right"},
      {"margin-right", "margin-left"},
      {"border-left", "border-right"},
      {"border-right", "border-left"},
  }};
  std::string mirrored;
  mirrored.reserve(bytes.size() + kMirrorSlack);
  std::size_t at = 0;
  while (at < bytes.size()) {
    for (const auto& [name, mirror] : kNames) {
      if (bytes.substr(at).starts_with(name)) {
        mirrored += mirror;
        at += name.size();
        break;
      }
    }
    // The byte after a replaced name is copied untested; at the end there is none.
    if (at < bytes.size()) mirrored.push_back(bytes[at++]);
  }
  return mirrored;
}

ResLoader::ResLoader(std::wstring_view url, int kind, ModuleHandle module) : url_(url), module_(module) {
  if (url.size() <= 5 || !url.starts_with(L"res:")) return;
  const bool string_module = url[4] == L'$';
  const bool theme_module = url[4] == L'#';
  const std::wstring_view path = url.substr(string_module || theme_module ? 5 : 4);
  const std::wstring name = kzr::common_ui::MakeResourceName(path);
  switch (kind) {
    case 0:
    case 2: LoadFromModules(string_module, theme_module, name, kzr::common_ui::kRtHtml, true); break;
    case 1: LoadFromModules(string_module, theme_module, name, kzr::common_ui::kHtmlImg, false); break;
    case 3: LoadFromModules(string_module, theme_module, name, kzr::common_ui::kRtCursor, false); break;
    default: break;
  }
}

bool ResLoader::LoadFromModule(ModuleHandle module, std::wstring_view name, const ResourceType& type, bool mirror) {
  const kzr::common_ui::ResourceEntry* entry = module == nullptr ? nullptr : module->Find(name, type);
  if (entry == nullptr) return false;
  handle_ = entry;
  data_ = entry->data;
  if (mirror && IsRightToLeftLanguage(UiLanguage)) {
    mirrored_ = MirrorForRightToLeft(std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()));
  }
  return true;
}

bool ResLoader::LoadFromModules(bool string_module, bool theme_module, std::wstring_view name, const ResourceType& type,
                                bool mirror) {
  const ThemeResDll& modules = ResourceModules();
  if (!IsEmpty(modules.LanguageModule()) && LoadFromModule(modules.LanguageModule(), name, type, mirror)) return true;
  if (!IsEmpty(module_) && LoadFromModule(module_, name, type, mirror)) return true;
  if (string_module && !IsEmpty(modules.StringModule()) && LoadFromModule(modules.StringModule(), name, type, mirror)) {
    return true;
  }
  if (theme_module && !IsEmpty(modules.ThemeModule())) return LoadFromModule(modules.ThemeModule(), name, type, mirror);
  return LoadFromModule(ProgramModuleHandle(), name, type, mirror);
}

std::string_view ResLoader::Text() const noexcept {
  if (!mirrored_.empty()) return mirrored_;
  return std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size());
}

std::optional<std::string> ResourceDataLoader(std::string_view url, int kind) {
  const ResLoader loader(platform::os::WideFromUtf8(url), kind);
  if (!loader.Found()) return std::nullopt;
  return std::string(loader.Text());
}
