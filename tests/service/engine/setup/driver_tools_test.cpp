#include "service/engine/setup/driver_tools.h"

#include "tests/service/engine/setup/driver_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST_F(DriverTools, DriverStateIsReadFromTheFindOutput) {
  const struct {
    const char* output;
    DriverState state;
  } cases[] = {
      {"No matching devices found.\n", kDriverNotInstalled},
      {"vptun0: quorv! Veilpath TAP Adapter v3\n1 matching device(s) found.\n", kDriverInstalled},
      {"", kDriverInstalled},
      {"no matching devices found.", kDriverInstalled},
  };
  for (const auto& c : cases) {
    ScriptTool("tapinstall", c.output);
    EXPECT_EQ(GetDriverState(), c.state) << c.output;
  }
  EXPECT_EQ(FileText(Root() / "tapinstall.args"), "find\nkzrTap\n") << "an argument vector, no shell";
  EXPECT_EQ(FileText(Root() / "tapinstall.cwd"), std::filesystem::canonical(DriverFolder()).string() + "\n");
  EXPECT_TRUE(Logged(L"Veilpath driver is not installed"));
  EXPECT_TRUE(Logged(L"Veilpath driver is installed"));
}

TEST_F(DriverTools, AToolThatCannotRunLeavesTheStateUnknown) {
  EXPECT_EQ(GetDriverState(), kDriverStateUnknown);
  EXPECT_TRUE(Logged(L"Failed to run driver command: tapinstall.exe find kzrTap"));
  EXPECT_TRUE(Logged(L"Veilpath driver state is unknown, error: RunDriverCommand returned error: "));
  EXPECT_FALSE(UninstallDriver());
  EXPECT_TRUE(Logged(L"Failed to run UninstallDriver: RunDriverCommand returned error: "));
}

TEST_F(DriverTools, OutputIsReadUntilTheToolAndItsChildrenAreDone) {
  WriteScript(DriverFolder() / "deltapall", "echo now\n(sleep 0.1; echo later) &\n");
  std::wstring output;
  ASSERT_EQ(RunDriverCommand(kDeleteAllTapTool, L"", output), 0u);
  EXPECT_EQ(output, L"now\nlater\n");
  EXPECT_TRUE(UninstallDriver());
  EXPECT_TRUE(std::ranges::any_of(LogBodies(), [](const std::wstring& line) {
    return line.starts_with(L"Tap(un)Install told us: now") && line.find(L"later") != std::wstring::npos;
  }));
}

TEST_F(DriverTools, InstallationSucceedsOnlyOnTheExactText) {
  ScriptTool("addtap", "Drivers installed successfully.\n");
  EXPECT_TRUE(InstallDriver());
  EXPECT_TRUE(Logged(L"Veilpath driver installed successfully"));

  ScriptTool("addtap", "drivers installed successfully.\n");
  EXPECT_FALSE(InstallDriver());
  EXPECT_TRUE(Logged(L"Veilpath driver installation failed"));
  EXPECT_TRUE(Logged(L"Entering ResumeStandardDriverInstallPolicy"));
}

TEST_F(DriverTrustSteps, InstallDriverTrustsTheMachineStoreWhileTheToolRuns) {
  const auto store = platform::trust::FileCertificateStore::SystemStoreFolder("TrustedPublisher");
  WriteScript(DriverFolder() / "addtap", "ls \"" + store.string() + "\" > \"" + (Root() / "seen").string() +
                                             "\"\necho 'Drivers installed successfully.'\n");
  EXPECT_TRUE(InstallDriver());
  EXPECT_NE(FileText(Root() / "seen").find(".der"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(store));

  // A refused certificate does not stop the installation.
  WriteText(Certificate(), std::string(16385, 'c'));
  EXPECT_TRUE(InstallDriver());
}

}  // namespace
}  // namespace Veilpath::testing
