#pragma once

#include <string_view>

class QvHtm_Command;

// What documents loaded from the network (banners, remote toasters and
// dialogs) may run. The application supplies the policy; the default lets a
// remote page open https pages in the user's browser and close or answer its
// dialog, and read facts through script methods, nothing else.
class RemoteContentPolicy {
 public:
  virtual ~RemoteContentPolicy() = default;

  enum class Reach {
    kNothing,
    kWindow,  // only the window's own verbs (the dialog's ok, cancel, ...)
    kAll,     // the window, then the command's target
  };
  virtual Reach CommandReach(const QvHtm_Command& command) const;
  virtual bool AllowsScriptMethod(std::string_view method) const;
};

// The verbs a dialog takes itself (compared exactly).
bool IsDialogVerb(std::wstring_view verb);
