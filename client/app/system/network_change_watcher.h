#pragma once

#include "client/app/shared/client_words.h"
#include "platform/net/address_changes.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

using AddressChangesOpener = std::function<std::error_code(std::unique_ptr<platform::net::AddressChanges>& out)>;

// NetworkChangeWatcher: follows the kernel's address changes and posts
// WM_KW_NETWORK_CHANGED to the main window for each batch while it is shown.
// A source that cannot be opened or fails is opened again after 1 s on the
// clock. Ends with 1 when the stop event is set.
std::uint32_t NetworkChangeWatcher(const ClientWords& words, const std::shared_ptr<platform::os::Event>& stop,
                                   platform::os::Clock& clock,
                                   const AddressChangesOpener& open = platform::net::AddressChanges::Open);
