/*
 * Checks how far a command from remote content may reach under VeilpathContentPolicy. The policy
 * is built with one host and port; each test pairs a command text with a link taken from a page of
 * a given origin and compares the Reach that comes back. The first test walks through command
 * texts on the matching origin, the second keeps the commands fixed and varies the URL.
 */
#include "client/app/remote/veilpath_content_policy.h"
#include "client/ui_lib/command.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/virtual_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using Reach = RemoteContentPolicy::Reach;
using platform::htmlkit::DocumentOrigin;

// A kit document loaded from `url`, with one element to be a command's source.
struct PolicyPage {
  explicit PolicyPage(const std::string& url) : document(kit, DocumentOrigin{DocumentOrigin::Kind::kRemote, url}) {
    document.LoadHtml("<a id=link>x</a>");
  }
  platform::htmlkit::Element Link() const { return document.Root().SelectFirstIntoFrames("#link"); }

  // Members are built in this order and each needs the one before: the kit takes the clock and the
  // document takes the kit.
  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  std::shared_ptr<platform::htmlkit::Kit> kit = std::make_shared<platform::htmlkit::Kit>(clock);
  platform::htmlkit::Document document;
};

TEST(VeilpathContentPolicy, TheMakersPagesRunTheirFourVerbsAndNothingThatDropsProtection) {
  const VeilpathContentPolicy policy(L"messaging.test:8443");
  PolicyPage makers("https://messaging.test:8443/api/?action=1");
  struct ReachCase {
    std::wstring text;
    Reach reach;
  };
  // The whole command decides, not just its first word. An argument after a permitted verb changes
  // nothing, shell_exec passes for https but not for http, and a chain gets nothing even though
  // both of its parts would pass alone.
  const std::vector<ReachCase> cases = {
      {L"app:start_veil_path", Reach::kAll},
      {L"app:start_veil_path:12", Reach::kAll},
      {L"app:open_gui", Reach::kAll},
      {L"app:program_update", Reach::kAll},
      {L"app:remote_content_screen:226", Reach::kAll},
      {L"shell_exec:https://quorv.test/offer", Reach::kAll},
      {L"ok", Reach::kWindow},
      {L"app:stop_veil_path", Reach::kNothing},
      {L"app:create_shortcut", Reach::kNothing},
      {L"click_button:start", Reach::kNothing},
      {L"child_window:x", Reach::kNothing},
      {L"shell_exec:http://quorv.test/offer", Reach::kNothing},
      {L"{app:open_gui}{app:start_veil_path}", Reach::kNothing},  // a chain
  };
  for (const auto& item : cases) {
    EXPECT_EQ(policy.CommandReach(QvHtm_Command(item.text, makers.Link())), item.reach)
        << "kit page " << item.text.size();
    // A browser page's queued call carries no element: the bridge checked its origin.
    EXPECT_EQ(policy.CommandReach(QvHtm_Command(item.text)), item.reach) << "browser page " << item.text.size();
  }
}

TEST(VeilpathContentPolicy, OtherHostsGetOnlyTheLibrarysDefault) {
  const VeilpathContentPolicy policy(L"messaging.test:8443");
  // Near misses of the permitted origin: the first two begin with its full text, so a plain prefix
  // comparison would let them in. The others differ in host, in scheme or by leaving out the port.
  for (const char* url : {"https://messaging.test:8443.evil/x", "https://messaging.test:84430/", "https://evil.test/",
                          "http://messaging.test:8443/", "https://messaging.test/"}) {
    PolicyPage page(url);
    EXPECT_EQ(policy.CommandReach(QvHtm_Command(L"app:start_veil_path", page.Link())), Reach::kNothing) << url;
    // A foreign origin still gets kWindow for "ok"; it loses only what the policy adds for its own
    // host.
    EXPECT_EQ(policy.CommandReach(QvHtm_Command(L"ok", page.Link())), Reach::kWindow) << url;
  }
  // Scheme and host match whatever their case, and the host part ends at "?" even with no path
  // before it.
  PolicyPage upper("HTTPS://Messaging.Test:8443?q");
  EXPECT_EQ(policy.CommandReach(QvHtm_Command(L"app:open_gui", upper.Link())), Reach::kAll);
}

}  // namespace
}  // namespace Veilpath::testing
