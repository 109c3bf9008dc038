#pragma once

#include "tests/fixtures/file_text.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath::testing {

// The entry names of a zip archive in directory order (minizip directly).
std::vector<std::string> ZipEntryNames(const std::filesystem::path& path);
// Every entry read whole by a fresh minizip reader, which checks each CRC;
// nullopt when any entry fails.
std::optional<std::map<std::string, std::string>> ZipEntriesCrcChecked(const std::filesystem::path& path);

// Changes the uncompressed size an entry declares, in its local and central headers.
void PatchDeclaredSize(std::string& zip, const std::string& name, std::uint32_t size);
// Breaks the signature of an entry's local header.
void BreakLocalHeader(std::string& zip, const std::string& name);

}  // namespace Veilpath::testing
