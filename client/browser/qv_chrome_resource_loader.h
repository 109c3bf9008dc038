#pragma once

#include "client/browser/res_file_interface.h"
#include "client/browser/resource_loader.h"

#include <memory>

namespace kzr {

// The client's loader: "file" names come from the resource pack
// "resources.pak" in the resource folder first, then from the folder. An
// entry the pack holds but cannot read (damaged, or over the size bound)
// gives no data: the folder is read only for names the pack has no bytes for.
class QvChromeResourceLoader : public common_ui::ResourceLoader {
 public:
  // Opens the pack; throws kzr::exceptions::error "Failed to load
  // resourceLib module" when it cannot (the client does not start).
  QvChromeResourceLoader();
  explicit QvChromeResourceLoader(const std::filesystem::path& program_folder);

  bool Load(ResourceRequest request, ResourceData& out) override;
  bool LoadFile(const std::wstring& name, ResourceData& out) override;

  // 1247 while a pack is held; otherwise the pack's Open result.
  std::uint32_t OpenPack();

 private:
  std::unique_ptr<ResFileInterface> pack_;
};

}  // namespace kzr
