/*
 * Checks how a document delivers events, script calls and timer ticks to handlers, and when
 * behaviors named in style sheets come and go. Recorders are attached by hand or supplied by the
 * test host, and they append to a log shared by reference. The tests compare that log joined into
 * one string, so the order of deliveries counts as much as their content. The log is emptied
 * between steps so that entries from setup do not mix with those of the step under test. Timers
 * run on the fixture's manual clock, so time passes when a test advances it.
 */
#include "platform/htmlkit/dom/events.h"

#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

// Writes "<id>:<code>" for every behavior event it sees.
class Recorder : public EventHandler {
 public:
  // The log is kept by reference and is written to even on detachment, so it has to outlive the
  // recorder. With handles set, OnEvent answers true to whatever event arrives, on the way down as
  // well as on the way up.
  Recorder(std::string name, std::vector<std::string>& log, std::uint32_t subscription = group::kAll,
           bool handles = false)
      : name_(std::move(name)), log_(log), subscription_(subscription), handles_(handles) {}

  std::uint32_t Subscription() const override { return subscription_; }
  // The code is printed as bare upper-case hex, so 0x8202 becomes "8202" and a bubbling click
  // becomes "0". The phase and handled bits stay in the number, which lets one log entry show the
  // direction too.
  bool OnEvent(const Element&, BehaviorEvent& event) override {
    char code[16];
    std::snprintf(code, sizeof code, "%X", event.code);
    log_.push_back(name_ + ":" + code);
    return handles_;
  }
  void Attached(const Element& self) override { log_.push_back(name_ + ":attached:" + self.AttributeOr("id")); }
  void Detached(const Element& self) override { log_.push_back(name_ + ":detached:" + self.AttributeOr("id")); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::uint32_t subscription_;
  bool handles_;
};

// Answers behavior names of the page with recorders.
class Host : public DocumentHost {
 public:
  explicit Host(std::vector<std::string>& log) : log_(log) {}
  // Each accepted name gets a fresh recorder, so one behavior named on two elements gives two
  // handlers. Their event entries look alike; the attach and detach entries carry the element's
  // id.
  std::shared_ptr<EventHandler> OnAttachBehavior(const Element&, std::string_view name) override {
    if (!name.starts_with("test-")) return nullptr;
    return std::make_shared<Recorder>(std::string(name), log_, group::kBehaviorEvent);
  }

