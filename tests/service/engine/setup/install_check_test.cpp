#include "service/engine/setup/install_check.h"

#include "service/engine/common/vpn_exception.h"
#include "service/engine/setup/setup_folders.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

using InstallCheck = SetupTest;

// The whole install layout, with file names adjusted by `rename`.
void PlaceInstall(const std::filesystem::path& program, const std::function<std::string(std::string)>& rename) {
  for (const auto name : kOpenVpnFiles) SetupTest::Touch(program / "OpenVpn" / rename(to_narrow(name)));
  for (const auto name : kDriverFiles) {
    SetupTest::Touch(program / "OpenVpn/driver/win32/ndis6" / rename(to_narrow(name)));
  }
}

TEST_F(InstallCheck, IsCompleteOnlyWithEveryFileUnderItsWholeNameInAnyCase) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> rename;
    bool complete;
  };
  const Case cases[] = {
      {"as installed", [](std::string name) { return name; }, true},
      {"upper case",
       [](std::string name) {
         std::ranges::transform(name, name.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
         return name;
       },
       true},
      {"a .bak copy only of kzrTap.sys",
       [](std::string name) {
         if (std::string_view(name) == "kzrTap.sys") name += ".bak";
         return name;
       },
       false},
      {"no openvpn",
       [](std::string name) {
         if (std::string_view(name) == "openvpn") name.insert(0, ".");
         return name;
       },
       false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(ProgramFolder() / "OpenVpn");
    PlaceInstall(ProgramFolder(), c.rename);
    EXPECT_EQ(CheckInstallFiles(), c.complete) << c.what;
  }
  EXPECT_TRUE(Logged(L"missing file in Veilpath driver directory"));
  EXPECT_TRUE(Logged(L"missing file in Veilpath lib directory"));
}

TEST_F(InstallCheck, AMissingFolderIsReportedAsMissingFiles) {
  EXPECT_FALSE(CheckInstallFiles());
  const std::wstring folder = to_wide(ProgramFolder().string()) + L"/OpenVpn";
  EXPECT_TRUE(Logged(L"Veilpath directory (" + folder + L") is missing"));

  EXPECT_FALSE(CredentialFilesPresent());
  EXPECT_TRUE(Logged(L"Veilpath directory (" + to_wide(ConnectionFolder().string()) + L") is missing"));
}

TEST_F(InstallCheck, ConnectionFilesArePresentOnlyAsAWholeSet) {
  Touch(ConnectionFolder() / "client.ipapi.ovpn");
  EXPECT_FALSE(ConfigFilesPresent());
  EXPECT_TRUE(Logged(L"missing openvpn config file"));
  Touch(ConnectionFolder() / "client.dynamic.ovpn");
  EXPECT_TRUE(ConfigFilesPresent());

  for (const auto name : {"auth", "ca.crt.pem", "ciph", "crt.pem"}) Touch(ConnectionFolder() / name);
  EXPECT_FALSE(CredentialFilesPresent());
  EXPECT_TRUE(Logged(L"missing credentials files"));
  Touch(ConnectionFolder() / "prv.pem");
  EXPECT_TRUE(CredentialFilesPresent());
}

TEST_F(InstallCheck, DriverSubfolderFollowsTheSystemVersion) {
  struct Case {
    OsVersion version;
    bool wow64;
    const wchar_t* subfolder;
  };
  const Case cases[] = {
      {FakeSystemInformation::Version(6, 1, 7601), true, L"win64/ndis6/"},
      {FakeSystemInformation::Version(5, 1, 2600), false, L"win32/ndis5/"},
      {FakeSystemInformation::Version(6, 0, 6002), false, L"win32/ndis5/"},
      {FakeSystemInformation::Version(10, 0, 19045), false, L"win32/ndis6/"},
  };
  for (const auto& c : cases) {
    system_->reported_version = c.version;
    system_->wow64 = c.wow64;
    std::wstring subfolder;
    ASSERT_TRUE(GetDriverSubfolder(subfolder));
    EXPECT_EQ(subfolder, c.subfolder);
  }
  system_->reported_version.reset();
  std::wstring subfolder;
  EXPECT_FALSE(GetDriverSubfolder(subfolder));
  EXPECT_FALSE(CheckInstallFiles());
}

TEST_F(InstallCheck, FolderLookupFailureRaisesWithTheEnvironmentsResult) {
  std::wstring folder;
  try {
    getVeilpathDir(L"NoSuchFolder", folder);
    FAIL() << "no exception";
  } catch (const VpnException& failure) {
    EXPECT_EQ(failure.Code, 2);
    EXPECT_EQ(failure.Message, L"getVeilpathDir returned error: ");
  }
}

}  // namespace
}  // namespace Veilpath::testing
