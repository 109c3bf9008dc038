#include "client/app/update/update_addresses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

TEST(UpdateAddresses, TheConfigurationSitsInThePartnersFolderOnPartnerBuildsOnly) {
  struct ConfigRow {
    std::uint32_t oem_kind;
    std::wstring spec_build;
    std::wstring address;
  };
  const std::vector<ConfigRow> rows{
      {3, L"", L"update.test/tools/veilpath/veilpath.cfg"},
      {4, L"qd_build", L"update.test/tools/veilpath/qd_build/veilpath.cfg"},
      {6, L"tolu_build 2", L"update.test/tools/veilpath/tolu_build%202/veilpath.cfg"},
      {8, L"vimbrel_build/../../x?y#z", L"update.test/tools/veilpath/vimbrel_build%2f..%2f..%2fx%3fy%23z/veilpath.cfg"},
      {5, L"..", L"update.test/tools/veilpath/%2E%2E/veilpath.cfg"},
      {7, L".", L"update.test/tools/veilpath/%2E/veilpath.cfg"},
      {9, L"someone_else", L"update.test/tools/veilpath/veilpath.cfg"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(UpdateConfigAddress(L"update.test", row.oem_kind, row.spec_build), row.address) << row.oem_kind;
  }
  EXPECT_EQ(UpdateConfigAddress(L"localhost:8443", 3, L""), L"localhost:8443/tools/veilpath/veilpath.cfg");
}

TEST(UpdateAddresses, TheSetupFollowsOneSlashAfterAUsableLocation) {
  const std::vector<std::pair<std::wstring, std::optional<std::wstring>>> rows{
      {L"dl.test/veilpath", L"dl.test/veilpath/quorv_veilpath_setup"},
      {L"dl.test/veilpath/", L"dl.test/veilpath/quorv_veilpath_setup"},
      {L"dl.test/veilpath//", L"dl.test/veilpath/quorv_veilpath_setup"},
      {L"dl.test:8443/a/b", L"dl.test:8443/a/b/quorv_veilpath_setup"},
      {L"", std::nullopt},
      {L"https://dl.test/veilpath", std::nullopt},
      {L"http://dl.test/veilpath", std::nullopt},
      {L"user@dl.test/veilpath", std::nullopt},
      {L"dl_test/veilpath", std::nullopt},
      {L"dl.test", L"dl.test/quorv_veilpath_setup"},
      {L"dl.test:0/veilpath", std::nullopt},
      {L"dl.test/a#b", std::nullopt},
      {L"dl.test/a b", std::nullopt},
  };
  for (const auto& [location, address] : rows) {
    EXPECT_EQ(SetupAddress(location), address) << std::string(location.begin(), location.end());
  }
}

}  // namespace
}  // namespace Veilpath::testing
