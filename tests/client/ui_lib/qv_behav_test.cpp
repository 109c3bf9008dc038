// The library's behavior base on kit documents: notifications, clicks made
// into window commands, and the "button_press" script call.
#include "client/ui_lib/qv_behav.h"

#include "client/ui_lib/qv_htm_wnd.h"
#include "client/ui_lib/window_messages.h"
#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
namespace event = platform::htmlkit::event;

// Keeps what the QvBehav base passes to its overridable methods, in order of arrival, so the tests
// can tell what reached the behavior from what reached the window.
class RecordingBehav final : public QvBehav {
 public:
  bool OnButtonPress(const std::wstring& command, const Element&, const Element&) override {
    pressed.push_back(command);
    return take_buttons;
  }
  void OnNotifyEvent(const Element&, const Element&, std::uintptr_t reason) override { notified.push_back(reason); }
  void OnNotifyDataEvent(const Element&, const Element&, std::uintptr_t data) override { data_events.push_back(data); }

  // The answer to OnButtonPress: true keeps the click from the window, false lets it go on as a
  // window command.
  bool take_buttons = false;
  std::vector<std::wstring> pressed;
  std::vector<std::uintptr_t> notified;
  std::vector<std::uintptr_t> data_events;
};

class QvBehavTest : public ::testing::Test {
 protected:
  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
};

TEST_F(QvBehavTest, ClicksBecomeWindowCommandsUnlessTheBehaviorTakesThem) {
  host.Load(
      "<body><div id=holder><button id=named qv_command='app:go'>g</button><button>nameless</button>"
      "<span id=menu_item>m</span></div></body>");
  auto behav = std::make_shared<RecordingBehav>();
  const Element holder = host.ById("holder");
  holder.AttachHandler(behav);
  const Element named = host.ById("named");
  named.SendEvent(event::kButtonClick, named);
  // The behavior is asked with the button's id, while the window receives the text of qv_command,
  // "app:go", as checked further down.
  EXPECT_EQ(behav->pressed, std::vector<std::wstring>{L"named"});
  ASSERT_EQ(std::count(host.messages.begin(), host.messages.end(), WM_QV_BEHAVIOR_COMMAND), 1);

  behav->take_buttons = true;
  named.SendEvent(event::kButtonClick, named);
  EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), WM_QV_BEHAVIOR_COMMAND), 1);  // taken
  // Without any name nothing is sent.
  const Element nameless = holder.Child(1);
  // Taking is switched off again, so that only the missing name can be what keeps the message
  // count at 1.
  behav->take_buttons = false;
  nameless.SendEvent(event::kButtonClick, nameless);
  EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), WM_QV_BEHAVIOR_COMMAND), 1);

  // A long command reaches the window whole.
  const std::string long_command = "app:go " + std::string(3000, 'x');
  // The command is now 7 + 3000 = 3007 characters long, and the last entry must equal all of it.
  named.SetAttribute("qv_command", long_command);
  named.SendEvent(event::kButtonClick, named);
  // Two of the four clicks left a command: the first one and this one. The taken and the nameless
  // click added none.
  ASSERT_EQ(host.behavior_commands.size(), 2U);
  EXPECT_EQ(host.behavior_commands.front(), L"app:go");
  EXPECT_EQ(host.behavior_commands.back(), platform::os::WideFromUtf8(long_command));

  // Script: "button_press" with a text asks the behavior.
  EXPECT_FALSE(holder.CallScriptMethod("button_press", {platform::htmlkit::Value("custom")}).has_value());
  // The behavior has been asked although the call gave no value; take_buttons is false at this
  // point.
  EXPECT_EQ(behav->pressed.back(), L"custom");
}

TEST_F(QvBehavTest, NotificationsOfTheElementItself) {
  host.Load("<body><div id=holder><span id=inner>x</span></div></body>");
  auto behav = std::make_shared<RecordingBehav>();
  const Element holder = host.ById("holder");
  holder.AttachHandler(behav);
  EXPECT_TRUE(holder.SendEvent(QVHTM_NOTIFY_EVENT, holder, 7));
  EXPECT_TRUE(holder.SendEvent(QVHTM_NOTIFY_DATA_EVENT, holder, 0));  // handled, no data: not passed on
  EXPECT_TRUE(holder.SendEvent(QVHTM_NOTIFY_DATA_EVENT, holder, 9));
  const Element inner = host.ById("inner");
  inner.SendEvent(QVHTM_NOTIFY_EVENT, inner, 8);  // another element's: not this behavior's
  EXPECT_EQ(behav->notified, std::vector<std::uintptr_t>{7});
  // Only 9 is here: the event with data 0 was answered as handled without reaching
  // OnNotifyDataEvent.
  EXPECT_EQ(behav->data_events, std::vector<std::uintptr_t>{9});
}

TEST_F(QvBehavTest, TheHelperWindowPassesKeysAndCommandsToItsDialog) {
  namespace msg = platform::ui::message;
  namespace key = platform::htmlkit::key;
  QvHtm_Wnd helper;
  // One message sent to the helper window. The answer must be the same with and without a parent,
  // but only a parent can receive what is passed on.
  struct HelperCase {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t answer;
    std::optional<std::uint32_t> reaches;  // what the dialog gets
  };
  // Return and Tab go on as key presses while a letter stays behind, and F4 pressed as a system
  // key reaches the dialog as a close message. Of the two application messages, + 5 is passed on
  // and + 0x0C is not.
  const HelperCase cases[] = {
      {0x0087, key::kTab, 3, std::nullopt},  // the dialog codes of Tab and the arrows
      {0x0087, key::kDownArrow, 3, std::nullopt},
      {0x0087, 'A', 0, std::nullopt},
      {msg::kKeyDown, key::kReturn, 0, msg::kKeyDown},
      {msg::kKeyDown, key::kTab, 0, msg::kKeyDown},
      {msg::kKeyDown, 'A', 0, std::nullopt},
      {msg::kSysKeyDown, key::kF4, 0, msg::kClose},
      {WM_QV_BEHAVIOR_COMMAND, 10001, 0, WM_QV_BEHAVIOR_COMMAND},
      {msg::kApp + 5, 0, 0, msg::kApp + 5},
      {msg::kApp + 0x0C, 0, 0, std::nullopt},
  };
  for (const bool with_parent : {false, true}) {
    // A parent of 0 means no dialog, so in the first round nothing may arrive at the host.
    helper.SetParent(with_parent ? host.GetHwnd() : 0);
    for (const HelperCase& c : cases) {
      // Cleared for each case because the whole list is compared, which also catches a message
      // passed on twice or an extra one.
      host.messages.clear();
      EXPECT_EQ(platform::ui::SendMessage(helper.GetSafeHwnd(), c.message, c.wparam, 0), c.answer) << c.message;
      const auto expected =
          with_parent && c.reaches ? std::vector<std::uint32_t>{*c.reaches} : std::vector<std::uint32_t>{};
      EXPECT_EQ(host.messages, expected) << c.message << " " << c.wparam;
    }
  }
}

}  // namespace
