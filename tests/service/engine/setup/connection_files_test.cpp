/*
 * Exercises the writing, recovery and removal of the files openvpn is started with, in a real
 * folder of the test's own. The credentials form one set of five files that is replaced together
 * or not at all, while each configuration file stands alone and is named after its connection
 * method. Most cases first write a good set, then damage the folder or plant something in it, and
 * check both the returned code and what is left on disk. A result of 0 means success, and failures
 * are expected to reach the caller as their code.
 */
#include "service/engine/setup/connection_files.h"

#include "service/engine/setup/install_check.h"
#include "service/engine/setup/private_file_set.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

using ConnectionFiles = SetupTest;

// In order: user name, password, CA, certificate, key and cipher. Each long value is a distinct
// marker, so a value that lands in the wrong file or in the log is recognised.
const OpenVpnCredentials kCredentials{"u", "p", "-----CA-----", "-----CERT-----", "-----KEY-----", "AES-256-CBC"};

TEST_F(ConnectionFiles, CredentialFilesHoldTheExactBytesReadableByTheServiceOnly) {
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);

  EXPECT_EQ(FileText(ConnectionFolder() / "auth"), std::string("u\r\np")) << "name, CR LF, password: four bytes";
  EXPECT_EQ(FileText(ConnectionFolder() / "ca.crt.pem"), "-----CA-----");
  EXPECT_EQ(FileText(ConnectionFolder() / "crt.pem"), "-----CERT-----");
  EXPECT_EQ(FileText(ConnectionFolder() / "prv.pem"), "-----KEY-----");
  EXPECT_EQ(FileText(ConnectionFolder() / "ciph"), "AES-256-CBC");
  // The mode is checked file by file, since the folder's 0700 says nothing about the files inside
  // it.
  for (const auto name : kCredentialFiles)
    EXPECT_EQ(Mode(ConnectionFolder() / to_narrow(name)), 0600u) << to_narrow(name);
  EXPECT_EQ(Mode(ConnectionFolder()), 0700u);
  // The folder is counted rather than searched for known names: five credential files are
  // expected, so a leftover under whatever name makes it six.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ConnectionFolder()), {}), 5) << "no temporary file left";
  EXPECT_TRUE(CredentialFilesPresent());
  EXPECT_TRUE(Logged(L"EditOpenVpnConnectionFiles called."));
  // The key must not reach the log, not even as part of a longer line.
  for (const auto& line : LogBodies()) EXPECT_EQ(line.find(L"-----KEY-----"), std::wstring::npos);
}

// A mix of old and new files could pair a certificate with the wrong key. After a failed
// replacement the set therefore has to count as absent, which also means that the old files go.
TEST_F(ConnectionFiles, AFailedWriteLeavesNoneOfTheSetSoThatItIsFetchedAgain) {
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);
  // A folder where "prv.pem" belongs: the new key cannot be put in place.
  std::filesystem::remove(ConnectionFolder() / "prv.pem");
  // A file cannot be renamed over a folder, and "keep" makes this folder non-empty, so that a
  // plain remove cannot clear it out of the way either.
  std::filesystem::create_directory(ConnectionFolder() / "prv.pem");
  std::filesystem::create_directory(ConnectionFolder() / "prv.pem" / "keep");

  const auto result = EditOpenVpnConnectionFiles({"v", "q", "ca", "crt", "key", "c"}, credentials_mutex);
  EXPECT_NE(result, 0u);
  EXPECT_FALSE(CredentialFilesPresent());
  // "prv.pem" is not in this list because the test itself put a folder under that name.
  for (const auto name : {"auth", "ca.crt.pem", "crt.pem", "ciph"}) {
    EXPECT_FALSE(std::filesystem::exists(ConnectionFolder() / name)) << name;
  }
  // The log line names the file that failed and carries the same code the caller got.
  EXPECT_TRUE(Logged(L"CreateFile openvpn client private key .pem file returned: " + std::to_wstring(result)));
}

