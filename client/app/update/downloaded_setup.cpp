/*
 * Keeps a setup and its signature in a private folder and ties checking and starting to one open
 * descriptor instead of a name. The order is MakeFolder, NewFile, NewSignatureFile, Verify,
 * StartRequest; NewFile can begin it anew in the same folder. Files are opened and unlinked
 * relative to the folder's descriptor, so a changed path to the folder does not redirect them.
 * Failures show as empty descriptors or an empty optional.
 */
#include "client/app/update/downloaded_setup.h"

#include "client/app/system/client_files.h"
#include "client/app/update/update_addresses.h"
#include "platform/os/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

using platform::os::UniqueFd;

constexpr mode_t kSetupMode = 0700;
constexpr mode_t kSignatureMode = 0600;

std::string SetupName() { return platform::os::Utf8FromWide(kSetupFileName); }
std::string SignatureName() { return SetupName() + ".sig"; }

bool SameFile(int first, int second) {
  struct stat one {};
  struct stat two {};
  // Device and inode together name a file; an inode number alone can repeat on another device.
  return ::fstat(first, &one) == 0 && ::fstat(second, &two) == 0 && one.st_dev == two.st_dev &&
         one.st_ino == two.st_ino;
}

}  // namespace

DownloadedSetup::DownloadedSetup(kzr::base::PrivateTempFolder folder) : folder_(std::move(folder)) {}

std::optional<DownloadedSetup> DownloadedSetup::MakeFolder() {
  if (auto folder = kzr::base::PrivateTempFolder::Make(kFolderPrefix, {})) return DownloadedSetup(std::move(*folder));
  // The state folder is made only when it is needed.
  const auto state = ClientStateFolder();
  if (state.empty() || !MakePrivateFolders(state)) return std::nullopt;
  auto folder = kzr::base::PrivateTempFolder::Make(kFolderPrefix, {state});
  if (!folder) return std::nullopt;
  return DownloadedSetup(std::move(*folder));
}

std::size_t DownloadedSetup::RemoveEarlierFolders() {
  return kzr::base::RemoveEarlierPrivateTempFolders(kFolderPrefix, {ClientStateFolder()});
}

UniqueFd DownloadedSetup::NewFile() {
  const int folder = folder_.Descriptor();
  // Dropped first, so a failed attempt leaves no earlier setup for Verify to accept.
  file_.Reset();
  ::unlinkat(folder, SetupName().c_str(), 0);
  ::unlinkat(folder, SignatureName().c_str(), 0);
  // Made read-only: only a descriptor nobody writes through can be started.
  UniqueFd file(
      ::openat(folder, SetupName().c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSetupMode));
  // The umask cuts the mode given to openat: 0700 under a umask of 0100 becomes 0600, so fchmod
  // sets it in full.
  if (!file.valid() || ::fchmod(file.get(), kSetupMode) != 0) return {};
  UniqueFd writer(::openat(folder, SetupName().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  // The second open goes by name, so its result is compared with the file just created; a name
  // that leads elsewhere by then gives no writer.
  if (!writer.valid() || !SameFile(file.get(), writer.get())) return {};
  file_ = std::move(file);
  return writer;
}

UniqueFd DownloadedSetup::NewSignatureFile() const {
  // O_EXCL refuses a signature that is still there, so on a new attempt NewFile, which unlinks it,
  // must come first.
  return UniqueFd(::openat(folder_.Descriptor(), SignatureName().c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSignatureMode));
}

bool DownloadedSetup::Verify(const SignatureCheck& check) const {
  if (!file_.valid()) return false;
  const UniqueFd signature(::openat(folder_.Descriptor(), SignatureName().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return signature.valid() && check.VerifyOpenFile(file_.get(), signature.get());
}

platform::os::SpawnRequest DownloadedSetup::StartRequest() const {
  platform::os::SpawnRequest request;
  request.program = Path();
  request.program_descriptor = file_.get();
  request.working_folder_descriptor = folder_.Descriptor();
  request.capture_output = false;
  request.new_process_group = true;
  return request;
}

std::filesystem::path DownloadedSetup::Path() const { return folder_.Path() / SetupName(); }

void DownloadedSetup::Remove() {
  file_.Reset();
  folder_.Remove();
}
