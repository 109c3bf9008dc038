/*
 * Reads zip archives independently of the code under test and damages them on purpose. The listing
 * functions go through minizip, while the patching functions edit the raw bytes of an archive held
 * in a string. Both patches first find the entry's central-directory header and follow the offset
 * stored there to its local header. They overwrite in place, so no other offset in the archive
 * moves.
 */
#include "tests/client/browser/zip_bytes.h"

#include <minizip/unzip.h>

#include <stdexcept>

namespace Veilpath::testing {
namespace {

// Zip fields are little-endian. Each byte goes through unsigned char first, since a negative char
// would spread its sign over the higher bits, and at() throws when the field runs past the end.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at))) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 2))) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 3))) << 24;
}

std::uint16_t Read16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

void Write32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value >> (8 * i));
}

// The offset of the central-directory header of the named entry.
std::size_t CentralHeaderOf(const std::string& zip, const std::string& name) {
  // 46 is the size of the fixed part of a central header, so every fixed field read below lies
  // inside the string.
  for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
    if (Read32(zip, at) != 0x02014b50) continue;
    const std::uint16_t length = Read16(zip, at + 28);
    // The name follows the fixed part. compare clips a name that would run past the end, and the
    // length check then rejects it.
    if (zip.compare(at + 46, length, name) == 0 && length == name.size()) return at;
  }
  throw std::runtime_error("no entry " + name);
}

}  // namespace

// An archive that cannot be opened gives an empty list, the same as one without entries.
std::vector<std::string> ZipEntryNames(const std::filesystem::path& path) {
  std::vector<std::string> names;
  unzFile zip = unzOpen(path.c_str());
  if (zip == nullptr) return names;
  for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip)) {
    char name[1024] = {};
    unz_file_info info{};
    unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    names.emplace_back(name);
  }
  unzClose(zip);
  return names;
}

std::optional<std::map<std::string, std::string>> ZipEntriesCrcChecked(const std::filesystem::path& path) {
  unzFile zip = unzOpen(path.c_str());
  if (zip == nullptr) return std::nullopt;
  std::map<std::string, std::string> entries;
  bool good = true;
  for (int result = unzGoToFirstFile(zip); good && result == UNZ_OK; result = unzGoToNextFile(zip)) {
    char name[1024] = {};
    unz_file_info info{};
    unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    std::string content(info.uncompressed_size, '\0');
    // The order matters: minizip reports a CRC mismatch when an entry is closed after being read
    // to its end. A failure at any step ends the loop, and the entries gathered so far are
    // dropped.
    good = unzOpenCurrentFile(zip) == UNZ_OK &&
           unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size())) ==
               static_cast<int>(content.size()) &&
           unzCloseCurrentFile(zip) == UNZ_OK;
    entries[name] = content;
  }
  unzClose(zip);
  if (!good) return std::nullopt;
  return entries;
}

void PatchDeclaredSize(std::string& zip, const std::string& name, std::uint32_t size) {
  const std::size_t central = CentralHeaderOf(zip, name);
  // Offset 24 of the central header is the uncompressed size and offset 42 is the position of the
  // local header, where the same size stands at offset 22. The data, its CRC and the compressed
  // size stay as they were, so the entry now contradicts itself.
  Write32(zip, central + 24, size);
  Write32(zip, Read32(zip, central + 42) + 22, size);
}

void BreakLocalHeader(std::string& zip, const std::string& name) {
  const std::size_t central = CentralHeaderOf(zip, name);
  // The central directory stays intact, so the entry is still listed and the damage shows only
  // when its local header is read.
  Write32(zip, Read32(zip, central + 42), 0x12345678);
}

}  // namespace Veilpath::testing
