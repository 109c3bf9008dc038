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
  // Creates a new empty folder with a unique name in the same temporary
  // folder, 0700 (mkdtemp): nobody else can list it, nor put or swap a file
  // in it. Empty on failure, with the reason in kzr::win32::GetLastError().
  static std::wstring GetPrivateTempFolder();
};

}  // namespace kzr::root
