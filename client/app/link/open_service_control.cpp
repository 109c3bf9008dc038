/*
 * Chooses where the run state comes from, with the state file as the fallback.
 */
#include "client/app/link/service_control.h"
#include "platform/dbus/bus.h"

#include <cstdlib>

std::unique_ptr<IServiceControl> OpenServiceControl() {
  const char* root = std::getenv("VEILPATH_ROOT");
  if (root != nullptr && *root != '\0') return OpenStateFileServiceControl();
  std::unique_ptr<platform::dbus::Bus> bus;
  bool systemd = false;
  // A true result means an error, so bus is used only once it opened.
  if (platform::dbus::Bus::OpenSystem(bus) || bus->NameHasOwner("org.freedesktop.systemd1", systemd) || !systemd) {
    return OpenStateFileServiceControl();
  }
  return OpenSystemdServiceControl(std::move(bus));
}
