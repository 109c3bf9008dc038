/*
 * Builds the tray menu from the program's string tables, enables or grays its connect and
 * disconnect entries, and shows the about page. LoadTrayMenu settles on one language before it
 * makes an item and asks for every label in that language. UpdateTrayMenu changes such a menu in
 * place, finds entries by command id, and can run again with each new set of facts.
 */
#include "client/app/tray_icon/tray_menu.h"

#include "client/browser/resource_module.h"
#include "client/browser/string_block.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "platform/os/utf8.h"

#include <array>
#include <string>

namespace {

constexpr std::size_t kLabelCapacity = 256;
constexpr std::uint16_t kEnglish = 1033;
// 0 marks a separator.
constexpr std::array<std::uint32_t, 8> kItems = {kTrayOpen,           0,          kTrayConnect, kTrayDisconnect, 0,
                                                 kTrayGettingStarted, kTrayAbout, kTrayExit};

// Whether the program's string table of the language itself holds the string.
bool LanguageHas(std::uint16_t language, std::uint32_t id) {
  const auto* block = kzr::common_ui::ProgramModule().FindStringBlock(kzr::common_ui::StringBlockOf(id), language);
  if (block == nullptr) return false;
  const auto text = kzr::common_ui::ReadBlockString(block->data, id % kzr::common_ui::kStringsPerBlock);
  // An entry of zero length counts as missing, since a block can exist for the sake of its other
  // strings.
  return text.has_value() && !text->empty();
}

}  // namespace

std::optional<platform::tray::Menu> LoadTrayMenu(std::uint16_t language) {
  // The Open string decides for the whole menu: a language that has it is used even if another
  // label is missing there.
  const std::uint16_t chosen = LanguageHas(language, kTrayOpen) ? language : kEnglish;
  if (!LanguageHas(chosen, kTrayOpen)) return std::nullopt;
  platform::tray::Menu menu;
  for (const std::uint32_t id : kItems) {
    if (id == 0) {
      menu.items.push_back({0, "", true, true});
      continue;
    }
    const std::wstring text = LookupString(std::to_wstring(id), kLabelCapacity, chosen).value_or(std::wstring());
    menu.items.push_back({id, platform::tray::LabelFromMenuText(platform::os::Utf8FromWide(text)), true, false});
  }
  return menu;
}

void UpdateTrayMenu(platform::tray::Menu& menu, const TrayMenuFacts& facts) {
  const bool updating = facts.update_phase == 1 || facts.update_phase == 2;
  const bool known = !updating && facts.linked && facts.status_result == 0;
  const bool connected = facts.state == 3 || facts.state == 4;
  const bool disconnect = known && connected;
  // With link, status 0 and no update, state 4 gives Disconnect only, state 2 gives Connect only,
  // and states 0 and 1 give neither.
  const bool connect = known && !connected && facts.state != 0 && facts.state != 1;
  for (auto& item : menu.items) {
    if (item.id == kTrayConnect) item.enabled = connect;
    if (item.id == kTrayDisconnect) item.enabled = disconnect;
  }
}

void AboutDialog::Show() {
  if (kind_.PresentOpen()) return;
  QvHtm_Dialog dialog(kAboutDialogOptions, nullptr);
  kind_.Run(dialog, [&] { return dialog.DoModalWithParam(L"IDR_HTM_DIALOG_ABOUT"); });
}
