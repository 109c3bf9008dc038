// A key file of the registry store, which any process with access to the
// folder may have changed: it parses or is refused as corrupt, and what
// parses is written back to a text that parses to the same key.
#include "platform/registry/key_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace registry = platform::registry;

namespace {

bool Same(const registry::KeyContents& a, const registry::KeyContents& b) {
  if (a.key != b.key || a.values.size() != b.values.size()) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].name != b.values[i].name || !(a.values[i].value == b.values[i].value)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  registry::KeyContents contents;
  if (registry::ParseKey(text, contents)) return 0;
  // An empty file is a key that its writer has not filled yet: nothing to write back.
  if (text.empty()) return 0;

  const std::string written = registry::SerializeKey(contents);
  registry::KeyContents again;
  if (registry::ParseKey(written, again) || !Same(again, contents)) std::abort();
  if (registry::SerializeKey(again) != written) std::abort();
  std::string file_name;
  if (!registry::KeyFileName(contents.key, file_name) && !file_name.ends_with(".key")) std::abort();
  return 0;
}
