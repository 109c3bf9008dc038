/*
 * Fetches the update configuration and the setup over HTTPS, checks each against its signature and
 * starts the setup. DownloadUpdateConfig puts the configuration in place, DownloadSetup loads it
 * through the check to learn the setup's address, and RunSetup starts the result. Configuration
 * and signature bodies go through Fetch straight into a stream, while the setup goes through a
 * callback that also posts progress. setup_ links download and start: it is set only after a
 * passed check and cleared when a new download begins or a start has been tried.
 */
#include "client/app/update/update_downloads.h"

#include "client/app/shared/client_messages.h"
#include "client/app/system/client_files.h"
#include "client/app/update/update_addresses.h"
#include "kzr/base/signature.h"
#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <utility>

namespace {

constexpr mode_t kPrivateFile = 0600;

std::wstring Wide(const std::filesystem::path& path) { return platform::os::WideFromUtf8(path.string()); }

void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

UpdateDownloads::UpdateDownloads(UpdateDownloadParts parts, ClientWords& words)
    : parts_(std::move(parts)), words_(words) {}

CommChannel::ChannelSettings UpdateDownloads::Channel() const {
  return {.ca_file = platform::os::Utf8FromWide(parts_.deployment.CaFile), .cancel = parts_.stop};
}

std::uint32_t UpdateDownloads::Fetch(std::wstring_view address, CommChannel::OFileCommStream& stream,
                                     std::uint64_t max_bytes, std::chrono::milliseconds total) {
  if (!stream.IsOpen()) return kSetupFileNotCreated;
  std::unique_ptr<CommChannel::Channel> channel;
  std::uint32_t flags = 0;
  if (const auto opened = kzrOpenCommChannel(L"https://", channel, flags, 0, Channel())) return opened;
  CommChannel::CommParams params(CommChannel::kModeStream);
  params.limits = {
      .max_bytes = max_bytes, .connect = parts_.limits.connect, .idle = parts_.limits.idle, .total = total};
  kzrReadFromCommChannel(*channel, address, &stream, params);
  const std::uint32_t synced = stream.Sync();
  // Closed here and not left to the destructor, so an error that shows up only on closing can
  // still be returned.
  const std::uint32_t closed = stream.Close();
  const std::uint32_t status = kzrCloseCommChannel(channel, flags);
  // The channel's status comes first, then Sync's, then Close's: with 0, 5 and 7 the result is 5.
  return status != 0 ? status : (synced != 0 ? synced : closed);
}

std::uint32_t UpdateDownloads::FetchInto(std::wstring_view address, const std::filesystem::path& file,
                                         std::uint64_t max_bytes) {
  CommChannel::OFileCommStream stream;
  if (const auto created = stream.Open(Wide(file), kPrivateFile)) return created;
  return Fetch(address, stream, max_bytes, parts_.limits.config_total);
}

std::uint32_t UpdateDownloads::DownloadVerified(const std::filesystem::path& target, std::wstring_view address) {
  if (target.empty() || !MakePrivateFolders(target.parent_path())) return kzr::win32::kPathNotFound;
  std::filesystem::path fetched = target;
  // Appended to the whole name, so the new file lies in the target's folder and the renames below
  // need not cross file systems: "a.cfg" is fetched as "a.cfg.download".
  fetched += ".download";
  const auto fetched_signature = kzr::base::SignatureFileOf(fetched);
  const std::wstring signature_address = std::wstring(address) + L".sig";
  std::uint32_t status = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Leftovers of an earlier attempt or run go first, so each attempt writes new files.
    RemoveQuietly(fetched);
    RemoveQuietly(fetched_signature);
    status = FetchInto(address, fetched, parts_.limits.config_bytes);
    if (status == 0) status = FetchInto(signature_address, fetched_signature, parts_.limits.signature_bytes);
    // A failed fetch uses up an attempt and is tried again, unlike the setup's download, which
    // repeats only after a failed check.
    if (status != 0) continue;
    if (!parts_.check.VerifyFile(fetched)) {
      status = kSignatureCheckFailed;
      continue;
    }
    // Only a checked pair replaces the one in place.
    std::error_code error;
    std::filesystem::rename(fetched_signature, kzr::base::SignatureFileOf(target), error);
    if (!error) std::filesystem::rename(fetched, target, error);
    status = kzr::win32::FromError(error);
    // A failed rename is returned without a second attempt; only fetching and checking are
    // repeated.
    break;
  }
  // After a successful replacement both names are already gone and these calls change nothing.
  RemoveQuietly(fetched);
  RemoveQuietly(fetched_signature);
  return status;
}

std::uint32_t UpdateDownloads::DownloadUpdateConfig(std::uint32_t oem_kind, std::wstring_view spec_build) {
  return DownloadVerified(parts_.config_file,
                          UpdateConfigAddress(parts_.deployment.UpdateAuthority(), oem_kind, spec_build));
}

std::uint32_t UpdateDownloads::DownloadSetup() {
  kzr::settings::SignedCustomFile config;
  if (parts_.check.LoadSigned(parts_.config_file, config) != 0) return kSignatureCheckFailed;
  const auto address = SetupAddress(config.Get(L"Update", L"UpdPkgServerLocation", L""));
  if (!address) return kNoSetupLocation;
  return DownloadToTempWithProgress(*address);
}

