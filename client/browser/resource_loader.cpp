/*
 * Answers the embedded browser's resource requests by URL scheme. Load passes a file request to
 * LoadFile, which reads below the resource folder into a buffer the ResourceData owns, and a res
 * request to LoadFromPE, which looks up a derived name and type and lends a pointer into the
 * module's table. The two report a miss differently: LoadFromPE returns false, while LoadFile
 * returns true and leaves the caller to look at Data.
 */
#include "client/browser/resource_loader.h"

#include "client/browser/client_limits.h"
#include "client/browser/resource_name.h"
#include "kzr/exceptions/exceptions.h"
#include "platform/os/system_paths.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kzr::common_ui {
namespace {

std::wstring TrimSlashes(std::wstring_view text) {
  while (!text.empty() && text.front() == L'/') text.remove_prefix(1);
  while (!text.empty() && text.back() == L'/') text.remove_suffix(1);
  return std::wstring(text);
}

// A name that stays inside the resource folder: relative, no ".." step, no NUL.
bool IsNameInsideFolder(std::wstring_view name) {
  if (name.empty() || name.front() == L'/' || name.front() == L'\\') return false;
  if (name.find(L'\0') != std::wstring_view::npos) return false;
  std::size_t start = 0;
  // The bound includes size() so that an empty last step is a valid start. "a/.." is checked as
  // "a", then ".."; a name such as "a..b" passes because whole steps are compared.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of(L"/\\", start), name.size());
    if (name.substr(start, end - start) == L"..") return false;
    start = end + 1;
  }
  return true;
}

// The whole regular file, or nothing.
std::unique_ptr<std::uint8_t[]> ReadRegularFile(const std::wstring& path, std::uint32_t& size) {
  size = 0;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type is checked on
  // the open descriptor, so the file checked is the file read.
  const platform::os::UniqueFd fd(
      ::open(platform::os::Utf8FromWide(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const auto length = static_cast<std::uint64_t>(status.st_size);
  // An empty file counts as not found, so a returned buffer holds at least one byte.
  if (length == 0 || length > client_limits::kMaxResourceFileBytes) return nullptr;
  auto buffer = std::make_unique<std::uint8_t[]>(length);
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(fd.get(), buffer.get() + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    // Zero here means the file ended before the length fstat gave; size is still 0, matching the
    // null result.
    if (got <= 0) return nullptr;
    done += static_cast<std::uint64_t>(got);
  }
  size = static_cast<std::uint32_t>(length);
  return buffer;
}

std::filesystem::path ProgramFolderOrThrow() {
  auto folder = platform::os::SystemPaths::ProgramFolder();
  if (folder.empty()) throw kzr::exceptions::fatal("GetModuleFileName failed, cannot locate resources");
  return folder;
}

}  // namespace

ResourceLoader::ResourceLoader() : ResourceLoader(ProgramFolderOrThrow()) {}

ResourceLoader::ResourceLoader(const std::filesystem::path& program_folder)
    : resource_folder_(platform::os::WideFromUtf8((program_folder / "Resources").string()) + L"/") {}

bool ResourceLoader::Load(ResourceRequest request, ResourceData& out) {
  switch (request.Kind) {
    case UrlSchemeKind::File: return LoadFile(TrimSlashes(request.Path), out);
    case UrlSchemeKind::Res: {
      std::wstring_view url = request.Url;
      if (url.starts_with(L"res:")) url.remove_prefix(4);
      const std::wstring name = MakeResourceName(TrimSlashes(url));
      return LoadFromPE(name, GetResourceType(TrimSlashes(request.Path)), out);
    }
    default: return false;
  }
}

bool ResourceLoader::LoadFromPE(std::wstring_view name, const ResourceType& type, ResourceData& out) {
  const ModuleHandle module = GetModule();
  const ResourceEntry* entry = module == nullptr ? nullptr : module->Find(name, type);
  if (entry == nullptr) return false;
  out.ResourceInfo = entry;
  out.ResourceHandle = entry;
  out.Data = entry->data.data();
  out.Size = static_cast<std::uint32_t>(entry->data.size());
  return true;
}

bool ResourceLoader::LoadFile(const std::wstring& name, ResourceData& out) {
  // Returns before touching out, so the caller must pass a fresh record to see null Data.
  if (!IsNameInsideFolder(name)) return true;
  out.FilePath = resource_folder_ + name;
  std::uint32_t size = 0;
  out.Owned = ReadRegularFile(out.FilePath, size);
  out.Data = out.Owned.get();
  out.Size = size;
  return true;
}

bool ResourceLoader::LoadElement(int, std::wstring&) { return false; }

ModuleHandle ResourceLoader::GetModule() { return &ProgramModule(); }

}  // namespace kzr::common_ui
