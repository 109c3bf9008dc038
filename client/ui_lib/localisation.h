#pragma once

#include "client/browser/resource_module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::htmlkit {
class Element;
}

// The string of a decimal id for a language from the string module (the
// program), falling back to English (1033); at most capacity - 1 characters.
// nullopt for an id that is empty, not all decimal digits (leading zeros are
// digits), or above 65535.
std::optional<std::wstring> LookupString(std::wstring_view id, std::size_t capacity, std::uint16_t language);

// The string of an id in English, else in any language of the module (what
// the thread's language gives when the UI language has none).
std::optional<std::wstring> LoadStringFromModule(kzr::common_ui::ModuleHandle module, std::uint32_t id,
                                                 std::size_t capacity);

// The string of a decimal id in the UI language when one is set, else the
// program's own (English first); at most capacity - 1 characters.
std::optional<std::wstring> UiString(std::wstring_view id, std::size_t capacity);
// Upper case for labels: the C.UTF-8 table, then Greek capitals lose their
// tonos and the Romanian s and t with comma below become capitals. At most
// capacity - 1 characters are kept.
std::wstring ToUpper(std::wstring_view text, std::size_t capacity = 10000);

// The [IDS] pass: every [IDS] or [to_upper] element under the root gets its
// localised text (as markup), upper-cased with "2upper" or "to_upper"; a
// [to_upper] element without IDS has its own text upper-cased and written
// back as text.
void ApplyLanguage(const platform::htmlkit::Element& root);
