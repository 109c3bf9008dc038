/*
 * Maps an event kind to a description of what to show, without showing anything itself. Fragments,
 * titles and types are fixed for each kind, while the OEM build kind and the user's settings vary
 * the duration, the offer query and the opt-outs. An empty result means that nothing is to be
 * shown. One branch also writes a setting, so a call is not always free of effects.
 */
#include "client/app/toasters/toaster_choice.h"

#include "client/app/toasters/toaster_kinds.h"
#include "client/ui_lib/text_conversion.h"

#include <limits>
#include <string>

namespace {

constexpr wchar_t kSection[] = L"Veilpath";
constexpr wchar_t kDefaultDuration[] = L"30";
constexpr wchar_t kShortDuration[] = L"5";

bool OffersQuery(std::uint32_t oem) { return oem == 4 || oem == 5 || oem == 6 || oem == 8; }

}  // namespace

// The stored setting wins over the fallback: "45" gives 45 whatever the kind, while "abc" falls
// back to the default, such as "30". A fallback that is no number either gives 0.
std::int32_t PopupDuration(ToasterSettings& settings, const std::wstring& fallback) {
  const std::wstring stored = settings.ReadUserSetting(kSection, L"PopupDurationBlue", fallback);
  // The limit is that of the signed result, so the casts below cannot turn a large number
  // negative.
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  if (const auto number = DecimalNumber(stored, kMax)) return static_cast<std::int32_t>(*number);
  return static_cast<std::int32_t>(DecimalNumber(fallback, kMax).value_or(0));
}

ToasterChoice ChooseToasterKind(std::int32_t kind, ToasterSettings& settings) {
  const std::uint32_t oem = settings.OemBuildKind();
  const bool short_toasters = oem == toaster::kShortToastersOem;
  // This changes the fallback alone; a user's own PopupDurationBlue still applies in builds with
  // short toasters.
  const std::wstring short_default = short_toasters ? kShortDuration : kDefaultDuration;
  // The duration is read when a branch calls this, so kinds that return nothing do not read it.
  const auto local = [&](std::wstring fragment, std::uint32_t title, std::int32_t type, const std::wstring& fallback) {
    return LocalToaster{std::move(fragment), title, type, PopupDuration(settings, fallback)};
  };
  switch (kind) {
    case toaster::kAskForAutoConnect: return local(toaster::kAskFragment, 1014, toaster::kTypeNotice, kDefaultDuration);
    case toaster::kNotifyAutoConnected: {
      // Exactly "1" opts out; a missing setting or any other value leaves the toaster on.
      if (settings.ReadUserSetting(kSection, L"DontShowConnectedToaster", L"") == L"1") return {};
      std::wstring fragment = toaster::kConnectedFragment;
      // A missing setting reads as the empty fallback, which marks the first time. Any stored
      // value, even "0", counts as shown before.
      if (short_toasters && settings.ReadUserSetting(kSection, L"DontShowCreateShortcutToaster", L"").empty()) {
        fragment = toaster::kConnectedFirstFragment;
        // Stored at the moment of choice, so the next connected event gets kConnectedFragment.
        settings.WriteUserSetting(kSection, L"DontShowCreateShortcutToaster", L"1");
      }
      return local(std::move(fragment), 1015, toaster::kTypeUpdate, short_default);
    }
    case toaster::kNotifyAutoConnectFailed:
      return local(toaster::kConnectFailedFragment, 1013, toaster::kTypeWarning, kDefaultDuration);
    case toaster::kNotifyAutoDisconnected:
      if (settings.ReadUserSetting(kSection, L"DontShowDisconnectedToaster", L"") == L"1") return {};
      // Connected, disconnected and reconnecting toasters use the shorter default where the build
      // has one; the other local kinds keep 30.
      return local(toaster::kDisconnectedFragment, 1016, toaster::kTypeNotice, short_default);
    case toaster::kNotifyUpdateAvailable:
      return local(toaster::kUpdateFragment, 1021, toaster::kTypeUpdate, kDefaultDuration);
    case toaster::kNotifyAutoReconnecting:
      return local(toaster::kReconnectingFragment, 1024, toaster::kTypeNotice, short_default);
    case toaster::kCrossSellLate:
    case toaster::kDailyRemoteContent:
      // The two kinds share a shape but not their content: kCrossSellLate takes element 227 and
      // may carry the offer query, while kDailyRemoteContent takes 290 and never does.
      return RemoteToaster{kind == toaster::kCrossSellLate ? 227 : 290,
                           kind == toaster::kCrossSellLate && OffersQuery(oem),
                           PopupDuration(settings, kDefaultDuration)};
    // A dialog has no duration; the builds with short toasters get the one that closes itself
    // instead.
    case toaster::kCrossSellEarly: return RemoteDialog{226, OffersQuery(oem), short_toasters};
    default: return {};
  }
}
