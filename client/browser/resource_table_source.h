#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The program's resource table as C++ source, made at build time from a
// resource folder (each file a resource named by MakeResourceName of its path
// under the folder, typed by GetResourceType; a page "pages/<name>.htm" is
// the RT_HTML resource "IDR_HTM_<NAME>", without folder and extension, as
// windows load pages by name) and a folder of string tables
// ("<language id>.txt", string_block.h). Two files whose names map to one
// resource name, a string table that does not parse, or any other file in the
// strings folder are errors: the build stops.
struct ResourceTableSource {
  std::string source;
  std::optional<std::string> error;
};

ResourceTableSource GenerateResourceTable(const std::filesystem::path& resource_folder,
                                          const std::optional<std::filesystem::path>& strings_folder);