// What a writer killed between its renames leaves: a committed set is
// finished, an uncommitted one was never begun, and no temporary file stays.
TEST_F(ConnectionFiles, ASetWhoseWriterDiedIsTheOldSetOrTheNewOneNeverAMix) {
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);
  const auto folder = ConnectionFolder();
  const auto write = [&](const std::string& name, const std::string& text) {
    Veilpath::testing::WriteText(folder / name, text);
  };

  // Died after its record and two renames: the new key is still a temporary file.
  write("auth", "new\r\npass");
  // With "auth" this makes two files already under their final names; the three below still wait
  // under temporary ones, beside the old certificate, key and cipher.
  write("ca.crt.pem", "new ca");
  write(".crt.pem.new-00000000000000aa", "new cert");
  write(".prv.pem.new-00000000000000bb", "new key");
  write(".ciph.new-00000000000000cc", "new cipher");
  // Each line of the record reads temporary name, slash, final name. The first two temporaries no
  // longer exist because their renames were done, so recovery has to take a missing temporary as
  // finished and not as an error.
  write(kFileSetCommitRecord,
        ".auth.new-0000000000000001/auth\n.ca.crt.pem.new-0000000000000002/ca.crt.pem\n"
        ".crt.pem.new-00000000000000aa/crt.pem\n.prv.pem.new-00000000000000bb/prv.pem\n"
        ".ciph.new-00000000000000cc/ciph\n");
  // No writer runs in between: this check is what finishes the interrupted set, so it must come
  // before the files are read.
  EXPECT_TRUE(CredentialFilesPresent());
  EXPECT_EQ(FileText(folder / "crt.pem"), "new cert");
  EXPECT_EQ(FileText(folder / "prv.pem"), "new key");
  EXPECT_EQ(FileText(folder / "ciph"), "new cipher");
  // Nine entries went in, five final names, three temporaries and the record, and five remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 5) << "record and temporaries gone";

  // Died before its record: the old set stays whole and the new key goes.
  write(".prv.pem.new-00000000000000dd", "unused key");
  // The record is itself still under a temporary name, so the set was not committed and the rename
  // listed in it must not be carried out.
  write(".set-commit.new-00000000000000ee", ".prv.pem.new-00000000000000dd/prv.pem\n");
  EXPECT_TRUE(CredentialFilesPresent());
  // The key from the first recovery stays; "unused key" here would mean that an uncommitted set
  // had been applied.
  EXPECT_EQ(FileText(folder / "prv.pem"), "new key");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 5);
}

TEST_F(ConnectionFiles, RemovedCredentialsAreFetchedAgain) {
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);
  // Puts a file beside the credentials that the removal has to leave alone.
  ASSERT_EQ(createOpenVpnConfigFile("client\n", VpnConnectionMethod::MethodIpHelperApi), 0u);
  RemoveCredentialFiles();
  EXPECT_FALSE(CredentialFilesPresent());
  EXPECT_TRUE(std::filesystem::exists(ConnectionFolder() / "client.ipapi.ovpn")) << "only the credentials go";
}

// Whoever can write to the folder, or choose where it leads, could swap the files between writing
// and use. Both cases are refused with result 5 before a file is created.
TEST_F(ConnectionFiles, AFolderOthersMayWriteOrALinkedFolderIsRefused) {
  std::mutex credentials_mutex;
  std::filesystem::create_directory(ConnectionFolder());
  // The bit is added to the existing mode, so write access for others is the only thing changed.
  std::filesystem::permissions(ConnectionFolder(), std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 5u);
  EXPECT_FALSE(std::filesystem::exists(ConnectionFolder() / "auth"));

  // This remove works only on an empty folder, so it also relies on the refused call having left
  // nothing behind.
  std::filesystem::remove(ConnectionFolder());
  const TempFolder elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), ConnectionFolder());
  EXPECT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 5u);
  EXPECT_EQ(createOpenVpnConfigFile("client\n", VpnConnectionMethod::MethodIpHelperApi), 5u);
  // Neither writer may have reached the folder behind the link.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// The links stand under names of both writers, two credential files and one configuration file, as
// each writer has to replace a link by itself.
TEST_F(ConnectionFiles, ALinkUnderAFileNameIsReplacedNeverFollowed) {
  const TempFolder elsewhere;
  const auto target = elsewhere.path() / "target";
  Veilpath::testing::WriteText(target, "untouched");
  std::filesystem::create_directory(ConnectionFolder());
  // Sets 0700 whatever the umask, so that the folder is accepted and the links alone are tested.
  std::filesystem::permissions(ConnectionFolder(), std::filesystem::perms::owner_all);
  for (const auto* name : {"auth", "prv.pem", "client.ipapi.ovpn"}) {
    std::filesystem::create_symlink(target, ConnectionFolder() / name);
  }
  std::mutex credentials_mutex;
  ASSERT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 0u);
  ASSERT_EQ(createOpenVpnConfigFile("verb 1\n", VpnConnectionMethod::MethodIpHelperApi), 0u);
  EXPECT_EQ(FileText(target), "untouched");
  for (const auto* name : {"auth", "prv.pem", "client.ipapi.ovpn"}) {
    // symlink_status looks at the entry itself. A plain is_regular_file on the path would follow a
    // remaining link to the target, a regular file, and pass wrongly.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(ConnectionFolder() / name))) << name;
  }
}

