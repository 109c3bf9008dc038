#include "kzr/base/temp_file.h"

#include "kzr/base/win32_error.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace kzr::root {
namespace {

std::filesystem::path TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder != nullptr && *folder == '/') {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder;
  }
  return "/tmp";
}

}  // namespace

std::wstring CStr::GetTempFile() {
  std::string name = (TempFolder() / "vp-XXXXXX").string();
  // mkstemp creates the file exclusively with mode 0600, so no other user can
  // take the name first or read what the caller writes there.
  const platform::os::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) {
    kzr::win32::SetLastError(kzr::win32::FromErrno(errno));
    return {};
  }
  kzr::win32::SetLastError(kzr::win32::kSuccess);
  return platform::os::WideFromUtf8(name);
}

}  // namespace kzr::root
