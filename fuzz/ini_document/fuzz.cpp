// veilpath.ini, which the service reads and rewrites line by line: a file
// read and written again keeps every value, and a value that Set accepts
// reads back the same, also from the written file, while every other key
// keeps its value.
#include "fuzz/fuzz_input.h"
#include "kzr/settings/ini_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using kzr::settings::IniDocument;

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

struct Probe {
  std::string section;
  std::string key;
  std::optional<std::string> before;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Veilpath::fuzzing::FuzzInput input(data, size);
  const std::string section(input.Field());
  const std::string key(input.Field());
  const std::string value(input.Field());
  std::vector<Probe> probes;
  for (int i = 0; i < 3; ++i) probes.push_back({std::string(input.Field()), std::string(input.Field()), {}});
  const std::string_view file = input.Rest();

  IniDocument document = IniDocument::Parse(file);
  const IniDocument rewritten = IniDocument::Parse(document.Serialize());
  for (auto& probe : probes) {
    probe.before = document.Find(probe.section, probe.key);
    if (rewritten.Find(probe.section, probe.key) != probe.before) std::abort();
  }
  if (document.Set(section, key, value) != 0) return 0;
  if (document.Find(section, key) != value) std::abort();
  const IniDocument reread = IniDocument::Parse(document.Serialize());
  if (reread.Find(section, key) != value) std::abort();
  for (const auto& probe : probes) {
    if (EqualNoCase(probe.section, section) && EqualNoCase(probe.key, key)) continue;
    if (reread.Find(probe.section, probe.key) != probe.before) std::abort();
  }
  return 0;
}
