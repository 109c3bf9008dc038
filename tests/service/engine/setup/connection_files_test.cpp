#include "service/engine/setup/connection_files.h"
#include "service/engine/setup/install_check.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {


using ConnectionFiles = SetupTest;

const OpenVpnCredentials kCredentials{"u", "p", "-----CA-----", "-----CERT-----", "-----KEY-----", "AES-256-CBC"};

TEST_F(ConnectionFiles, CredentialFilesHoldTheExactBytesReadableByTheServiceOnly) {
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);

  EXPECT_EQ(FileText(ConnectionFolder() / "auth"), std::string("u\r\np")) << "name, CR LF, password: four bytes";
  EXPECT_EQ(FileText(ConnectionFolder() / "ca.crt.pem"), "-----CA-----");
  EXPECT_EQ(FileText(ConnectionFolder() / "crt.pem"), "-----CERT-----");
  EXPECT_EQ(FileText(ConnectionFolder() / "prv.pem"), "-----KEY-----");
  EXPECT_EQ(FileText(ConnectionFolder() / "ciph"), "AES-256-CBC");
  for (const auto name : kCredentialFiles) EXPECT_EQ(Mode(ConnectionFolder() / to_narrow(name)), 0600u) << to_narrow(name);
  EXPECT_EQ(Mode(ConnectionFolder()), 0700u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ConnectionFolder()), {}), 5) << "no temporary file left";
  EXPECT_TRUE(CredentialFilesPresent());
  EXPECT_TRUE(Logged(L"EditOpenVpnConnectionFiles called."));
  for (const auto& line : LogBodies()) EXPECT_EQ(line.find(L"-----KEY-----"), std::wstring::npos);
}

TEST_F(ConnectionFiles, AFailedWriteLeavesNoneOfTheSetSoThatItIsFetchedAgain) {
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);
  // A folder where "prv.pem" belongs: the new key cannot be put in place.
  std::filesystem::remove(ConnectionFolder() / "prv.pem");
  std::filesystem::create_directory(ConnectionFolder() / "prv.pem");
  std::filesystem::create_directory(ConnectionFolder() / "prv.pem" / "keep");

  const auto result = EditOpenVpnConnectionFiles({"v", "q", "ca", "crt", "key", "c"}, credentials_mutex);
  EXPECT_NE(result, 0u);
  EXPECT_FALSE(CredentialFilesPresent());
  for (const auto name : {"auth", "ca.crt.pem", "crt.pem", "ciph"}) {
    EXPECT_FALSE(std::filesystem::exists(ConnectionFolder() / name)) << name;
  }
  EXPECT_TRUE(Logged(L"CreateFile openvpn client private key .pem file returned: " + std::to_wstring(result)));
}

TEST_F(ConnectionFiles, AFolderOthersMayWriteOrALinkedFolderIsRefused) {
  std::mutex credentials_mutex;
  std::filesystem::create_directory(ConnectionFolder());
  std::filesystem::permissions(ConnectionFolder(), std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  EXPECT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 5u);
  EXPECT_FALSE(std::filesystem::exists(ConnectionFolder() / "auth"));

  std::filesystem::remove(ConnectionFolder());
  const TempFolder elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), ConnectionFolder());
  EXPECT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 5u);
  EXPECT_EQ(createOpenVpnConfigFile("client\n", OpenVpnConfigKind::kIpApi), 5u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST_F(ConnectionFiles, ALinkUnderAFileNameIsReplacedNeverFollowed) {
  const TempFolder elsewhere;
  const auto target = elsewhere.path() / "target";
  WriteText(target, "untouched");
  std::filesystem::create_directory(ConnectionFolder());
  std::filesystem::permissions(ConnectionFolder(), std::filesystem::perms::owner_all);
  for (const auto* name : {"auth", "prv.pem", "client.ipapi.ovpn"}) {
    std::filesystem::create_symlink(target, ConnectionFolder() / name);
  }
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);
  ASSERT_EQ(createOpenVpnConfigFile("remote a\n", OpenVpnConfigKind::kIpApi), 0u);
  EXPECT_EQ(FileText(target), "untouched");
  for (const auto* name : {"auth", "prv.pem", "client.ipapi.ovpn"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(ConnectionFolder() / name))) << name;
  }
}

TEST_F(ConnectionFiles, ConfigurationFilesAreWrittenByKindOwnerOnlyAndNeverEmpty) {
  // A folder made by someone else that others may list: the files stay private.
  std::filesystem::create_directory(ConnectionFolder());
  std::filesystem::permissions(ConnectionFolder(), std::filesystem::perms(0755));
  EXPECT_EQ(createOpenVpnConfigFile("", OpenVpnConfigKind::kIpApi), 900002u);
  EXPECT_TRUE(Logged(L"createOpenVpnConfigFile: parameters.size() returned: 900002"));
  EXPECT_FALSE(std::filesystem::exists(ConnectionFolder() / "client.ipapi.ovpn"));

  ASSERT_EQ(createOpenVpnConfigFile("remote a\n", OpenVpnConfigKind::kIpApi), 0u);
  ASSERT_EQ(createOpenVpnConfigFile("remote b\n", OpenVpnConfigKind::kDynamic), 0u);
  ASSERT_EQ(createOpenVpnConfigFile("remote c\n", OpenVpnConfigKind::kAdaptive), 0u);
  EXPECT_EQ(FileText(ConnectionFolder() / "client.ipapi.ovpn"), "remote a\n");
  EXPECT_EQ(FileText(ConnectionFolder() / "client.dynamic.ovpn"), "remote b\n");
  EXPECT_EQ(FileText(ConnectionFolder() / "client.adaptive.ovpn"), "remote c\n");
  EXPECT_TRUE(ConfigFilesPresent());
  for (const auto* name : {"client.ipapi.ovpn", "client.dynamic.ovpn", "client.adaptive.ovpn"}) {
    EXPECT_EQ(Mode(ConnectionFolder() / name), 0600u) << name;
  }

  ASSERT_EQ(createOpenVpnConfigFile("remote d\n", OpenVpnConfigKind::kIpApi), 0u);
  EXPECT_EQ(FileText(ConnectionFolder() / "client.ipapi.ovpn"), "remote d\n") << "rewritten whole";
  EXPECT_EQ(createOpenVpnConfigFile("x", static_cast<OpenVpnConfigKind>(7)), 87u);
}

TEST_F(ConnectionFiles, NoFolderFromTheEnvironmentFailsWithItsResult) {
  host_->SetFolder(L"DataFolder", L"");
  std::mutex credentials_mutex;
  EXPECT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 3u);
  EXPECT_TRUE(Logged(L"getVeilpathDir returned error: 3"));
}

}  // namespace
}  // namespace Veilpath::testing
