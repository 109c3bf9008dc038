/*
 * Checks how resource requests are served from the program's linked resources, from
 * Resources/resources.pak and from loose files of the Resources folder. The fixture makes a
 * temporary program folder, and a test fills it with files and a pack before it builds a loader
 * there. Requests go in either as split URLs through Load or as bare names through LoadFile. True
 * with null data means the request was handled but yielded nothing, while false means the loader
 * did not serve it.
 */
#include "client/browser/resource_loader.h"

#include "client/browser/client_limits.h"
#include "client/browser/qv_chrome_resource_loader.h"
#include "client/browser/res_file_zip.h"
#include "kzr/exceptions/exceptions.h"
#include "platform/os/utf8.h"
#include "tests/client/browser/zip_bytes.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Veilpath::testing;
using kzr::common_ui::ResourceLoader;

// Only the path and the scheme kind of the split reach the request; host and MIME type are
// dropped. The result of SplitUrl is ignored, so a URL that it cannot split leaves Path and Kind
// as ResourceRequest initialises them.
ResourceRequest RequestFor(const std::wstring& url) {
  ResourceRequest request;
  request.Url = url;
  std::wstring host;
  std::wstring mime;
  SplitUrl(url, host, request.Path, mime, request.Kind);
  return request;
}

class ResourceLoaderTest : public ::testing::Test {
 protected:
  // The folder must exist before MakePack or WriteText puts anything in it. The call sits in the
  // constructor body because resources() reads folder, which is constructed by then.
  ResourceLoaderTest() { std::filesystem::create_directories(resources()); }
  std::filesystem::path resources() const { return folder.path() / "Resources"; }
  // The archive object is local, so its destructor has run before a test opens the pack.
  // CREATE_ALWAYS replaces a pack left by an earlier call.
  void MakePack(const std::vector<std::pair<std::wstring, std::string>>& entries) {
    ResFileZip zip(platform::os::WideFromUtf8((resources() / "resources.pak").string()), GENERIC_READ | GENERIC_WRITE,
                   CREATE_ALWAYS);
    for (const auto& [name, content] : entries) {
      zip.AddEntry(name.c_str(), content.data(), static_cast<std::uint32_t>(content.size()), nullptr, false);
    }
  }
  TempFolder folder;
};

TEST_F(ResourceLoaderTest, ResUrlsComeFromTheProgramsResources) {
  ResourceLoader loader(folder.path());
  // The path split from res:/loading.htm/ still has both outer slashes, yet the resource found is
  // IDR_HTM_LOADING_HTM, so they have to be dropped before the name is made. shot.PNG is an image
  // because no page or cursor ending matches it.
  const struct {
    const wchar_t* url;
    const wchar_t* name;
    kzr::common_ui::ResourceType type;
  } cases[] = {
      {L"res:/loading.htm/", L"IDR_HTM_LOADING_HTM", kzr::common_ui::kRtHtml},
      {L"res:images/logo.png", L"IDR_HTM_IMAGES_LOGO_PNG", kzr::common_ui::kHtmlImg},
      {L"res:images/shot.PNG", L"IDR_HTM_IMAGES_SHOT_PNG", kzr::common_ui::kHtmlImg},
      {L"res:arrow.cur", L"IDR_HTM_ARROW_CUR", kzr::common_ui::kRtCursor},
  };
  for (const auto& test : cases) {
    ResourceData data;
    ASSERT_TRUE(loader.Load(RequestFor(test.url), data)) << test.url;
    ASSERT_NE(data.ResourceInfo, nullptr);
    EXPECT_EQ(data.ResourceInfo->name, test.name);
    EXPECT_EQ(data.ResourceInfo->type, test.type);
    EXPECT_EQ(data.Size, data.ResourceInfo->data.size());
    EXPECT_EQ(data.Owned, nullptr);  // used in place
  }
  ResourceData data;
  EXPECT_FALSE(loader.Load(RequestFor(L"res:missing.htm"), data));
  // These schemes are refused outright, and data must still be empty after every refusal.
  for (const wchar_t* url : {L"https://example.com/a.htm", L"elem:12", L"http://example.com/a.htm"}) {
    EXPECT_FALSE(loader.Load(RequestFor(url), data)) << url;
    EXPECT_EQ(data.Data, nullptr);
  }
}

TEST_F(ResourceLoaderTest, FileNamesFromThePackFirstThenTheFolder) {
  std::filesystem::create_directories(resources() / "css");
  WriteText(resources() / "css/main.css", "from disk");
  WriteText(resources() / "css/other.css", "other from disk");
  // main.css exists in both places with different text, so the bytes tell which one was served;
  // other.css is only on disk.
  MakePack({{L"css/main.css", "from pack"}});
  kzr::QvChromeResourceLoader loader(folder.path());

  ResourceData packed;
  ASSERT_TRUE(loader.Load(RequestFor(L"file:///css/main.css"), packed));
  EXPECT_EQ(packed.Bytes(), "from pack");
  ResourceData disk;
  ASSERT_TRUE(loader.Load(RequestFor(L"file:///css/other.css"), disk));
  EXPECT_EQ(disk.Bytes(), "other from disk");
  EXPECT_EQ(disk.FilePath, platform::os::WideFromUtf8((resources() / "css/other.css").string()));
  // A file URL found in neither place still counts as handled, unlike the missing res: URL, which
  // returns false.
  ResourceData neither;
  EXPECT_TRUE(loader.Load(RequestFor(L"file:///css/none.css"), neither));
  EXPECT_EQ(neither.Size, 0u);
  EXPECT_EQ(neither.Data, nullptr);

  // The constructor has already opened the pack, so a second call returns this code.
  EXPECT_EQ(loader.OpenPack(), 1247u);
}

