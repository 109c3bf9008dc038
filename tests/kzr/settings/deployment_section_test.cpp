#include "kzr/settings/deployment_section.h"

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Veilpath::testing {
namespace {

std::wstring HostOfLabels(std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
  return std::wstring(a, L'a') + L"." + std::wstring(b, L'b') + L"." + std::wstring(c, L'c') + L"." +
         std::wstring(d, L'd');
}

TEST(DeploymentSection, HostNamesFollowRfc1123) {
  const std::vector<std::pair<std::wstring, bool>> rows{
      {L"de1.vpn.test", true},
      {L"localhost", true},
      {L"10.0.0.1", true},
      {L"a-b.example", true},
      {L"", false},
      {L"-lead.example", false},
      {L"trail-.example", false},
      {L"double..dot", false},
      {L"trailing.dot.", false},
      {L"space host", false},
      {L"host --up /bin/sh", false},
      {L"under_score.example", false},
      {L"user@host", false},
      {L"host:443", false},
      {std::wstring(63, L'a') + L".example", true},
      {std::wstring(64, L'a') + L".example", false},
      {HostOfLabels(63, 63, 63, 61), true},   // 253 characters
      {HostOfLabels(63, 63, 63, 63), false},  // 255 characters
  };
  for (const auto& [host, valid] : rows) EXPECT_EQ(kzr::settings::IsValidHostName(host), valid) << host.size();
}

TEST(DeploymentSection, EachKindKeepsTheCallersValueUnlessTheTextIsOfThatKind) {
  const kzr::settings::DeploymentSection section(
      "[Deployment]\nGoodHost=update.test\nBadHost=https://update.test\nGoodPort=8443\nZeroPort=0\nBigPort=65536\n"
      "GoodPath=/etc/ca.pem\nRelativePath=ca.pem\nGoodToken=UA-58-1\nSpacedToken=UA 58\nLongToken=abcdefghi\n"
      "[Other]\nOtherHost=other.test\n");
  const auto host = [&](const wchar_t* key) {
    std::wstring value = L"built.in";
    section.Host(key, value);
    return value;
  };
  const auto port = [&](const wchar_t* key) {
    std::uint16_t value = 443;
    section.Port(key, value);
    return value;
  };
  const auto path = [&](const wchar_t* key) {
    std::wstring value;
    section.AbsolutePath(key, value);
    return value;
  };
  const auto token = [&](const wchar_t* key) {
    std::wstring value = L"built-in";
    section.Token(key, value, 8);
    return value;
  };
  EXPECT_EQ(host(L"GoodHost"), L"update.test");
  EXPECT_EQ(host(L"BadHost"), L"built.in");
  EXPECT_EQ(host(L"OtherHost"), L"built.in") << "only the Deployment section counts";
  EXPECT_EQ(host(L"Missing"), L"built.in");
  EXPECT_EQ(port(L"GoodPort"), 8443);
  EXPECT_EQ(port(L"ZeroPort"), 443);
  EXPECT_EQ(port(L"BigPort"), 443);
  EXPECT_EQ(path(L"GoodPath"), L"/etc/ca.pem");
  EXPECT_EQ(path(L"RelativePath"), L"");
  EXPECT_EQ(token(L"GoodToken"), L"UA-58-1");
  EXPECT_EQ(token(L"SpacedToken"), L"built-in");
  EXPECT_EQ(token(L"LongToken"), L"built-in");
}

TEST(DeploymentSection, AMissingFileIsAnEmptySection) {
  TempFolder folder;
  std::wstring host = L"built.in";
  kzr::settings::DeploymentSection::Load(folder.path() / "missing.ini").Host(L"UpdateHost", host);
  EXPECT_EQ(host, L"built.in");
  WriteText(folder.path() / "veilpath.defaults.ini", "[Deployment]\nUpdateHost=localhost\n");
  kzr::settings::DeploymentSection::Load(folder.path() / "veilpath.defaults.ini").Host(L"UpdateHost", host);
  EXPECT_EQ(host, L"localhost");
}

}  // namespace
}  // namespace Veilpath::testing
