// The Flash host with a fake registry, fake file versions and fake controls:
// no Flash player exists on Linux.
#include "client/ui_lib/flash_host.h"

#include "client/ui_lib/element_classes.h"
#include "kzr/base/system_information.h"
#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

using namespace Veilpath::testing;
using FlashCall = std::pair<std::int32_t, std::vector<std::wstring>>;

// An id missing from the map comes back as nullopt, which is not the same as a registered class
// with an empty key list. Key order is kept, because GetComServerPath takes the first usable
// server key.
class FakeClassRegistry final : public FlashClassRegistry {
 public:
  std::optional<std::vector<ServerKey>> ServerKeys(std::wstring_view clsid) override {
    const auto found = classes.find(std::wstring(clsid));
    if (found == classes.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::wstring, std::vector<ServerKey>> classes;
};

// File versions by path; every other answer is the Linux default's.
class FlashFileVersions final : public kzr::base::SystemInformation {
 public:
  std::optional<kzr::base::OsVersion> ReportedOsVersion() const override { return linux_.ReportedOsVersion(); }
  std::optional<kzr::base::OsVersion> RealOsVersion() const override { return linux_.RealOsVersion(); }
  std::optional<bool> IsWow64Process() const override { return false; }
  std::optional<std::uint32_t> ProductInfo() const override { return std::nullopt; }
  std::uint16_t NativeProcessorArchitecture() const override { return kzr::base::kArchitectureAmd64; }
  // A path without an entry fails the way a Win32 call does: the last error is set first, then
  // nothing is returned. The version test expects that same 2 back from GetFileVersion.
  std::optional<kzr::base::FileVersion> FileVersionOf(const std::filesystem::path& file) const override {
    const auto found = versions.find(file.string());
    if (found != versions.end()) return found->second;
    kzr::win32::SetLastError(2);
    return std::nullopt;
  }
  std::wstring OsDescription() const override { return L"flash test"; }

  // Keyed by the narrow path, so a wide path has to be converted to UTF-8 before it is stored
  // here, as RegisterFlash does, or the lookup by file.string() misses it.
  std::map<std::string, kzr::base::FileVersion> versions;

 private:
  kzr::base::LinuxSystemInformation linux_;
};

// Stands in for the player's window and records what the code under test does to it. CreateControl
// gives it handle 77 and DestroyWindow sets that back to 0; creatable and answers choose which
// step fails.
class FakeFlashControl final : public FlashControl {
 public:
  bool CreateControl(const platform::ui::Rect&, platform::ui::WindowHandle, int) override {
    ++creations;
    if (creatable) handle = 77;
    return creatable;
  }
  std::int32_t Invoke(std::int32_t dispid, Call, const std::vector<std::wstring>& arguments) override {
    // Throws before recording, so a control that does not answer keeps an empty call list.
    if (!answers) throw FlashControlError("no answer");
    calls.emplace_back(dispid, arguments);
    return 9;
  }
  platform::ui::WindowHandle Handle() const override { return handle; }
  GtkWidget* Widget() const override { return nullptr; }
  void MoveWindow(const platform::ui::Rect& rect, bool) override { moved.push_back(rect); }
  void DestroyWindow() override {
    ++destructions;
    handle = 0;
  }
  WindowProcedure Procedure() const override { return procedure; }
  void SetProcedure(WindowProcedure replacement) override { procedure = std::move(replacement); }

  bool creatable = true;
  bool answers = true;
  int creations = 0;
  int destructions = 0;
  platform::ui::WindowHandle handle = 0;
  std::vector<FlashCall> calls;
  std::vector<platform::ui::Rect> moved;
  std::vector<std::uint32_t> own_messages;
  // The control's own procedure returns 5 and notes the message, so a test can tell it from a
  // replacement that returns 0. The lambda captures this, so it must not be called through a copy
  // that outlives the control.
  WindowProcedure procedure = [this](std::uint32_t message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    own_messages.push_back(message);
    return 5;
  };
};

class FlashHostTest : public ::testing::Test {
 protected:
  // The system information is shared by the whole process. The previous one is kept here and put
  // back in TearDown, otherwise the fake versions would leak into later tests.
  void SetUp() override { previous_ = kzr::base::InstallSystemInformation(versions_); }
  void TearDown() override { kzr::base::InstallSystemInformation(previous_); }
  // Replaces the whole key list of the Flash class, but versions of paths registered earlier stay
  // in the map.
  void RegisterFlash(const std::wstring& path, kzr::base::FileVersion version) {
    registry.classes[std::wstring(kFlashClsid)] = {{L"InprocServer32", REG_SZ, path}};
    versions_->versions[platform::os::Utf8FromWide(path)] = version;
  }

  FakeClassRegistry registry;
  // Shared with the installed system information, so a test can still change versions after SetUp.
  std::shared_ptr<FlashFileVersions> versions_ = std::make_shared<FlashFileVersions>();

 private:
  std::shared_ptr<const kzr::base::SystemInformation> previous_;
};

TEST_F(FlashHostTest, ServerPathsFromTheFirstServerKeyHoldingText) {
  using Key = FlashClassRegistry::ServerKey;
  struct PathCase {
    const char* name;
    std::vector<Key> keys;
    std::optional<std::wstring> path;  // none found
  };
  // 300 characters go past the limit of 259, so the last characters must be cut off.
  const std::wstring long_path(300, L'x');
  // A key counts only if both its name and its value type fit: InprocServer32 with type 4 is
  // passed over although its name matches, and the search goes on to LocalServer32.
  const PathCase cases[] = {
      {"in-process server", {{L"InprocServer32", REG_SZ, L"/opt/flash.so"}}, L"/opt/flash.so"},
      {"tilde: cut before the slash, the blank stays",
       {{L"LocalServer32", REG_EXPAND_SZ, L"C:\\PROGRA~1\\flash.exe /embedding"}},
       L"C:\\PROGRA~1\\flash.exe "},
      {"no tilde: the slash stays", {{L"LocalServer", REG_SZ, L"/usr/lib/flash.so"}}, L"/usr/lib/flash.so"},
      {"names without case", {{L"inprocSERVER32", REG_SZ, L"a"}}, L"a"},
      {"other keys and value types pass",
       {{L"ProgID", REG_SZ, L"no"}, {L"InprocServer32", 4, L"dword"}, {L"LocalServer32", REG_SZ, L"yes"}},
       L"yes"},
      {"first wins", {{L"LocalServer32", REG_SZ, L"first"}, {L"InprocServer32", REG_SZ, L"second"}}, L"first"},
      {"at most 259 characters", {{L"InprocServer32", REG_SZ, long_path}}, long_path.substr(0, 259)},
      {"no server key", {{L"ProgID", REG_SZ, L"x"}}, std::nullopt},
  };
  for (const PathCase& c : cases) {
    registry.classes[L"{C}"] = c.keys;
    // Starts with old text to show that a failed search empties the output instead of leaving it
    // as it was.
    std::wstring path = L"stale";
    const bool found = GetComServerPath(registry, L"{C}", path);
    EXPECT_EQ(found, c.path.has_value()) << c.name;
    EXPECT_EQ(path, c.path.value_or(L"")) << c.name;
  }
  std::wstring path;
  EXPECT_FALSE(GetComServerPath(registry, L"{unknown}", path));
  // The temporary registry lives until the end of the full expression, so the reference passed on
  // stays valid during the call.
  EXPECT_FALSE(GetComServerPath(*std::make_shared<EmptyClassRegistry>(), kFlashClsid, path));
}

TEST_F(FlashHostTest, OnlyVersionEightOrLaterIsAvailable) {
  EXPECT_FALSE(IsFlashAvailable(registry));  // nothing registered: the Linux case
  // The cases sit on both sides of the limit: 7.65535 is still too old, while 8.0 with all lower
  // parts zero is enough.
  const std::pair<kzr::base::FileVersion, bool> cases[] = {
      {{7, 0, 19, 0}, false}, {{7, 0xFFFF, 0, 0}, false}, {{8, 0, 0, 0}, true}, {{32, 0, 0, 465}, true}};
  for (const auto& [version, available] : cases) {
    RegisterFlash(L"/opt/flash.so", version);
    EXPECT_EQ(IsFlashAvailable(registry), available) << version[0] << "." << version[1];
  }
  // A file without a version counts as version 0.
  registry.classes[std::wstring(kFlashClsid)] = {{L"InprocServer32", REG_SZ, L"/opt/unversioned.so"}};
  EXPECT_FALSE(IsFlashAvailable(registry));
  std::uint32_t most = 1;
  std::uint32_t least = 1;
  // The result is an error code: the 2 set by the fake for an unknown path, or 0 on success.
  EXPECT_EQ(GetFileVersion(L"/opt/unversioned.so", most, least), 2u);
  EXPECT_EQ(GetFileVersion(L"/opt/flash.so", most, least), 0u);
  // Each output packs two version parts of 16 bits: 32.0 gives 32 * 65536 + 0 = 0x200000, and
  // 0.465 gives 465.
  EXPECT_EQ(most, 0x200000u);
  EXPECT_EQ(least, 465u);
}

TEST_F(FlashHostTest, ControlsAreMadeOnlyWhenAvailableAndAnsweringAndLoseTheirContextMenu) {
  {
    FakeFlashControl control;
    // With nothing registered the call is refused before the control is touched, hence no
    // creation.
    EXPECT_FALSE(CreateFlashControl(control, {0, 0, 1, 1}, 1, 10000, registry));
    EXPECT_EQ(control.creations, 0);
  }
  RegisterFlash(L"/opt/flash.so", {9, 0, 0, 0});
  {
    FakeFlashControl control;
    control.creatable = false;
    EXPECT_FALSE(CreateFlashControl(control, {0, 0, 1, 1}, 1, 10000, registry));
  }
  {
    FakeFlashControl control;
    // The window is created here, but the first Invoke throws. The caller must see false and no
    // exception, the window must be destroyed again, and no subclass may be left behind.
    control.answers = false;
    EXPECT_FALSE(CreateFlashControl(control, {0, 0, 1, 1}, 1, 10000, registry));
    EXPECT_EQ(control.destructions, 1);
    EXPECT_EQ(FlashSubclassCount(), 0u);
  }
  FakeFlashControl control;
  ASSERT_TRUE(CreateFlashControl(control, {0, 0, 1, 1}, 1, 10000, registry));
  // One version query without arguments is the whole test of whether the control answers.
  EXPECT_EQ(control.calls, (std::vector<FlashCall>{{flash_dispid::kFlashVersion, {}}}));
  EXPECT_EQ(FlashSubclassCount(), 1u);
  constexpr std::uint32_t kRightButtonDown = 0x0204;
  constexpr std::uint32_t kPaint = 0x000F;
  constexpr std::uint32_t kDestroy = 0x0002;
  // The right button press is swallowed with 0 and never reaches the control's own procedure;
  // painting passes through and returns its 5.
  EXPECT_EQ(control.procedure(kRightButtonDown, 0, 0), 0);
  EXPECT_EQ(control.procedure(kPaint, 0, 0), 5);
  EXPECT_EQ(control.own_messages, std::vector<std::uint32_t>{kPaint});
  // The destroy message still reaches the own procedure, and it also ends the subclass, so the
  // count drops to 0.
  EXPECT_EQ(control.procedure(kDestroy, 0, 0), 5);
  EXPECT_EQ(FlashSubclassCount(), 0u);
  control.procedure(kRightButtonDown, 0, 0);  // its own procedure is back
  EXPECT_EQ(control.own_messages, (std::vector<std::uint32_t>{kPaint, kDestroy, kRightButtonDown}));
}

TEST_F(FlashHostTest, MoviesAreSetUpInOrderAndARemoteOneIsRefused) {
  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
  // temp_settings has no value and its presence alone counts: s.xml is then looked for in the
  // temporary folder, while d.xml stays in the program's flash folder.
  host.Load(
      "<body><div id=flash2 name=second.swf></div><div id=flash1 name=movie.swf settings=s.xml temp_settings "
      "data=d.xml></div><div id=flash3 name=third.swf></div></body>");
  auto first = std::make_shared<FakeFlashControl>();
  auto second = std::make_shared<FakeFlashControl>();
  auto third = std::make_shared<FakeFlashControl>();
  // The handle is set by hand and CreateFlashControl is not used, so no version query shows up in
  // the recorded calls.
  for (auto* control : {first.get(), second.get(), third.get()}) control->handle = 5;
  SetFlashControl(host.ById("flash1"), first);
  SetFlashControl(host.ById("flash2"), second);
  SetFlashControl(host.ById("flash3"), third);
  SetUpFlashMovies(host, {});
  const std::wstring folder = ProgramFolderPath(L"flash/");
  const std::wstring temp = platform::os::WideFromUtf8(std::filesystem::temp_directory_path().string()) + L"/";
  // The exact order matters: the path variable comes before the movie, both file variables after
  // it, and play is last.
  EXPECT_EQ(first->calls, (std::vector<FlashCall>{{flash_dispid::kBGColor, {L"#FFFFFF"}},
                                                  {flash_dispid::kSetVariable, {L"path", folder}},
                                                  {flash_dispid::kMovie, {folder + L"movie.swf"}},
                                                  {flash_dispid::kSetVariable, {L"settings_file", temp + L"s.xml"}},
                                                  {flash_dispid::kSetVariable, {L"data_file", folder + L"d.xml"}},
                                                  {flash_dispid::kPlay, {}}}));
  // Without settings and data the two file variables drop out, which leaves 6 - 2 = 4 calls.
  EXPECT_EQ(second->calls.size(), 4u);
  EXPECT_TRUE(third->calls.empty());  // only flash1 and flash2

  // Page text chooses no movie: neither "remote" nor a "p" attribute counts.
  host.Load(
      "<body><div id=flash1 remote name='https://example.invalid/x.swf'></div>"
      "<div id=flash2 p=140737488355328 name=y.swf></div></body>");
  // Loading the new page brings new elements, so a control has to be attached again. flash2 gets
  // none, only its attribute.
  auto remote = std::make_shared<FakeFlashControl>();
  remote->handle = 5;
  SetFlashControl(host.ById("flash1"), remote);
  SetUpFlashMovies(host, {});
  EXPECT_TRUE(remote->calls.empty());
  // The count covers both pages of this test together.
  ASSERT_EQ(app.reports.size(), 1u);
}

TEST_F(FlashHostTest, AWidgetGetsItsControlAsKitDataAndLosesItWithTheElement) {
  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
  // The app takes a shared registry, so this test fills its own one and not the fixture's.
  auto shared_registry = std::make_shared<FakeClassRegistry>();
  shared_registry->classes[std::wstring(kFlashClsid)] = {{L"InprocServer32", REG_SZ, L"/opt/flash.so"}};
  versions_->versions["/opt/flash.so"] = {10, 0, 0, 0};
  app.SetFlashClassRegistry(shared_registry);
  auto control = std::make_shared<FakeFlashControl>();
  app.flash_control = control;
  host.Load("<body><widget id=flash1 type=CShockwaveFlash name=m.swf></widget></body>");
  const platform::htmlkit::Element widget = host.ById("flash1");
  // 77 is the handle the fake gets in CreateControl, so the version check and the creation have
  // both gone through.
  EXPECT_EQ(host.OnCreateControl(widget).handle, 77u);
  EXPECT_EQ(GetFlashControl(widget), control);
  // The link between element and control is not written into the page's attributes, where page
  // text could set it too.
  EXPECT_FALSE(widget.HasAttribute("p"));
  // Refreshing the root sets up the movie. Only the last call is compared, because creating the
  // control has already recorded calls of its own.
  host.RefreshElement(host.GetRootElement().Uid());
  ASSERT_FALSE(control->calls.empty());
  EXPECT_EQ(control->calls.back().first, flash_dispid::kPlay);
  host.OnDestroyControl(widget, nullptr);
  // The test's own pointer keeps the fake alive, so its counter can be read after the element has
  // let go of it.
  EXPECT_EQ(control->destructions, 1);
  EXPECT_EQ(GetFlashControl(widget), nullptr);
}

}  // namespace