TEST_F(ResourceLoaderTest, PackEntryThatFailsGivesNoDataAndNoDiskCopy) {
  WriteText(resources() / "a.css", "disk");
  MakePack({{L"a.css", std::string(100, 'a')}});
  const auto pak = resources() / "resources.pak";
  std::string bytes = ReadText(pak);
  // The entry really holds 100 bytes but now declares 200, so it cannot be read to its declared
  // size. The copy on disk is readable, which shows that a failing entry is not replaced by it.
  PatchDeclaredSize(bytes, "a.css", 200);
  WriteText(pak, bytes);
  kzr::QvChromeResourceLoader loader(folder.path());
  ResourceData data;
  EXPECT_TRUE(loader.LoadFile(L"a.css", data));
  EXPECT_EQ(data.Data, nullptr);

  // A huge entry fails its size query: the loader allocates nothing for it,
  // and the folder's file does not stand in for it.
  PatchDeclaredSize(bytes, "a.css", 0x7FFFFFFF);
  WriteText(pak, bytes);
  // A new loader opens the rewritten pack, so the result does not depend on what the first loader
  // read from the old one.
  kzr::QvChromeResourceLoader reopened(folder.path());
  ResourceData huge;
  EXPECT_TRUE(reopened.LoadFile(L"a.css", huge));
  EXPECT_EQ(huge.Data, nullptr);
  EXPECT_EQ(huge.Size, 0u);
}

TEST_F(ResourceLoaderTest, PackEntriesUpToTheBoundAreServedAndLargerOnesGiveNothing) {
  const std::uint32_t bound = client_limits::kMaxPackEntryBytes;
  WriteText(resources() / "at.htm", "disk");
  WriteText(resources() / "over.htm", "disk");
  // The entries differ by one byte, which pins the limit as inclusive. The copies on disk hold
  // only four bytes, so a size of bound proves the pack was used, and a size of 0 proves there was
  // no fallback.
  MakePack({{L"at.htm", std::string(bound, 'a')}, {L"over.htm", std::string(bound + 1, 'a')}});
  kzr::QvChromeResourceLoader loader(folder.path());
  ResourceData at;
  EXPECT_TRUE(loader.LoadFile(L"at.htm", at));
  EXPECT_EQ(at.Size, bound);
  ResourceData over;
  EXPECT_TRUE(loader.LoadFile(L"over.htm", over));
  EXPECT_EQ(over.Data, nullptr);
  EXPECT_EQ(over.Size, 0u);
}

TEST_F(ResourceLoaderTest, MissingPackStopsTheLoader) {
  // A try block is used because both the message and the code of the exception are checked. The
  // pack is opened during construction, so no loader exists without one.
  try {
    kzr::QvChromeResourceLoader loader(folder.path());
    FAIL() << "built without a pack";
  } catch (const kzr::exceptions::error& error) {
    EXPECT_STREQ(error.what(), "Failed to load resourceLib module");
    EXPECT_EQ(error.Win32Code(), 2);
  }
}

TEST_F(ResourceLoaderTest, NamesOutsideTheFolderAndOddFilesGiveNothing) {
  WriteText(folder.path() / "secret.txt", "secret");
  std::filesystem::create_directories(resources() / "sub");
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did a
  // plain open of this name would hang the test.
  ASSERT_EQ(::mkfifo((resources() / "pipe").c_str(), 0600), 0);
  // Larger than the bound: a sparse file costs no disk.
  WriteText(resources() / "big.bin", "");
  ASSERT_EQ(::truncate((resources() / "big.bin").c_str(), (16 << 20) + 1), 0);

  ResourceLoader loader(folder.path());
  const std::wstring secret = platform::os::WideFromUtf8((folder.path() / "secret.txt").string());
  // The explicit length 12 keeps the NUL and the x after the 10 characters of secret.txt; without
  // it the string would end at the NUL. The folder sub exists, so the paths through it really lead
  // to the secret file, and it also serves as the case of a name that is a directory.
  for (const std::wstring& name :
       {std::wstring(L"../secret.txt"), std::wstring(L"sub/../../secret.txt"), std::wstring(L"sub\\..\\..\\secret.txt"),
        secret, std::wstring(L"secret.txt\0x", 12), std::wstring(L"pipe"), std::wstring(L"sub"),
        std::wstring(L"big.bin"), std::wstring()}) {
    ResourceData data;
    EXPECT_TRUE(loader.LoadFile(name, data));
    EXPECT_EQ(data.Data, nullptr) << platform::os::Utf8FromWide(name);
    EXPECT_EQ(data.Size, 0u);
  }
}

TEST_F(ResourceLoaderTest, ProgramFolderOfTheRunningProgram) {
  ResourceLoader loader;
  char self[4096] = {};
  // readlink writes no terminator, so one byte less than the zeroed buffer is offered and the last
  // byte stays NUL.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(loader.ResourceFolder(),
            platform::os::WideFromUtf8(std::filesystem::path(self).parent_path().string()) + L"/Resources/");
  std::wstring url = L"unchanged";
  EXPECT_FALSE(loader.LoadElement(3, url));
  EXPECT_EQ(url, L"unchanged");
}

}  // namespace
