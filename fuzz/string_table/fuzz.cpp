// String tables: the source files the build reads and the blocks the program
// reads back. Every string a table accepts reads back unchanged from the
// blocks built of it, and reading a damaged block never goes past its end.
#include "client/browser/string_block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = kzr::common_ui::ParseStringTable(text);
  if (!table.error) {
    const auto blocks = kzr::common_ui::BuildStringBlocks(table.strings);
    for (const auto& [id, string] : table.strings) {
      const auto read = kzr::common_ui::ReadBlockString(blocks.at(kzr::common_ui::StringBlockOf(id)), id % 16);
      if (!read || *read != string) std::abort();
    }
  }
  for (std::uint32_t index = 0; index < 17; ++index) {
    kzr::common_ui::ReadBlockString(std::span<const std::uint8_t>(data, size), index);
  }
  return 0;
}
