#pragma once

#include "client/browser/resource_data.h"
#include "client/browser/resource_module.h"

#include <filesystem>
#include <string>

namespace kzr::common_ui {

// Turns a request of the embedded browser into bytes: "res" names from the
// program's resources ("IDR_HTM_" and the upper-cased path), "file" names
// from the folder "Resources" beside the program.
class ResourceLoader {
 public:
  // The resource folder is the program's folder and "Resources/"; throws
  // kzr::exceptions::fatal "GetModuleFileName failed, cannot locate
  // resources" when the program's path cannot be read.
  ResourceLoader();
  // With the program's folder given (tests, tools).
  explicit ResourceLoader(const std::filesystem::path& program_folder);
  virtual ~ResourceLoader() = default;
  ResourceLoader(const ResourceLoader&) = delete;
  ResourceLoader& operator=(const ResourceLoader&) = delete;

  virtual bool Load(ResourceRequest request, ResourceData& out);
  virtual bool LoadFromPE(std::wstring_view name, const ResourceType& type, ResourceData& out);
  // True also when nothing was found (then Size is 0 and Data null). A name
  // with "..", an absolute name, one with a NUL, anything but a regular file
  // and a file above client_limits::kMaxResourceFileBytes are not found; a
  // file that reads short gives no data.
  virtual bool LoadFile(const std::wstring& name, ResourceData& out);
  // Maps an element number to a URL; no loader of this program knows any.
  virtual bool LoadElement(int element_id, std::wstring& url);
  virtual ModuleHandle GetModule();

  const std::wstring& ResourceFolder() const noexcept { return resource_folder_; }

 private:
  std::wstring resource_folder_;  // ends with '/'
};

}  // namespace kzr::common_ui
