#pragma once

#include <string>

namespace kzr::root {

class CStr {
 public:
  // Creates a new empty file with a unique name in the temporary folder
  // ($TMPDIR when it names a directory, else /tmp), readable and writable by
  // the owner only, and returns its full path. The file is left in place so
  // the name stays reserved until the caller overwrites, moves or removes it.
  // Empty on failure, with the reason in kzr::win32::GetLastError().
  static std::wstring GetTempFile();
};

}  // namespace kzr::root
