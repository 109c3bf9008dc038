#pragma once

#include <string>
#include <string_view>

namespace platform::registry {

// Replaces every %NAME% of an expandable text with the environment variable
// NAME; a name that is not set, and a lone '%', stay as written.
std::wstring ExpandEnvironmentText(std::wstring_view text);

}  // namespace platform::registry
