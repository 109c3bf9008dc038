/*
 * Checks how the service runs the driver tools and what it concludes from them. Scripts in the
 * driver folder print chosen text, and the outcome is read from that text, line by line, together
 * with the exit result. The last case runs the whole installation, with the certificate trusted
 * around the tool.
 */
#include "service/engine/setup/driver_tools.h"

#include "tests/service/engine/setup/driver_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST_F(DriverTools, DriverStateIsReadFromWhatTheFindFound) {
  using platform::tools::kExitFailed;
  using platform::tools::kExitOk;
  // Only a line that reads exactly "No matching devices found." means not installed; a carriage
  // return at its end is tolerated. With a good exit other text, even none, counts as installed,
  // while a failed exit leaves the state unknown.
  const struct {
    platform::tools::ToolResult found;
    DriverState state;
    const wchar_t* logged;
  } cases[] = {
      {{kExitOk, "No matching devices found.\n"}, kDriverNotInstalled, L"Veilpath driver is not installed"},
      {{kExitOk, "vptun0: quorv! Veilpath TAP Adapter v3\n1 matching device(s) found.\n"},
       kDriverInstalled,
       L"Veilpath driver is installed"},
      {{kExitOk, ""}, kDriverInstalled, L"Veilpath driver is installed"},
      {{kExitOk, "no matching devices found."}, kDriverInstalled, L"Veilpath driver is installed"},
      {{kExitOk, "No matching devices found.\r\n"}, kDriverNotInstalled, L"Veilpath driver is not installed"},
      // Only the tool's own line counts, not the text inside another.
      {{kExitOk, "vptun0: No matching devices found.\n1 matching device(s) found.\n"},
       kDriverInstalled,
       L"Veilpath driver is installed"},
      // The devices could not be listed: nothing says the adapter is there.
      {{kExitFailed, "Cannot list devices: Permission denied\n"},
       kDriverStateUnknown,
       L"Veilpath driver state is unknown, error: Cannot list devices: Permission denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DriverStateFrom(c.found), c.state) << c.found.output;
    // The rows share one log, so the newest line is the one that belongs to this row.
    EXPECT_EQ(LogBodies().back(), c.logged);
  }
}

TEST_F(DriverTools, ADriverToolThatCannotRunFailsItsStep) {
  // No script was put in the driver folder, so the tool cannot be started.
  EXPECT_FALSE(UninstallDriver());
  EXPECT_TRUE(Logged(L"Failed to run driver command: deltapall.bat"));
  EXPECT_TRUE(Logged(L"Failed to run UninstallDriver: RunDriverCommand returned error: "));
}

TEST_F(DriverTools, OutputIsReadUntilTheToolAndItsChildrenAreDone) {
  // The script exits at once, but its background child still holds the output and writes 0.1
  // seconds later. Reading that stopped at the tool's exit would return "now" alone.
  WriteScript(DriverFolder() / "deltapall", "echo now\n(sleep 0.1; echo later) &\n");
  std::wstring output;
  ASSERT_EQ(RunDriverCommand(kDeleteAllTapTool, L"", output), 0u);
  EXPECT_EQ(output, L"now\nlater\n");
  // Runs the same script again through the uninstall step, whose log line must hold the child's
  // text too.
  EXPECT_TRUE(UninstallDriver());
  EXPECT_TRUE(std::ranges::any_of(LogBodies(), [](const std::wstring& line) {
    return line.starts_with(L"Tap(un)Install told us: now") && line.find(L"later") != std::wstring::npos;
  }));
}

TEST_F(DriverTools, InstallationSucceedsOnlyOnTheExactLine) {
  // The success line must match as a whole and in case, but may stand after others and may lack
  // its line feed. Text before or after it on the same line makes it a failure.
  const struct {
    const char* output;
    bool installed;
  } cases[] = {
      {"Device node created.\nvptun0: quorv! Veilpath TAP Adapter v3\nDrivers installed successfully.\n", true},
      {"Drivers installed successfully.", true},
      {"drivers installed successfully.\n", false},
      {"Installation failed: Drivers installed successfully.\n", false},
      {"Drivers installed successfully. Not.\n", false},
  };
  for (const auto& c : cases) {
    ScriptTool("addtap", c.output);
    EXPECT_EQ(InstallDriver(), c.installed) << c.output;
    const auto bodies = LogBodies();
    // Searched from the newest entry back, as the log still holds the rows before. The prefix fits
    // both the success and the failure message.
    const auto told = std::ranges::find_if(bodies.rbegin(), bodies.rend(), [](const std::wstring& body) {
      return body.starts_with(L"Veilpath driver install");
    });
    ASSERT_NE(told, bodies.rend());
    EXPECT_EQ(*told, c.installed ? L"Veilpath driver installed successfully" : L"Veilpath driver installation failed");
    // The trust is taken back after a failed installation as well, and as the last step.
    EXPECT_EQ(bodies.back(), L"Entering ResumeStandardDriverInstallPolicy");
  }
}

TEST_F(DriverTrustSteps, InstallDriverTrustsTheMachineStoreWhileTheToolRuns) {
  // InstallDriver takes no trust object and uses the system store folder, so this test looks there
  // and not in the fixture's trust_.
  const auto store = platform::trust::FileCertificateStore::SystemStoreFolder("TrustedPublisher");
  // The tool lists the store while it runs, the only moment at which the certificate should be
  // found in it.
  WriteScript(DriverFolder() / "addtap", "ls \"" + store.string() + "\" > \"" + (Root() / "seen").string() +
                                             "\"\necho 'Drivers installed successfully.'\n");
  EXPECT_TRUE(InstallDriver());
  EXPECT_NE(FileText(Root() / "seen").find(".der"), std::string::npos);
  // Empty again once the call has returned, so the trust lasted no longer than the tool.
  EXPECT_TRUE(std::filesystem::is_empty(store));

  // A refused certificate does not stop the installation.
  WriteText(Certificate(), std::string(16385, 'c'));
  // The script from above is still in place and prints the success line, which alone decides the
  // result.
  EXPECT_TRUE(InstallDriver());
}

}  // namespace
}  // namespace Veilpath::testing
