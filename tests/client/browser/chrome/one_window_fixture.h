#pragma once

#include "platform/os/virtual_clock.h"
#include "tests/client/browser/chrome/chrome_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace Veilpath::testing {

// One browser window on the fake engine, its view showing "res:page.htm".
class OneBrowserWindow : public ::testing::Test {
 protected:
  OneBrowserWindow() {
    owner = std::make_unique<RecordingOwner>(app, MakeParams(L"res:page.htm", page.handle));
    owner->CreateWindow();
    view = app.Fake().LastView();
    view->FinishLoad(0);
  }

  platform::os::VirtualClock clock;
  ChromeTestApp app{clock};
  PageWindow page;
  std::unique_ptr<RecordingOwner> owner;
  std::shared_ptr<FakeBrowserView> view;
};

}  // namespace Veilpath::testing
