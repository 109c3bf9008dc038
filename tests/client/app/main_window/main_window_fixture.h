/*
 * Sets up the main window's dialog for tests that run without a display. A test changes the fake
 * service or the shared words in harness_, sends the dialog a record, message or command, and then
 * reads the result from the page's attributes through Body and MenuItems. Commands the dialog
 * passes on to the application end up in app_, and its callbacks write to the fixture's own
 * members.
 */
#pragma once

#include "client/app/main_window/veilpath_dialog.h"
#include "client/app/remote/remote_content_url.h"
#include "client/app/settings/kw_config_factory.h"
#include "client/ui_lib/qv_app.h"
#include "tests/client/app/fixtures/client_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {

// The UI library's application with the client's settings items and its
// application commands written down.
class CommandRecordingApp final : public QvApp {
 public:
  CommandRecordingApp(platform::os::Clock& clock, ClientSettings& settings)
      : QvApp(QvAppOptions{&clock, false, {}}), factory_(settings) {}
  bool OnQvCommand(QvHtm_Command& command) override {
    // Returning true reports the command as handled; it is only written down and never reaches
    // QvApp's own handler.
    commands.push_back(command.text);
    return true;
  }
  QvConfigFactory* GetConfigFactory() override { return &factory_; }
  std::vector<std::wstring> commands;

 private:
  KWConfigFactory factory_;
};

// The main window's page in a document, without a window (no display),
// over a fake service of two locations.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    harness_.service.SetLocations(
        {{7, L"Amsterdam", L"Netherlands - Amsterdam"}, {9, L"Salt Lake City", L"United States - Salt Lake City"}});
    // A failed load is only reported with EXPECT, as fatal assertions cannot be used in a
    // constructor.
    EXPECT_EQ(dialog_.AttachToWindow(CVeilpathDialog::kPage, nullptr, false, nullptr), 0u);
  }

  // A missing attribute reads as "(none)", which is not the value "none" that the page's error
  // attribute can hold.
  std::string Body(std::string_view attribute) const {
    return dialog_.GetDocument().Body().AttributeOr(attribute, "(none)");
  }
  // One string for each item, as text|name|value, for example "Netherlands -
  // Amsterdam|start_location|7".
  std::vector<std::string> MenuItems() const {
    std::vector<std::string> items;
    for (const auto& item : dialog_.FindById("popup").Children()) {
      items.push_back(item.Text() + "|" + item.AttributeOr("name") + "|" + item.AttributeOr("value"));
    }
    return items;
  }
  // Fields not named here stay zero. Record(3, 0, 9) is connected to location 9; server 0 stands
  // for the optimal location.
  ipc::ServiceStatusRecord Record(std::int32_t state, std::int32_t error = 0, std::int32_t server = 0,
                                  std::int32_t count = 2) const {
    auto record = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    record.State = state;
    record.Error = error;
    record.CurrentServer.ServerId = server;
    record.ServerCount = count;
    return record;
  }

  // The order matters: the members below take references to parts of harness_, so it is built
  // first and destroyed last. dialog_ comes at the end because its callbacks use the members above
  // it.
  ClientHarness harness_;
  CommandRecordingApp app_{harness_.clock, harness_.settings};
  std::vector<std::uint16_t> languages_changed_;
  int tutorials_ = 0;
  RemoteContentRequests remote_{
      {harness_.words, harness_.link, harness_.settings, harness_.clock, L"messaging.test", std::uint16_t{1033}, {}}};
  CVeilpathDialog dialog_{MainWindowParts{
      harness_.words, harness_.link, harness_.settings,
      [this](std::uint16_t language) { languages_changed_.push_back(language); }, [this] { ++tutorials_; },
      [this](std::wstring& url) { return remote_.BuildRemoteContentUrl({}, url, 0); }}};
};

}  // namespace Veilpath::testing
