// A user's XDG user-dirs file, which the service reads from the caller's home
// to find its desktop: whatever it names is absolute or none.
#include "service/host/command/desktop_shortcut.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto folder = Veilpath::DesktopFolderFromUserDirs(text, "/home/user");
  if (folder && !folder->is_absolute()) std::abort();
  return 0;
}
