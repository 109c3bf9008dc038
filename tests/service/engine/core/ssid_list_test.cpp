#include "service/engine/core/ssid_list.h"

#include "service/engine/common/text_conversion.h"
#include "service/engine/core/environment.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

TEST(EngineCoreSsidList, MatchesWholeNamesExactly) {
  struct Case {
    const wchar_t* list;
    const wchar_t* ssid;
    bool listed;
  };
  const Case cases[] = {
      {L"home$cafe", L"cafe", true},
      {L"home$cafe", L"Cafe", false},
      {L"home$cafe", L"caf", false},
      {L"home$cafe", L"home$cafe", false},
      // An empty SSID (a name that could not be read) matches nothing, so an
      // empty list, a trailing "$" or "$$" never auto-connects such a network.
      {L"home$", L"", false},
      {L"", L"", false},
      {L"", L"cafe", false},
      {L"a$$b", L"", false},
      {L"home$", L"home", true},
  };
  const auto environment = std::make_shared<FakeEnvironment>();
  const auto previous = SetEnvironment(environment);
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(to_narrow(row.list)) + " / " + to_narrow(row.ssid));
    environment->SetStringSetting(SettingId::ConnectOnSSID, row.list);
    EXPECT_EQ(IsSsidInConnectList(row.ssid), row.listed);
  }
  SetEnvironment(previous);
  EXPECT_EQ(SplitText(L"a$$b$", L'$'), (std::vector<std::wstring>{L"a", L"", L"b", L""}));
}

}  // namespace
}  // namespace Veilpath::testing
