/*
 * Checks how page elements are bound to the user's settings through their RW attribute. CreateItem
 * matches the binding and makes an item only for the "property" scheme; Load then fills the item's
 * value from the user's file, and Save sends it through the service. Between the two, SetValue
 * stands for what the user picked. The items work on the harness's settings, so a Save needs the
 * link to be up, while a Load does not.
 */
#include "client/app/settings/kw_config_factory.h"

#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "tests/client/app/fixtures/client_harness.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

using platform::htmlkit::Value;

class KWConfigFactoryTest : public ::testing::Test {
 protected:
  KWConfigFactoryTest() {
    // The elements cover the cases of a binding: selects whose options become the item's table,
    // check boxes with and without a default, other schemes, a text that is no binding, an empty
    // RW and none at all.
    document_.LoadHtml(R"(<html><body>
      <widget type="select-dropdown" id="mode" RW="property:veilpath/Settings/AutoconnectMode" default_value="1">
        <option value="0">0</option><option value="1">1</option><option value="2">2</option></widget>
      <widget type="select-dropdown" id="language" RW="property:veilpath/Settings/Language" default_value="9999"
              RW_CONVERT="int"><option value="1033">en</option></widget>
      <input type="checkbox" id="shortcut" RW="property:veilpath/Settings/DesktopShortcut" default_value="0">
      <input type="checkbox" id="dont_show" RW="property:veilpath/Veilpath/DontShowConnectedToaster">
      <span id="config" RW="config:veilpath/Update/LatestRelease"></span>
      <span id="registry" RW="registry://LocalMachine/Veilpath/LangID"></span>
      <span id="nine" RW="9999"></span>
      <span id="empty" RW=""></span>
      <span id="unbound"></span>
    </body></html>)");
  }

  // Makes the item for the element with this id, or null when the element has no property binding.
  // A `key` given takes the place of the RW attribute.
  std::unique_ptr<KWCfg_Property> Item(std::string_view id, const std::wstring* key = nullptr) {
    // The context is gone once this function returns, so an item asked for its Context() later
    // must hold a copy of it.
    const std::wstring context = L"ctx";
    auto item = factory_.CreateItem(document_.Root().SelectFirst("#" + std::string(id)), 0, &context, key);
    return std::unique_ptr<KWCfg_Property>(dynamic_cast<KWCfg_Property*>(item.release()));
  }

  ClientHarness harness_;
  // Uses harness_'s settings, so it has to stay declared after harness_; the document's kit needs
  // the harness's clock in the same way.
  KWConfigFactory factory_{harness_.settings};
  platform::htmlkit::Document document_{std::make_shared<platform::htmlkit::Kit>(harness_.clock), {}};
};

