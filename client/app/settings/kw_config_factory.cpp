/*
 * Turns page elements into settings items and moves values between them and the user's file. The
 * factory reads an element's binding, default and offered values and hands them to a
 * KWCfg_Property, which loads text into a boolean or UTF-8 value and saves it back through
 * ClientSettings. Load swaps a stored value the control does not offer for the default; Save has
 * to recognise that case again, so that saving an untouched page does not overwrite it.
 */
#include "client/app/settings/kw_config_factory.h"

#include "client/app/settings/property_binding.h"
#include "client/ui_lib/ui_language.h"
#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint32_t kOemBuildWithShortcuts = 4;

}  // namespace

KWCfg_Property::KWCfg_Property(ClientSettings& settings, bool check_box, std::wstring section, std::wstring key,
                               std::wstring default_value, std::vector<std::wstring> table)
    : settings_(settings),
      check_box_(check_box),
      section_(std::move(section)),
      key_(std::move(key)),
      default_(std::move(default_value)),
      table_(std::move(table)) {}

bool KWCfg_Property::OutsideTable(const std::wstring& value) const {
  return !value.empty() && !table_.empty() && std::find(table_.begin(), table_.end(), value) == table_.end();
}

void KWCfg_Property::CopyFrom(const QvCfg_Item* other) {
  QvCfg_Item::CopyFrom(other);
  // Of this class's own fields only the check box flag is taken over; section, key, default and
  // table stay, so the item keeps reading and writing its own setting.
  if (const auto* property = dynamic_cast<const KWCfg_Property*>(other)) check_box_ = property->check_box_;
}

std::wstring KWCfg_Property::GetKey() const { return Path(); }

std::uint32_t KWCfg_Property::Load() {
  std::wstring text;
  const std::uint32_t status = settings_.ReadUserSetting(section_, key_, text, default_);
  // A missing data folder is no failure here: the text already holds the default, so the control
  // still gets a value. Any other error returns before SetValue and leaves the item's value as it
  // was.
  if (status != 0 && status != kzr::win32::kPathNotFound) return status;
  if (OutsideTable(text)) text = default_;
  if (check_box_) {
    SetValue(platform::htmlkit::Value(text == L"1"));
  } else {
    SetValue(platform::htmlkit::Value(platform::os::Utf8FromWide(text)));
  }
  return 0;
}

std::uint32_t KWCfg_Property::Save() {
  // A check box that was never read (an empty value) is not checked.
  const std::wstring text =
      check_box_ ? (Value().ToBool() ? L"1" : L"0") : platform::os::WideFromUtf8(Value().ToText());
  // The item then holds the same text that is saved, so a check box that was never read has "0"
  // afterwards instead of nothing.
  if (check_box_) SetValue(platform::htmlkit::Value(platform::os::Utf8FromWide(text)));
  // A value outside the table was shown as the default: left as it is
  // unless the user chose something else.
  const std::wstring shown_default = check_box_ ? (default_ == L"1" ? L"1" : L"0") : default_;
  // With default "1033" and a stored "7" that the table lacks, Load showed 1033. Saving 1033
  // returns here and the file keeps "7"; saving 1031 goes on and replaces it. For a check box, any
  // default other than "1" counts as "0", matching how Load shows it.
  if (text == shown_default && OutsideTable(settings_.ReadUserSetting(section_, key_))) return 0;
  // On this build kind the shortcut itself is made or removed as well. Those calls also record
  // DesktopShortcut; the write below stores the same text and supplies the status returned.
  if (settings_.OemBuildKind() == kOemBuildWithShortcuts && key_ == L"DesktopShortcut") {
    if (text == L"1") {
      settings_.CreateDesktopShortcut();
    } else {
      settings_.RemoveDesktopShortcut();
    }
  }
  return settings_.WriteUserSetting(section_, key_, text);
}

std::unique_ptr<QvCfg_Item> KWConfigFactory::CreateItem(const platform::htmlkit::Element& element, std::uint32_t,
                                                        const std::wstring* context, const std::wstring* key) {
  std::wstring binding;
  // A key passed in wins over the element's RW attribute. With neither, the element is bound to
  // nothing and gets no item.
  if (key != nullptr) {
    binding = *key;
  } else if (const auto attribute = element.GetAttribute("RW")) {
    binding = platform::os::WideFromUtf8(*attribute);
  } else {
    return nullptr;
  }
  const auto match = MatchPropertyBinding(binding);
  if (!match || match->scheme != L"property") return nullptr;
  std::wstring default_value = platform::os::WideFromUtf8(element.AttributeOr("default_value"));
  // A page cannot name the current language in fixed text, so this default is replaced by the UI
  // language's id in decimal, such as "1033".
  if (default_value == L"9999") default_value = std::to_wstring(UiLanguage);
  const bool check_box = element.GetControlType() == platform::htmlkit::ControlType::kCheckBox;
  std::vector<std::wstring> table;
  // These are the two texts a check box can save, so a stored "yes" counts as outside the table. A
  // control that is no check box and has no options keeps an empty table, which accepts any value.
  if (check_box) table = {L"0", L"1"};
  for (const platform::htmlkit::Element& option : element.Select("option")) {
    table.push_back(platform::os::WideFromUtf8(option.AttributeOr("value")));
  }
  auto item = std::make_unique<KWCfg_Property>(settings_, check_box, match->section, match->key, default_value,
                                               std::move(table));
  item->Setup(&binding, nullptr, context != nullptr ? *context : std::wstring(),
              platform::os::WideFromUtf8(element.AttributeOr("RW_CONVERT")));
  return item;
}
