// Builds the UI library's application as the client does; without a display
// it never returns.
#include "client/ui_lib/qv_app.h"

int main() {
  const QvApp app;
  return 0;
}