TEST_F(KWConfigFactoryTest, PropertyBindingsMakeItemsOtherSchemesNone) {
  const auto mode = Item("mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->Section(), L"Settings");
  EXPECT_EQ(mode->Key(), L"AutoconnectMode");
  EXPECT_EQ(mode->GetKey(), L"veilpath/Settings/AutoconnectMode");
  EXPECT_EQ(mode->Default(), L"1");
  EXPECT_EQ(mode->Context(), L"ctx");
  EXPECT_FALSE(mode->IsCheckBox());
  EXPECT_TRUE(Item("shortcut")->IsCheckBox());
  EXPECT_EQ(Item("dont_show")->Default(), L"");
  for (const char* none : {"config", "registry", "nine", "empty", "unbound"}) EXPECT_EQ(Item(none), nullptr) << none;

  const std::wstring key = L"property:veilpath/Veilpath/PreferredServer";
  const auto keyed = Item("unbound", &key);
  ASSERT_NE(keyed, nullptr) << "a key given binds even an element without RW";
  EXPECT_EQ(keyed->Key(), L"PreferredServer");
}

TEST_F(KWConfigFactoryTest, NineThousandNineHundredNinetyNineIsTheUiLanguage) {
  // Set before the item is made, so that the 9999 in default_value is replaced by 1049. That
  // number is not among the element's options, which offer 1033 alone, and Load still shows it.
  UiLanguage = 1049;
  const auto language = Item("language");
  EXPECT_EQ(language->Default(), L"1049");
  EXPECT_EQ(language->Convert(), L"int");
  ASSERT_EQ(language->Load(), 0u);
  EXPECT_EQ(language->Value(), Value("1049")) << "absent from the file: the current language";
  UiLanguage = 0;
}

TEST_F(KWConfigFactoryTest, LoadReadsTheUsersFileCheckBoxesAsBooleans) {
  harness_.SetUserSetting(L"Settings", L"AutoconnectMode", L"2");
  harness_.SetUserSetting(L"Settings", L"DesktopShortcut", L"1");
  const auto mode = Item("mode");
  ASSERT_EQ(mode->Load(), 0u);
  EXPECT_EQ(mode->Value(), Value("2"));
  const auto shortcut = Item("shortcut");
  ASSERT_EQ(shortcut->Load(), 0u);
  EXPECT_EQ(shortcut->Value(), Value(true));
  // Neither the file nor the element gives a value here: the default is an empty text, which a
  // check box loads as false.
  const auto dont_show = Item("dont_show");
  ASSERT_EQ(dont_show->Load(), 0u);
  EXPECT_EQ(dont_show->Value(), Value(false));

  // The item is loaded a second time: the 2 in the file can no longer be read, and the value goes
  // back to default_value rather than staying at 2.
  harness_.properties.Set(L"registry://LocalMachine/Veilpath/DataFolder", std::wstring());
  ASSERT_EQ(mode->Load(), 0u) << "no data folder: the default";
  EXPECT_EQ(mode->Value(), Value("1"));
}

TEST_F(KWConfigFactoryTest, SaveGoesThroughTheServiceAndOnlyACheckedBoxSavesOne) {
  const auto mode = Item("mode");
  mode->SetValue(Value("0"));
  EXPECT_EQ(mode->Save(), ServiceUnreachable) << "not linked: the value is lost";
  harness_.LinkUp();
  // The item still holds "0" after the refused save, so saving again needs no new SetValue. The
  // refused save itself reaches the service neither then nor now.
  EXPECT_EQ(mode->Save(), 0u);
  const auto dont_show = Item("dont_show");
  // A check box is stored as a digit whatever kind of value it was given: an unset value and an
  // empty text save as 0, the text "true" as 1.
  const std::pair<Value, const wchar_t*> boxes[] = {
      {Value(true), L"1"}, {Value(false), L"0"}, {Value(), L"0"}, {Value(""), L"0"}, {Value("true"), L"1"},
  };
  for (const auto& [value, text] : boxes) {
    dont_show->SetValue(value);
    EXPECT_EQ(dont_show->Save(), 0u);
  }
  EXPECT_EQ(harness_.service.TakeCalls(),
            (std::vector<std::wstring>{
                L"write Settings/AutoconnectMode=0", L"write Veilpath/DontShowConnectedToaster=1",
                L"write Veilpath/DontShowConnectedToaster=0", L"write Veilpath/DontShowConnectedToaster=0",
                L"write Veilpath/DontShowConnectedToaster=0", L"write Veilpath/DontShowConnectedToaster=1"}));
}

// A stored value none of the control's choices stands for shows as the
// default and is not written over unless the user chose another.
TEST_F(KWConfigFactoryTest, AValueOutsideTheTableShowsTheDefaultAndStaysUnlessChanged) {
  harness_.LinkUp();
  // 7 is not one of the select's options 0, 1 and 2, and 5 is neither of a check box's two digits.
  // Load therefore shows the defaults, "1" and false.
  harness_.SetUserSetting(L"Settings", L"AutoconnectMode", L"7");
  harness_.SetUserSetting(L"Settings", L"DesktopShortcut", L"5");
  const auto mode = Item("mode");
  EXPECT_EQ(mode->Table(), (std::vector<std::wstring>{L"0", L"1", L"2"}));
  ASSERT_EQ(mode->Load(), 0u);
  EXPECT_EQ(mode->Value(), Value("1"));
  // Returns 0 although nothing is written, so success from Save does not mean that the file now
  // holds the value shown.
  EXPECT_EQ(mode->Save(), 0u);
  const auto shortcut = Item("shortcut");
  ASSERT_EQ(shortcut->Load(), 0u);
  EXPECT_EQ(shortcut->Value(), Value(false));
  EXPECT_EQ(shortcut->Save(), 0u);
  EXPECT_TRUE(harness_.service.TakeCalls().empty()) << "shown as the default, left as they were";

  // Now the value differs from the one Load showed, so Save writes it over the 7.
  mode->SetValue(Value("2"));
  EXPECT_EQ(mode->Save(), 0u);
  shortcut->SetValue(Value(true));
  EXPECT_EQ(shortcut->Save(), 0u);
  EXPECT_EQ(harness_.service.TakeCalls(),
            (std::vector<std::wstring>{L"write Settings/AutoconnectMode=2", L"write Settings/DesktopShortcut=1"}));
}

TEST_F(KWConfigFactoryTest, TheShortcutBoxAsksForTheShortcutOnOemKindFour) {
  harness_.LinkUp();
  // With no OEM spec build set, a save is the plain write and no shortcut is asked for.
  const auto shortcut = Item("shortcut");
  shortcut->SetValue(Value(true));
  EXPECT_EQ(shortcut->Save(), 0u);
  EXPECT_EQ(harness_.service.TakeCalls(), std::vector<std::wstring>{L"write Settings/DesktopShortcut=1"});

  // A second harness rather than a new spec build on the first, because the first has already
  // worked out its kind. The factory is built on the new settings but reads the same document.
  ClientHarness oem;
  oem.SetSpecBuild(L"qd_build");
  oem.LinkUp();
  KWConfigFactory factory(oem.settings);
  const std::wstring context;
  const auto item = factory.CreateItem(document_.Root().SelectFirst("#shortcut"), 0, &context, nullptr);
  item->SetValue(Value(true));
  EXPECT_EQ(item->Save(), 0u);
  item->SetValue(Value(false));
  EXPECT_EQ(item->Save(), 0u);
  // Two writes for each save: asking for the shortcut stores the choice by itself, and the item's
  // own save then writes the same value again.
  EXPECT_EQ(oem.service.TakeCalls(),
            (std::vector<std::wstring>{L"shortcut on", L"write Settings/DesktopShortcut=1",
                                       L"write Settings/DesktopShortcut=1", L"shortcut off",
                                       L"write Settings/DesktopShortcut=0", L"write Settings/DesktopShortcut=0"}));
}

TEST_F(KWConfigFactoryTest, CopyFromKeepsTheCheckBoxFlag) {
  const auto mode = Item("mode");
  // The source item is destroyed at the end of this statement, so the key read below must be the
  // copy's own. The copy replaces the binding as well as the check box flag.
  mode->CopyFrom(Item("shortcut").get());
  EXPECT_TRUE(mode->IsCheckBox());
  EXPECT_EQ(mode->GetKey(), L"veilpath/Settings/DesktopShortcut");
}

}  // namespace
}  // namespace Veilpath::testing
