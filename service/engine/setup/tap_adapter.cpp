/*
 * Switches the TAP adapters listed in kTapAdapterDescriptions on or off through the platform
 * layer, and looks up an adapter's friendly name. Enabling touches just the first description,
 * while disabling goes through the whole list.
 */
#include "service/engine/setup/tap_adapter.h"

#include "kzr/ip/adapter_enumerator.h"
#include "kzr/settings/property.h"
#include "platform/net/adapter_state.h"
#include "platform/net/dns_settings.h"
#include "platform/os/utf8.h"

namespace Veilpath {

bool SetAdapterState(std::wstring_view description, bool enable) {
  const auto dns = platform::net::MachineDnsBackend(kzr::settings::kPropertyKey);
  return platform::net::SetAdapterState(platform::os::Utf8FromWide(description), enable, *dns) ==
         platform::net::AdapterChange::kChanged;
}

bool EnableTapAdapter() { return SetAdapterState(kTapAdapterDescriptions[0], true); }

bool DisableTapAdapters() {
  bool all = true;
  // The call stands left of && so that a failure on one adapter does not short-circuit the changes
  // to the rest.
  for (const auto description : kTapAdapterDescriptions) all = SetAdapterState(description, false) && all;
  return all;
}

std::wstring GetTapAdapterName() {
  ip::adapter_enumerator adapters;
  if (adapters.find_first() != 0) return {};
  // A non-zero result ends the walk, and the name is then empty, just as when find_first fails.
  for (ip::adapter adapter; adapters.fill_adapter(adapter) == 0;) {
    if (adapter.description.find(L"Veilpath") != std::wstring::npos) return adapter.friendly_name;
  }
  return {};
}

}  // namespace Veilpath
