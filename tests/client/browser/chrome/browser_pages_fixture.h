#pragma once

#include "tests/client/browser/chrome/chrome_gui_fixture.h"

#include <cstddef>
#include <string>

// Pages of the loopback HTTPS server for the engine to show: the friendly
// host is 127.0.0.1, the hostile one localhost. Every hostile page can call
// "hostile:<row>" through every function of the bridge and beacons
// "/replied?<row>" from any answer it gets; friendly pages call
// "friendly:<row>".
namespace Veilpath::testing {

// Every hostile page's weapon: all three functions every 20 ms, `times`
// rounds (0: until the page goes), then `then`. `row()` is the first word of
// the page's query.
extern const char* const kAttackScript;

class BrowserPages : public BrowserGui {
 protected:
  // The engine takes the deployment's word for both hosts before the first
  // test: a first visit of a host the test CA alone vouches for now and then
  // fails in the engine (its early connection is cancelled twice), which no
  // test here is about.
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  std::string Friendly(const std::string& path) const { return HttpsUrl("127.0.0.1", path); }
  std::string Hostile(const std::string& path) const { return HttpsUrl("localhost", path); }

  // A page whose head script has the attack script and `head`.
  static ScriptedAnswer Page(const std::string& head, const std::string& body = {});
  static ScriptedAnswer Redirect(const std::string& to);

  // A window on the friendly page at `path` once it shows it (null when it
  // does not); `x`, `y`: where the window lies on the screen.
  RecordingOwner* ShowFriendly(const std::string& path, int& x, int& y);
  // Sends the window to `url` and waits for its row to end: the shown page's
  // title says so, or the window shows the page `end` names ("res:..."). The
  // page before loses its title first: its row's end is not this one's.
  bool RunRow(RecordingOwner& owner, const std::string& url, const std::string& end);

  static std::size_t CallsStartingWith(const RecordingOwner& owner, const std::string& prefix);
  static std::size_t Requests(const std::string& prefix);
  static std::size_t Replies() { return Requests("/replied"); }
  std::string LogOfTest() const;

  std::size_t log_at_start_ = 0;
};

}  // namespace Veilpath::testing
