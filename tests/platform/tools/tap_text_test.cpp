/*
 * Checks the texts and exit codes of the adapter tools without touching a real adapter. The text
 * functions get made-up links and results, and the tools themselves are run just with arguments
 * that they refuse or that match nothing.
 */
#include "platform/tools/tap_commands.h"
#include "platform/tools/tap_devices.h"
#include "tests/fixtures/recording_dns.h"

#include <gtest/gtest.h>

namespace platform::tools {
namespace {

net::LinkState Adapter(std::string name, std::string alias) { return {0, std::move(name), std::move(alias), false}; }

TEST(TapTexts, FindListsProductAdaptersOrSaysNoneMatched) {
  EXPECT_EQ(FindText({}), "No matching devices found.\n");
  // The newline in the second alias is printed as a question mark, so one adapter can't look like
  // two lines to whoever reads the list.
  EXPECT_EQ(FindText({Adapter("Veilpath", "quorv! Veilpath TAP Adapter v3"), Adapter("vptun1", "x\ny")}),
            "Veilpath: quorv! Veilpath TAP Adapter v3\nvptun1: x?y\n2 matching device(s) found.\n");

  // The alias must match one of three known texts exactly. An unknown version (d), other letter
  // case (e) and a trailing space (f) all keep a link out.
  const std::vector<net::LinkState> links = {
      Adapter("lo", ""),
      Adapter("a", "quorv! Veilpath TAP Adapter v3"),
      Adapter("b", "quorv! Veilpath TAP Adapter v2"),
      Adapter("c", "quorv! Veilpath TAP Adapter"),
      Adapter("d", "quorv! Veilpath TAP Adapter v4"),
      Adapter("e", "quorv! veilpath tap adapter v3"),
      Adapter("f", "quorv! Veilpath TAP Adapter v3 "),
  };
  std::vector<std::string> names;
  for (const auto& adapter : ProductAdapters(links)) names.push_back(adapter.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TapTexts, InstallAndRemoveSayWhatHappened) {
  const std::string installed = InstallText("kzrTap.inf", "vptun0");
  // The newlines on both sides require the message to stand on a line of its own.
  EXPECT_NE(installed.find("\nDrivers installed successfully.\n"), std::string::npos);
  EXPECT_NE(installed.find("vptun0: quorv! Veilpath TAP Adapter v3\n"), std::string::npos);
  EXPECT_EQ(InstallFailedText("Operation not permitted").find("Drivers installed successfully."), std::string::npos);

  EXPECT_EQ(RemoveText({}), "No devices were removed.\n");
  // The closing count covers successful removals, so two adapters with one failure give 1.
  EXPECT_EQ(RemoveText({{"Veilpath", true}, {"vptun1", false}}),
            "Veilpath: Removed\nvptun1: Remove failed\n1 device(s) were removed.\n");
}

TEST(TapTexts, ToolsRefuseCommandLinesTheyDoNotKnowWithTheirUsage) {
  Veilpath::testing::RecordingDns dns;
  // Covers no command, a missing or surplus operand, and an unknown command.
  const std::vector<std::vector<std::string>> refused = {
      {}, {"find"}, {"find", "kzrTap", "extra"}, {"install", "kzrTap.inf"}, {"remove"}, {"update", "kzrTap"},
  };
  for (const auto& arguments : refused) {
    const auto result = RunTapinstall(arguments, dns);
    EXPECT_EQ(result.exit_code, kExitUsage);
    EXPECT_TRUE(result.output.starts_with("Usage: tapinstall ")) << result.output;
  }
  EXPECT_EQ(RunAddtap({"now"}).exit_code, kExitUsage);
  EXPECT_EQ(RunDeltapall({"all"}, dns).exit_code, kExitUsage);
  // An unknown hardware id finds nothing, whatever adapters exist.
  EXPECT_EQ(RunTapinstall({"find", "otherTap"}, dns).output, "No matching devices found.\n");
  // One recorder serves the tapinstall and deltapall calls above, so this proves that none of them
  // reached the DNS backend.
  EXPECT_TRUE(dns.calls.empty());
}

}  // namespace
}  // namespace platform::tools
