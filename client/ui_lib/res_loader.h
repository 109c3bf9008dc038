#pragma once

#include "client/browser/resource_module.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Loads one "res:" URL from the resource modules: "res:" and the path, the
// path turned into the resource name ("IDR_HTM_" and the upper-cased path,
// '/', '\', '.' and '-' as '_'); "res:$" asks the string module first,
// "res:#" the theme module. The kit's data kind chooses the type: 0 (HTML)
// and 2 (style) RT_HTML, mirrored for right-to-left languages; 1 (image)
// "HTML_IMG"; 3 (cursor) RT_CURSOR.
class ResLoader {
 public:
  ResLoader(std::wstring_view url, int kind, kzr::common_ui::ModuleHandle module = nullptr);
  virtual ~ResLoader() = default;
  ResLoader(const ResLoader&) = delete;
  ResLoader& operator=(const ResLoader&) = delete;

  virtual bool LoadFromModule(kzr::common_ui::ModuleHandle module, std::wstring_view name,
                              const kzr::common_ui::ResourceType& type, bool mirror);
  virtual bool LoadFromModules(bool string_module, bool theme_module, std::wstring_view name,
                               const kzr::common_ui::ResourceType& type, bool mirror);

  // Data or mirrored text was found.
  bool Found() const noexcept { return data_.data() != nullptr || !mirrored_.empty(); }
  // The mirrored text when one was made, else the resource as stored.
  std::string_view Text() const noexcept;
  const std::wstring& Url() const noexcept { return url_; }
  const kzr::common_ui::ResourceEntry* ResourceHandle() const noexcept { return handle_; }

 private:
  std::wstring url_;
  std::span<const std::uint8_t> data_;
  const kzr::common_ui::ResourceEntry* handle_ = nullptr;
  std::string mirrored_;
  kzr::common_ui::ModuleHandle module_ = nullptr;
};

// The right-to-left form of a page or style sheet: padding, margin and border
// "-left" and "-right" swapped, byte by byte, nothing else.
std::string MirrorForRightToLeft(std::string_view bytes);

// The kit's data loader (installed by QvApp::InitHtmlEngine).
std::optional<std::string> ResourceDataLoader(std::string_view url, int kind);