 private:
  std::vector<std::string>& log_;
};

// Every entry is followed by a space, the last one included, so the expected strings in the tests
// end with one.
std::string Joined(const std::vector<std::string>& log) {
  std::string joined;
  for (const auto& entry : log) joined += entry + " ";
  return joined;
}

TEST(DomEvents, SinkDownThenBubbleUpAndMarkHandled) {
  std::vector<std::string> log;  // outlives the document, whose handlers write to it
  DomFixture fixture;
  fixture.Load(R"(<body id="body"><div id="outer"><span id="target">x</span></div></body>)");
  fixture.document->AttachWindowHandler(std::make_shared<Recorder>("window", log, group::kBehaviorEvent));
  fixture.ById("outer").AttachHandler(std::make_shared<Recorder>("outer", log, group::kBehaviorEvent));
  fixture.ById("target").AttachHandler(std::make_shared<Recorder>("target", log, group::kBehaviorEvent, true));
  fixture.ById("body").AttachHandler(std::make_shared<Recorder>("mouse-only", log, group::kMouse));
  log.clear();

  const Element target = fixture.ById("target");
  // The code 0x202 goes down as 0x8202, with 0x8000 marking the sinking phase. The target answers
  // true there, so it comes back up as 0x10202: the sinking bit is gone and 0x10000 marks the
  // event as handled. Handled events still reach the handlers further up, and SendEvent reports
  // true. The recorder on the body stays silent because it subscribed to the mouse group alone.
  EXPECT_TRUE(target.SendEvent(0x202, target, 7));
  EXPECT_EQ(Joined(log), "window:8202 outer:8202 target:8202 target:10202 outer:10202 window:10202 ");
  log.clear();
  // The event is sent to the outer element, so the path ends there and the target, passed just as
  // the second argument, logs nothing. No handler on this path answers true, hence no 0x10000 bit
  // and a false result.
  EXPECT_FALSE(fixture.ById("outer").SendEvent(event::kButtonClick, target));
  EXPECT_EQ(Joined(log), "window:8000 outer:8000 outer:0 window:0 ");
}

TEST(DomEvents, PostedEventsRunFromTheQueue) {
  std::vector<std::string> log;  // outlives the document, whose handlers write to it
  DomFixture fixture;
  int wakes = 0;
  fixture.Load(R"(<body><button id="b">b</button></body>)");
  fixture.document->SetWakeCallback([&wakes] { ++wakes; });
  fixture.ById("b").AttachHandler(std::make_shared<Recorder>("b", log, group::kBehaviorEvent));
  log.clear();
  // Posting runs no handler; it queues the event and calls the wake callback once. The handlers
  // run inside ProcessPostedEvents, which returns false once the queue is empty.
  fixture.ById("b").PostEvent(event::kButtonClick, fixture.ById("b"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(fixture.document->ProcessPostedEvents());
  EXPECT_EQ(Joined(log), "b:8000 b:0 ");
  EXPECT_FALSE(fixture.document->ProcessPostedEvents());
}

TEST(DomEvents, BehaviorsFollowTheStyleSheetsAndTheRunTimeStyle) {
  std::vector<std::string> log;  // outlives the document, whose handlers write to it
  DomFixture fixture;
  Host host(log);
  fixture.document->SetHost(&host);
  // Both rules match the second div, but the id rule outranks the class rule and replaces its list
  // instead of adding to it. The names are then attached in the order the winning rule lists them.
  fixture.Load(R"(<head><style>.a { behavior: test-one } #b { behavior: test-two test-one }</style></head>
                 <body><div id="a" class="a"></div><div id="b" class="a"></div></body>)");
  EXPECT_EQ(Joined(log), "test-one:attached:a test-two:attached:b test-one:attached:b ");
  log.clear();

  // A class change moves the behavior; a run-time style wins over every sheet.
  fixture.ById("a").SetAttribute("class", "");
  fixture.ById("b").SetStyleAttribute("behavior", "test-three");
  // The behaviors are compared with the changed class and style by the time Update returns. On the
  // second div the two old behaviors are detached before the new one is attached.
  fixture.document->Update();
  EXPECT_EQ(Joined(log), "test-one:detached:a test-two:detached:b test-one:detached:b test-three:attached:b ");
  log.clear();
  fixture.ById("b").SendEvent(event::kButtonClick, fixture.ById("b"));
  EXPECT_EQ(Joined(log), "test-three:8000 test-three:0 ");
  log.clear();
  // Removing the element detaches its behavior without a further call to Update.
  fixture.ById("b").Remove();
  EXPECT_EQ(Joined(log), "test-three:detached:b ");
}

TEST(DomEvents, ScriptCallsGoUpToTheWindowAndBehaviorMethodsStayOnTheElement) {
  class Answering : public EventHandler {
   public:
    std::uint32_t Subscription() const override { return group::kMethodCall; }
    bool OnScriptCall(const Element& self, ScriptCall& call) override {
      if (call.name != "GetArg") return false;
      // A window handler is called with an empty element, so testing self tells the two places
      // apart.
      call.result = Value(self ? "element" : "window");
      return true;
    }
  };
  DomFixture fixture;
  fixture.Load(R"(<body><div id="d"><span id="s"></span></div></body>)");
  fixture.document->AttachWindowHandler(std::make_shared<Answering>());
  EXPECT_EQ(fixture.ById("s").CallScriptMethod("GetArg", {}), Value("window"));
  fixture.ById("d").AttachHandler(std::make_shared<Answering>());
  // The span has no handler, so the call climbs and the div answers before the window is asked. In
  // the earlier call the div had none and the window's answer came back. A name that both refuse
  // gives an empty result.
  EXPECT_EQ(fixture.ById("s").CallScriptMethod("GetArg", {}), Value("element"));
  EXPECT_FALSE(fixture.ById("s").CallScriptMethod("Other", {}));
  EXPECT_FALSE(fixture.ById("s").Click());  // a span has no click behavior
  EXPECT_FALSE(fixture.ById("s").TakesClick());
}

TEST(DomEvents, ElementTimersRunOnTheKitsClock) {
  class Ticking : public EventHandler {
   public:
    explicit Ticking(int& ticks) : ticks_(ticks) {}
    // The id is tested first, so ticks of other timers are not counted. Answering true keeps the
    // timer running: the counts 1 and 2 do so, and 3 ends it.
    bool OnTimer(const Element&, TimerEvent& event) override { return event.id == 7 && ++ticks_ < 3; }

   private:
    int& ticks_;
  };
  DomFixture fixture;
  fixture.Load(R"(<body id="body"></body>)");
  int ticks = 0;
  const Element body = fixture.ById("body");
  body.AttachHandler(std::make_shared<Ticking>(ticks));
  body.SetTimer(std::chrono::milliseconds(500), 7);
  EXPECT_EQ(fixture.document->NextTimerDue(), fixture.clock.Now() + std::chrono::milliseconds(500));
  EXPECT_FALSE(fixture.document->FireDueTimers());
  fixture.clock.Advance(std::chrono::milliseconds(499));
  EXPECT_FALSE(fixture.document->FireDueTimers());
  // Five rounds are more than the three ticks the handler allows, so a timer that ran on would
  // push the count past 3.
  for (int round = 0; round < 5; ++round) {
    fixture.clock.Advance(std::chrono::milliseconds(500));
    fixture.document->FireDueTimers();
  }
  EXPECT_EQ(ticks, 3);  // the handler answered false on the third tick
  EXPECT_FALSE(fixture.document->NextTimerDue());

  // Stopping, and the element going away, end a timer too.
  body.SetTimer(std::chrono::milliseconds(100), 8);
  // Setting a zero interval under the same id cancels the 100 ms timer, which leaves nothing due.
  body.SetTimer(std::chrono::milliseconds(0), 8);
  EXPECT_FALSE(fixture.document->NextTimerDue());
}

}  // namespace
}  // namespace platform::htmlkit::testing
