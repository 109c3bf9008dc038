#pragma once

#include "client/app/settings/client_settings.h"

#include <array>
#include <cstdint>
#include <string_view>

// The languages the client offers: an ISO name ("tw" and "br" stand for
// traditional Chinese and Brazilian Portuguese) and its language id.
struct LanguageRow {
  std::wstring_view name;
  std::uint16_t id;
};
extern const std::array<LanguageRow, 24> LanguageTable;

// OEM builds follow the user's own language when the client offers it, else English.
std::uint16_t ChooseOemLanguage();

// ChooseUiLanguage: [Settings] Language when it holds the decimal id of a
// language of the table, English for any other text there (left as it is);
// when it holds nothing, on OEM kinds 4 to 8 the user's language, else the
// registry's LangID unless it was never written (then 1033), which is stored
// as [Settings] Language, at the first link-up if not linked yet.
std::uint16_t ChooseUiLanguage(ClientSettings& settings);
