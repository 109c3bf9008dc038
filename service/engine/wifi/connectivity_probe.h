#pragma once

#include "platform/os/event.h"
#include "service/engine/wifi/wifi_config.h"

#include <memory>
#include <string_view>

namespace Veilpath {

// Whether the network really reaches the internet: a GET of
// "/files/vpn_ssid.txt" from the probe server, with no cached answer, whose
// first four bytes are "SSID". A captive portal's page, a redirect, an error
// or a time-out fails it. Only those four bytes are read. Setting `cancel`
// ends a probe in progress (it fails).
bool ConnectivityProbe(const ProbeSettings& settings, const std::shared_ptr<platform::os::Event>& cancel);

// The probe's verdict on what the server answered.
bool IsProbeAnswer(std::string_view answer);

}  // namespace Veilpath
