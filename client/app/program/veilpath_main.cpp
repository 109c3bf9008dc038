// Veilpath, the per-user client: one per user session, in the tray and a
// main window, driving the service over its local RPC.
//   Veilpath [/nogui]
// Exit status: 0 after a normal end, and after waking the client that already
// runs; an embedded-browser process's own result; 1 when start-up failed (one line on the standard error stream names
// the step); 666 without an X display.
#include "client/app/core/veilpath_app.h"
#include "platform/os/utf8.h"

#include <utility>

int main(int argc, char** argv) {
  ClientParts parts;
  for (int i = 1; i < argc; ++i) parts.arguments.push_back(platform::os::WideFromUtf8(argv[i]));
  CVeilpathApp app(std::move(parts));
  if (!app.InitInstance()) {
    app.ExitInstance();
    if (const auto result = app.SubProcessResult()) return *result;
    return app.AnotherClientRuns() ? 0 : 1;
  }
  while (app.PumpMessage()) {
  }
  return app.ExitInstance();
}