std::uint32_t UpdateDownloads::OnDownloadChunk(CommChannel::ChunkKind kind, CommChannel::ChunkProgress progress,
                                               std::span<const std::uint8_t> chunk,
                                               CommChannel::OFileCommStream& file) {
  if (kind != CommChannel::ChunkKind::kData) return 0;
  if (const auto written = file.Write(chunk)) return written;
  // A total of 0 gives no percentage and would divide by zero; the chunk is already written by
  // now.
  if (progress.received == 0 || progress.total == 0) return 0;
  // In 64 bits: received × 100 passes 32 bits from 43 MB on.
  const auto percent =
      static_cast<std::int64_t>(std::min<std::uint64_t>(100, progress.received * 100 / progress.total));
  // The handle is read for each chunk, and posted_percent_ moves only when a message goes out, so
  // a window that appears midway gets the current step with the next chunk. 50 MB of 200 MB give
  // 25, and further chunks post nothing until 26.
  const auto main = words_.MainWindowHandle.load();
  // One message a step: a large setup would otherwise queue one per chunk.
  if (main != 0 && percent != posted_percent_) {
    posted_percent_ = percent;
    platform::ui::PostMessage(main, WM_KW_UPDATE_PROGRESS, 0, static_cast<std::intptr_t>(percent));
  }
  return 0;
}

std::uint32_t UpdateDownloads::FetchSetupWithProgress(std::wstring_view address, CommChannel::OFileCommStream& stream) {
  if (!stream.IsOpen()) return kSetupFileNotCreated;
  std::unique_ptr<CommChannel::Channel> channel;
  std::uint32_t flags = 0;
  if (const auto opened = kzrOpenCommChannel(L"https://", channel, flags, 0, Channel())) return opened;
  CommChannel::CommParams params(CommChannel::kModeCallback);
  params.callback = [this, &stream](CommChannel::ChunkKind kind, CommChannel::ChunkProgress progress,
                                    std::span<const std::uint8_t> chunk,
                                    void*) { return OnDownloadChunk(kind, progress, chunk, stream); };
  params.limits = {.max_bytes = parts_.limits.setup_bytes,
                   .connect = parts_.limits.connect,
                   .idle = parts_.limits.idle,
                   .total = parts_.limits.setup_total};
  // No percentage equals -1, so a new attempt posts its first step even if the last one stopped at
  // the same value.
  posted_percent_ = -1;
  // The read hands over its end before it returns: nothing is left to wait for.
  const std::uint32_t read = kzrReadFromCommChannel(*channel, address, nullptr, params);
  const std::uint32_t closed = stream.Close();
  kzrCloseCommChannel(channel, flags);
  // A failed close fails the download even after a good read, since data may not have reached the
  // file.
  return read != 0 ? read : closed;
}

std::uint32_t UpdateDownloads::FetchCheckedSetup(std::wstring_view address, DownloadedSetup& setup) {
  CommChannel::OFileCommStream written;
  // NewFile also clears the folder of the last attempt's signature, which NewSignatureFile below
  // relies on, as it does not replace one.
  written.Adopt(setup.NewFile());
  std::uint32_t status = FetchSetupWithProgress(address, written);
  if (status != 0) return status;
  CommChannel::OFileCommStream signature;
  signature.Adopt(setup.NewSignatureFile());
  status = Fetch(std::wstring(address) + L".sig", signature, parts_.limits.signature_bytes, parts_.limits.config_total);
  if (status != 0) return status;
  // The setup is read through the descriptor held since NewFile, the signature through its name in
  // the folder, so both must be complete by now.
  return setup.Verify(parts_.check) ? 0 : kSignatureCheckFailed;
}

std::uint32_t UpdateDownloads::DownloadToTempWithProgress(std::wstring_view address) {
  // The earlier setup is let go before the new one is tried, so after a failed download RunSetup
  // has nothing to start.
  setup_.reset();
  auto setup = DownloadedSetup::MakeFolder();
  if (!setup) return kSetupFileNotCreated;
  std::uint32_t status = kSignatureCheckFailed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = FetchCheckedSetup(address, *setup);
    if (status == 0) {
      setup_ = std::move(setup);
      return 0;
    }
    // A failed fetch ends the loop with its own status; only a failed check earns the second
    // attempt.
    if (status != kSignatureCheckFailed) break;
  }
  // Nothing of a failed download stays behind.
  setup->Remove();
  return status;
}

std::uint32_t UpdateDownloads::RunSetup(const ProgramStarter& start) {
  // Checked once more through the descriptor that starts it.
  if (!setup_ || !setup_->Verify(parts_.check)) return kSignatureCheckFailed;
  const bool started = start(setup_->StartRequest());
  // Read at once: letting go of setup_ below makes further system calls that could overwrite the
  // last error.
  const std::uint32_t failure = started ? 0 : kzr::win32::GetLastError();
  // The started setup holds its folder now; a setup that did not start leaves
  // it to the next start's clean-up.
  setup_.reset();
  if (started) return 0;
  // A failed start does not return 0: with no last error set, the result is kGenFailure.
  return failure != 0 ? failure : kzr::win32::kGenFailure;
}
