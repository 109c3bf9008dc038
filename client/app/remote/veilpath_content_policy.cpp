/*
 * Widens the library's command rule for a few application verbs. CommandReach asks the base policy
 * first and keeps whatever it grants; only a refused, unchained command aimed at "app" goes on to
 * the verb list and then to the comparison of its document's origin with the messaging host.
 */
#include "client/app/remote/veilpath_content_policy.h"

#include "client/ui_lib/command.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool IsMakersPageVerb(std::wstring_view verb) {
  static constexpr std::array<std::wstring_view, 4> kVerbs = {L"start_veil_path", L"open_gui", L"program_update",
                                                              L"remote_content_screen"};
  return std::find(kVerbs.begin(), kVerbs.end(), verb) != kVerbs.end();
}

VeilpathContentPolicy::VeilpathContentPolicy(std::wstring messaging_authority)
    : messaging_origin_(Lower("https://" + platform::os::Utf8FromWide(messaging_authority))) {}

bool VeilpathContentPolicy::FromMakersPages(const QvHtm_Command& command) const {
  // No source element: a browser page's call, which the bridge checked.
  if (!command.source) return true;
  const platform::htmlkit::Document* document = command.source.GetDocument();
  // Without a document the command cannot be tied to a host, so it gets nothing beyond the
  // default.
  if (document == nullptr) return false;
  const std::string url = Lower(document->Origin().url);
  if (!url.starts_with(messaging_origin_)) return false;
  // The authority must end there: "https://host.evil" or "https://host:1" is another origin.
  const std::size_t after = messaging_origin_.size();
  // The size test must come first: url[after] is a character of its own only when something
  // follows the prefix.
  return url.size() == after || url[after] == '/' || url[after] == '?' || url[after] == '#';
}

RemoteContentPolicy::Reach VeilpathContentPolicy::CommandReach(const QvHtm_Command& command) const {
  const Reach reach = RemoteContentPolicy::CommandReach(command);
  if (reach != Reach::kNothing || command.is_chain || command.Target() != L"app") return reach;
  const auto verb = command.Verb();
  return verb && IsMakersPageVerb(*verb) && FromMakersPages(command) ? Reach::kAll : Reach::kNothing;
}
