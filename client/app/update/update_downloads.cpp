#include "client/app/update/update_downloads.h"

#include "client/app/shared/client_messages.h"
#include "client/app/system/client_files.h"
#include "client/app/update/update_addresses.h"
#include "kzr/base/signature.h"
#include "kzr/base/temp_file.h"
#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <utility>

namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateProgram = 0700;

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

std::uint32_t UpdateDownloads::Fetch(std::wstring_view address, const std::filesystem::path& file,
                                     std::uint64_t max_bytes, std::chrono::milliseconds total) {
  std::unique_ptr<CommChannel::Channel> channel;
  std::uint32_t flags = 0;
  if (const auto opened = kzrOpenCommChannel(L"https://", channel, flags, 0, Channel())) return opened;
  CommChannel::OFileCommStream stream;
  if (const auto created = stream.Open(Wide(file), kPrivateFile)) {
    kzrCloseCommChannel(channel, flags);
    return created;
  }
  CommChannel::CommParams params(CommChannel::kModeStream);
  params.limits = {
      .max_bytes = max_bytes, .connect = parts_.limits.connect, .idle = parts_.limits.idle, .total = total};
  kzrReadFromCommChannel(*channel, address, &stream, params);
  const std::uint32_t synced = stream.Sync();
  const std::uint32_t closed = stream.Close();
  const std::uint32_t status = kzrCloseCommChannel(channel, flags);
  return status != 0 ? status : (synced != 0 ? synced : closed);
}

std::uint32_t UpdateDownloads::DownloadVerified(const std::filesystem::path& target, std::wstring_view address) {
  if (target.empty() || !MakePrivateFolders(target.parent_path())) return kzr::win32::kPathNotFound;
  std::filesystem::path fetched = target;
  fetched += ".download";
  const auto fetched_signature = kzr::base::SignatureFileOf(fetched);
  const std::wstring signature_address = std::wstring(address) + L".sig";
  std::uint32_t status = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    RemoveQuietly(fetched);
    RemoveQuietly(fetched_signature);
    status = Fetch(address, fetched, parts_.limits.config_bytes, parts_.limits.config_total);
    if (status == 0) {
      status = Fetch(signature_address, fetched_signature, parts_.limits.signature_bytes, parts_.limits.config_total);
    }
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
    break;
  }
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
  if (progress.received == 0 || progress.total == 0) return 0;
  // In 64 bits: received × 100 passes 32 bits from 43 MB on.
  const auto percent =
      static_cast<std::int64_t>(std::min<std::uint64_t>(100, progress.received * 100 / progress.total));
  const auto main = words_.MainWindowHandle.load();
  // One message a step: a large setup would otherwise queue one per chunk.
  if (main != 0 && percent != posted_percent_) {
    posted_percent_ = percent;
    platform::ui::PostMessage(main, WM_KW_UPDATE_PROGRESS, 0, static_cast<std::intptr_t>(percent));
  }
  return 0;
}

std::uint32_t UpdateDownloads::FetchSetupWithProgress(std::wstring_view address, const std::filesystem::path& file) {
  CommChannel::OFileCommStream stream;
  if (stream.Open(Wide(file), kPrivateProgram) != 0) return kSetupFileNotCreated;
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
  posted_percent_ = -1;
  // The read hands over its end before it returns: nothing is left to wait for.
  const std::uint32_t read = kzrReadFromCommChannel(*channel, address, nullptr, params);
  const std::uint32_t closed = stream.Close();
  kzrCloseCommChannel(channel, flags);
  return read != 0 ? read : closed;
}

std::uint32_t UpdateDownloads::DownloadToTempWithProgress(std::wstring_view address) {
  setup_file_.clear();
  const std::wstring made = kzr::root::CStr::GetPrivateTempFolder();
  if (made.empty()) return kSetupFileNotCreated;
  const std::filesystem::path folder = platform::os::PathFromWide(made);
  const std::filesystem::path setup = folder / platform::os::Utf8FromWide(kSetupFileName);
  const auto signature = kzr::base::SignatureFileOf(setup);
  std::uint32_t status = kSignatureCheckFailed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    RemoveQuietly(setup);
    RemoveQuietly(signature);
    status = FetchSetupWithProgress(address, setup);
    if (status == 0) {
      status =
          Fetch(std::wstring(address) + L".sig", signature, parts_.limits.signature_bytes, parts_.limits.config_total);
    }
    if (status != 0) break;
    if (parts_.check.VerifyFile(setup)) {
      setup_file_ = setup;
      return 0;
    }
    status = kSignatureCheckFailed;
  }
  // Nothing of a failed download stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}

std::uint32_t UpdateDownloads::RunSetup(const ProgramStarter& start) {
  std::error_code error;
  if (setup_file_.empty() || !std::filesystem::is_regular_file(setup_file_, error) ||
      !parts_.check.VerifyFile(setup_file_)) {
    return kSignatureCheckFailed;
  }
  platform::os::SpawnRequest request;
  request.program = setup_file_;
  request.working_folder = setup_file_.parent_path();
  request.capture_output = false;
  request.new_process_group = true;
  if (start(request)) return 0;
  const std::uint32_t failure = kzr::win32::GetLastError();
  return failure != 0 ? failure : kzr::win32::kGenFailure;
}
