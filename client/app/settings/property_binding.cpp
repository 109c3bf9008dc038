#include "client/app/settings/property_binding.h"

#include <algorithm>

namespace {

// What '.' does not match.
bool IsLineTerminator(wchar_t c) { return c == L'\n' || c == L'\r' || c == L'\u2028' || c == L'\u2029'; }

}  // namespace

std::optional<PropertyBinding> MatchPropertyBinding(std::wstring_view binding) {
  constexpr auto npos = std::wstring_view::npos;
  if (binding.size() < 2 || std::any_of(binding.begin(), binding.end(), IsLineTerminator)) return std::nullopt;
  // The key's '/': the last one with something after it (the key is greedy
  // from the end). The section's '/': the last one before it that leaves the
  // section something; a later one could pair with no key's '/'.
  const std::size_t key_slash = binding.rfind(L'/', binding.size() - 2);
  if (key_slash == npos || key_slash < 2) return std::nullopt;
  const std::size_t section_slash = binding.rfind(L'/', key_slash - 2);
  if (section_slash == npos || section_slash < 2) return std::nullopt;
  // The scheme's ':': the last one that leaves the folder something.
  const std::size_t colon = binding.rfind(L':', section_slash - 2);
  if (colon == npos || colon == 0) return std::nullopt;
  return PropertyBinding{std::wstring(binding.substr(0, colon)),
                         std::wstring(binding.substr(section_slash + 1, key_slash - section_slash - 1)),
                         std::wstring(binding.substr(key_slash + 1))};
}
