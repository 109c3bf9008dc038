// The service's toasters agree with what the window shows: a toaster whose
// message the state contradicts goes when the state changes or the service
// is gone.
#include "tests/client/app/gui/gui_app_fixture.h"

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

ipc::ServiceStatusRecord StateRecordOf(std::int32_t state) {
  auto record = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  record.State = state;
  record.ServerCount = 2;
  return record;
}

// Twenty fast cycles of connect and disconnect, each change with its toaster
// as the service sends them: at the end only the toaster of the state the
// window shows is there. Connected again, the disconnected toaster goes; the
// service killed (no notice), the connected one goes too.
TEST_F(ClientGuiTest, ToastersThatContradictTheStateAreWithdrawn) {
  MovePointerTo(10, 10);  // a toaster under the pointer stays open
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  const auto change = [&](std::int32_t state, std::int32_t toaster) {
    service_.SetState(state);
    Notify([&](ipc::ClientNotifyBinding& service) { return service.NotifyStateChanged(static_cast<ipc::Enum16>(state)); });
    Notify([&](ipc::ClientNotifyBinding& service) { return service.NotifyStatusChanged(StateRecordOf(state)); });
    Notify([&](ipc::ClientNotifyBinding& service) {
      return service.NotifyToaster(static_cast<ipc::Enum16>(toaster), L"");
    });
  };
  for (int cycle = 0; cycle < 20; ++cycle) {
    change(3, 1);
    change(2, 3);
  }
  ASSERT_TRUE(PumpUntil([&] { return Toaster("Disconnected") != nullptr; }, 10s));
  Pump(500ms);
  EXPECT_EQ(Body("status"), "disconnected");
  EXPECT_EQ(Toaster("Connected", false), nullptr) << "no connected toaster while disconnected";

  change(3, 1);
  ASSERT_TRUE(PumpUntil([&] { return Toaster("Connected") != nullptr; }, 10s));
  EXPECT_TRUE(PumpUntil([&] { return Toaster("Disconnected", false) == nullptr; }, 3s))
      << "no disconnected toaster while connected";

  service_state_ = kServiceStopped;
  service_.Stop();
  EXPECT_TRUE(PumpUntil([&] { return Toaster("Connected", false) == nullptr; }, 10s))
      << "the connected toaster goes with the service";
  EXPECT_EQ(Body("status"), "unreachable");
}

}  // namespace
}  // namespace Veilpath::testing
