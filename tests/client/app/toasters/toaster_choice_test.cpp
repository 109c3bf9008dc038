// The toaster decision table: kind, OEM build kind, the user's opt-outs and
// the duration setting.
#include "client/app/toasters/toaster_choice.h"

#include "tests/client/app/toasters/toaster_fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Veilpath::testing::FakeToasterServices;

// One row of the table: the toaster kind, the OEM number and the stored settings go in, and the
// expected choice comes out. A std::monostate as the choice means that no toaster shows.
struct ChoiceCase {
  const char* name;
  std::int32_t kind;
  std::uint32_t oem;
  std::map<std::wstring, std::wstring> settings;
  ToasterChoice expected;
};

TEST(ToasterChoice, TheTableOfKinds) {
  const std::wstring connected = L"veilpathtoasternotifyautoconnected";
  const std::wstring disconnected = L"veilpathtoasternotifyautodisconnected";
  const std::map<std::wstring, std::wstring> none;
  // Marks the shortcut as already offered. Without it, the connected toaster on OEM 4 would be the
  // first-time variant with another fragment.
  const std::map<std::wstring, std::wstring> shortcut_shown{{L"Veilpath/DontShowCreateShortcutToaster", L"1"}};
  // A LocalToaster row holds the fragment name, the title string's id, the popup type and the
  // duration in seconds. OEM 4 shortens kinds 1, 3 and 25 to 5 s, while kinds 0 and 2 keep 30 s. A
  // stored duration of "12" replaces the 5, but "12s" or a number past 32 bits is ignored and the
  // usual duration holds. An opt-out counts only when its value is exactly "1".
  const ChoiceCase cases[] = {
      {"ask", 0, 3, none, LocalToaster{L"veilpathtoasteraskforautoconnect", 1014, 8, 30}},
      {"ask on OEM 4 keeps 30 s", 0, 4, none, LocalToaster{L"veilpathtoasteraskforautoconnect", 1014, 8, 30}},
      {"connected", 1, 3, none, LocalToaster{connected, 1015, 2, 30}},
      {"connected, opted out", 1, 3, {{L"Veilpath/DontShowConnectedToaster", L"1"}}, std::monostate{}},
      {"connected, opt-out not \"1\"",
       1,
       3,
       {{L"Veilpath/DontShowConnectedToaster", L"yes"}},
       LocalToaster{connected, 1015, 2, 30}},
      {"connected on OEM 4 after the first", 1, 4, shortcut_shown, LocalToaster{connected, 1015, 2, 5}},
      {"connect failed", 2, 4, none, LocalToaster{L"veilpathtoasternotifyautoconnectfailed", 1013, 5, 30}},
      {"disconnected on OEM 4", 3, 4, none, LocalToaster{disconnected, 1016, 8, 5}},
      {"disconnected, opted out", 3, 3, {{L"Veilpath/DontShowDisconnectedToaster", L"1"}}, std::monostate{}},
      {"disconnected with a duration",
       3,
       4,
       {{L"Veilpath/PopupDurationBlue", L"12"}},
       LocalToaster{disconnected, 1016, 8, 12}},
      {"a duration that is no number",
       3,
       4,
       {{L"Veilpath/PopupDurationBlue", L"12s"}},
       LocalToaster{disconnected, 1016, 8, 5}},
      {"a duration past 32 bits",
       3,
       3,
       {{L"Veilpath/PopupDurationBlue", L"99999999999"}},
       LocalToaster{disconnected, 1016, 8, 30}},
      {"update", 19, 3, none, LocalToaster{L"veilpathtoasternotifyupdateavailable", 1021, 2, 30}},
      {"reconnecting on OEM 4", 25, 4, none, LocalToaster{L"veilpathtoasternotifyautoreconnecting", 1024, 8, 5}},
      {"late cross-sell on OEM 6", 27, 6, none, RemoteToaster{227, true, 30}},
      {"late cross-sell on OEM 3", 27, 3, none, RemoteToaster{227, false, 30}},
      {"daily remote content", 31, 6, none, RemoteToaster{290, false, 30}},
      {"early cross-sell on OEM 4", 28, 4, none, RemoteDialog{226, true, true}},
      {"early cross-sell on OEM 9", 28, 9, none, RemoteDialog{226, false, false}},
      {"geo-IP changed", 24, 3, none, std::monostate{}},
      {"unknown kind", 77, 3, none, std::monostate{}},
      {"negative kind", -1, 3, none, std::monostate{}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The fake needs a manager to be built, but the choice is made without showing anything.
    KWToasterManager unused{ToasterPacing{}};
    // Each row gets a new fake, because choosing kind 1 on OEM 4 can store a setting that would
    // change a later row.
    FakeToasterServices settings(unused);
    settings.settings = row.settings;
    settings.oem = row.oem;
    EXPECT_EQ(ChooseToasterKind(row.kind, settings), row.expected);
  }
}

TEST(ToasterChoice, TheFirstConnectedToasterOnOem4OffersTheShortcutOnce) {
  KWToasterManager unused{ToasterPacing{}};
  FakeToasterServices settings(unused);
  settings.oem = 4;
  // The first call picks the first-time fragment and stores the shortcut setting as "1"; the
  // second call reads that setting and picks the plain fragment. Both last 5 s, as usual for this
  // kind on OEM 4.
  EXPECT_EQ(ChooseToasterKind(1, settings),
            ToasterChoice(LocalToaster{L"veilpathtoasternotifyautoconnectedfirst", 1015, 2, 5}));
  EXPECT_EQ(settings.settings[L"Veilpath/DontShowCreateShortcutToaster"], L"1");
  EXPECT_EQ(ChooseToasterKind(1, settings),
            ToasterChoice(LocalToaster{L"veilpathtoasternotifyautoconnected", 1015, 2, 5}));
  // Elsewhere there is no first-time variant and nothing is stored.
  FakeToasterServices other(unused);
  ChooseToasterKind(1, other);
  EXPECT_TRUE(other.written.empty());
}

}  // namespace