TEST_F(ConnectionFiles, ConfigurationFilesAreWrittenByKindOwnerOnlyAndNeverEmpty) {
  // A folder made by someone else that others may list: the files stay private.
  std::filesystem::create_directory(ConnectionFolder());
  // Mode 0755 lets others list but not write, which is accepted, unlike the folder with
  // others_write above.
  std::filesystem::permissions(ConnectionFolder(), std::filesystem::perms(0755));
  // Empty text is refused with a code of its own before the file is created.
  EXPECT_EQ(createOpenVpnConfigFile("", VpnConnectionMethod::MethodIpHelperApi), 900002u);
  EXPECT_TRUE(Logged(L"createOpenVpnConfigFile: parameters.size() returned: 900002"));
  EXPECT_FALSE(std::filesystem::exists(ConnectionFolder() / "client.ipapi.ovpn"));

  // The method alone picks the file name, so the three texts must end up in three files without
  // overwriting one another.
  ASSERT_EQ(createOpenVpnConfigFile("verb 1\n", VpnConnectionMethod::MethodIpHelperApi), 0u);
  ASSERT_EQ(createOpenVpnConfigFile("verb 2\n", VpnConnectionMethod::MethodDynamic), 0u);
  ASSERT_EQ(createOpenVpnConfigFile("verb 3\n", VpnConnectionMethod::MethodAdaptive), 0u);
  EXPECT_EQ(FileText(ConnectionFolder() / "client.ipapi.ovpn"), "verb 1\n");
  EXPECT_EQ(FileText(ConnectionFolder() / "client.dynamic.ovpn"), "verb 2\n");
  EXPECT_EQ(FileText(ConnectionFolder() / "client.adaptive.ovpn"), "verb 3\n");
  EXPECT_TRUE(ConfigFilesPresent());
  for (const auto* name : {"client.ipapi.ovpn", "client.dynamic.ovpn", "client.adaptive.ovpn"}) {
    EXPECT_EQ(Mode(ConnectionFolder() / name), 0600u) << name;
  }

  ASSERT_EQ(createOpenVpnConfigFile("verb 4\n", VpnConnectionMethod::MethodIpHelperApi), 0u);
  EXPECT_EQ(FileText(ConnectionFolder() / "client.ipapi.ovpn"), "verb 4\n") << "rewritten whole";
  // A value outside the enumeration has no file name and fails with 87 instead of falling back to
  // one of the known files.
  EXPECT_EQ(createOpenVpnConfigFile("x", static_cast<VpnConnectionMethod>(7)), 87u);
}

TEST_F(ConnectionFiles, AConfigurationIsWrittenInTheEnginesOwnFormOrNotAtAll) {
  ASSERT_EQ(createOpenVpnConfigFile("client\r\n# from the back end\r\nremote gw 1194\r\n--verb 3\r\n",
                                    VpnConnectionMethod::MethodIpHelperApi),
            0u);
  // Of the four lines two remain: the comment and the "remote" line are dropped, "--verb 3" loses
  // its dashes, and CR LF becomes LF.
  EXPECT_EQ(FileText(ConnectionFolder() / "client.ipapi.ovpn"), "client\nverb 3\n");

  EXPECT_EQ(createOpenVpnConfigFile("client\nplugin x.so\n", VpnConnectionMethod::MethodIpHelperApi), 13u);
  EXPECT_TRUE(
      Logged(L"OpenVPN configuration client.ipapi.ovpn refused, line 2: \"plugin\" is not an allowed directive: 13"));
  EXPECT_EQ(FileText(ConnectionFolder() / "client.ipapi.ovpn"), "client\nverb 3\n") << "the allowed one stays";
}

TEST_F(ConnectionFiles, NoFolderFromTheEnvironmentFailsWithItsResult) {
  host_->SetFolder(L"DataFolder", L"");
  std::mutex credentials_mutex;
  // The folder lookup's own code is handed on unchanged, the same 3 that the log shows.
  EXPECT_EQ(EditOpenVpnConnectionFiles(kCredentials, credentials_mutex), 3u);
  EXPECT_TRUE(Logged(L"getVeilpathDir returned error: 3"));
}

}  // namespace
}  // namespace Veilpath::testing
