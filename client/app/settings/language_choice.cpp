/*
 * Picks the language id for the user interface. A stored setting decides first, then the OEM build
 * kind, then the machine's registry. The registry branch alone writes its choice back; the OEM
 * branch stores nothing, so it follows a changed system language until a setting is stored. The
 * table is searched by name for the system language and by id for a stored one.
 */
#include "client/app/settings/language_choice.h"

#include "client/ui_lib/text_conversion.h"
#include "platform/os/locale_names.h"

#include <limits>

const std::array<LanguageRow, 24> LanguageTable = {{
    {L"ar", 1025}, {L"tw", 1028}, {L"cs", 1029}, {L"da", 1030}, {L"de", 1031}, {L"el", 1032},
    {L"en", 1033}, {L"fi", 1035}, {L"fr", 1036}, {L"hu", 1038}, {L"it", 1040}, {L"ja", 1041},
    {L"ko", 1042}, {L"nl", 1043}, {L"nb", 1044}, {L"pl", 1045}, {L"br", 1046}, {L"ru", 1049},
    {L"sv", 1053}, {L"tr", 1055}, {L"uk", 1058}, {L"zh", 2052}, {L"pt", 2070}, {L"es", 3082},
}};

namespace {

constexpr std::uint16_t kEnglish = 1033;
constexpr wchar_t kLangId[] = L"registry://LocalMachine/Veilpath/LangID";

}  // namespace

std::uint16_t ChooseOemLanguage() {
  const std::uint16_t user = platform::os::UserDefaultUiLanguage();
  std::wstring name = ClientSettings::LanguageCode(user, true);
  // The language form gives "pt" for both kinds of Portuguese, so the country decides: 1046 has
  // the country "BR" and finds the "br" row, while 2070 stays "pt".
  if (name == L"pt" && ClientSettings::LanguageCode(user, false) == L"BR") name = L"br";
  for (const auto& row : LanguageTable) {
    if (row.name == name) return row.id;
  }
  return kEnglish;
}

std::uint16_t ChooseUiLanguage(ClientSettings& settings) {
  const std::wstring stored = settings.ReadUserSetting(L"Settings", L"Language");
  if (!stored.empty()) {
    // A language the client does not offer (another number, other text) is
    // English, and the user's file keeps what it holds until the user chooses.
    const auto language = DecimalNumber(stored, std::numeric_limits<std::uint16_t>::max());
    for (const auto& row : LanguageTable) {
      if (language && row.id == *language) return row.id;
    }
    return kEnglish;
  }
  const std::uint32_t kind = settings.OemBuildKind();
  if (kind >= 4 && kind <= 8) return ChooseOemLanguage();
  std::uint32_t language = kEnglish;
  if (!settings.Properties().UsesDefaultValue(kLangId)) settings.Properties().Get(kLangId, language);
  const auto chosen = static_cast<std::uint16_t>(language);
  const std::wstring text = std::to_wstring(chosen);
  // The choice is returned whether or not it could be stored; the kept text waits for
  // WriteUnsavedLanguage.
  if (settings.WriteUserSetting(L"Settings", L"Language", text) == ServiceUnreachable) {
    settings.KeepUnsavedLanguage(text);
  }
  return chosen;
}
