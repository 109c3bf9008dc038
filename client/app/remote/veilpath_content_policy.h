#pragma once

#include "client/ui_lib/remote_content_policy.h"

#include <string>
#include <string_view>

// The client's rule for the maker's pages: kit documents from the messaging
// host, and commands browser pages queued once the script bridge let them
// call (a friendly host's https page). Beside the library's default (https
// pages in the user's browser, the dialog's own verbs) they may connect, open
// the main window, start the update and open a remote-content screen. Other
// application verbs (disconnect, which drops the protection; the desktop
// shortcut), element clicks, child windows and chains stay refused; so is
// everything beyond the default for a document from any other host.
class VeilpathContentPolicy final : public RemoteContentPolicy {
 public:
  // `messaging_authority`: the messaging host, with ":port" when not 443.
  explicit VeilpathContentPolicy(std::wstring messaging_authority);

  Reach CommandReach(const QvHtm_Command& command) const override;

 private:
  [[nodiscard]] bool FromMakersPages(const QvHtm_Command& command) const;

  std::string messaging_origin_;  // "https://host[:port]", lower case
};

// The "app" verbs the maker's pages may run.
bool IsMakersPageVerb(std::wstring_view verb);
