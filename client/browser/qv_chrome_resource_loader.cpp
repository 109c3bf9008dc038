#include "client/browser/qv_chrome_resource_loader.h"

#include "client/browser/res_file_zip.h"
#include "kzr/exceptions/exceptions.h"

#include <new>

namespace kzr {
namespace {

constexpr std::uint32_t kAlreadyInitialized = 1247;
constexpr std::uint32_t kNotEnoughMemory = 8;

}  // namespace

QvChromeResourceLoader::QvChromeResourceLoader() {
  if (const std::uint32_t error = OpenPack(); error != 0) {
    throw kzr::exceptions::error(static_cast<std::int32_t>(error), "Failed to load resourceLib module");
  }
}

QvChromeResourceLoader::QvChromeResourceLoader(const std::filesystem::path& program_folder)
    : ResourceLoader(program_folder) {
  if (const std::uint32_t error = OpenPack(); error != 0) {
    throw kzr::exceptions::error(static_cast<std::int32_t>(error), "Failed to load resourceLib module");
  }
}

std::uint32_t QvChromeResourceLoader::OpenPack() {
  if (pack_) return kAlreadyInitialized;
  auto pack = std::unique_ptr<ResFileInterface>(
      new (std::nothrow) ResFileZip(ResourceFolder() + L"resources.pak", GENERIC_READ, OPEN_EXISTING));
  if (!pack) return kNotEnoughMemory;
  if (const std::uint32_t error = pack->Open(); error != 0) return error;
  pack_ = std::move(pack);
  return 0;
}

bool QvChromeResourceLoader::Load(ResourceRequest request, ResourceData& out) {
  return ResourceLoader::Load(std::move(request), out);
}

bool QvChromeResourceLoader::LoadFile(const std::wstring& name, ResourceData& out) {
  // The pack takes names as C strings: a NUL would name another entry.
  if (name.find(L'\0') != std::wstring::npos) return true;
  std::uint32_t size = 0;
  const std::uint32_t query = pack_ ? pack_->ReadEntry(name.c_str(), nullptr, &size) : 0;
  // The pack has the entry but it is too large to read: the pack's answer
  // stands (no data); the folder's file never stands in for an entry.
  if (query == kNotEnoughMemory) return true;
  if (size == 0) return ResourceLoader::LoadFile(name, out);
  auto buffer = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
  if (buffer && pack_->ReadEntry(name.c_str(), buffer.get(), &size) == 0) {
    out.Owned = std::move(buffer);
    out.Data = out.Owned.get();
    out.Size = size;
  }
  return true;
}

}  // namespace kzr
