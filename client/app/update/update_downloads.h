#pragma once

#include "client/app/services/signature_check.h"
#include "client/app/settings/client_deployment.h"
#include "client/app/shared/client_words.h"
#include "client/app/system/program_starter.h"
#include "client/app/update/downloaded_setup.h"
#include "kzr/commchannel/comm_channel.h"
#include "platform/os/event.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The bounds of the update's downloads.
struct UpdateLimits {
  std::uint64_t config_bytes = std::uint64_t{4} << 20;
  std::uint64_t signature_bytes = std::uint64_t{4} << 10;
  std::uint64_t setup_bytes = std::uint64_t{256} << 20;
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds idle{60000};  // without a byte
  std::chrono::milliseconds config_total{60000};
  std::chrono::milliseconds setup_total{30 * 60 * 1000};
};

struct UpdateDownloadParts {
  ClientDeployment deployment;
  // Where the checked configuration goes (SignedConfigFile), its ".sig" beside it.
  std::filesystem::path config_file;
  SignatureCheck check;
  // The client's StopEvent: it ends every download at once.
  std::shared_ptr<platform::os::Event> stop;
  UpdateLimits limits;
};

// The update's downloads over HTTPS. Every file is fetched, then its ".sig",
// and used only when the signature check passes: the configuration replaces
// the user's copy only then (written beside it, renamed over it; on any
// failure the old pair stays), the setup is written into a private folder of
// its own (DownloadedSetup), checked again right before it starts and
// started from the descriptor that was checked. One thread at a time.
class UpdateDownloads {
 public:
  UpdateDownloads(UpdateDownloadParts parts, ClientWords& words);

  // At most 2 attempts of file and signature; 0, 123456789 when both fetched
  // files failed their check, else the last attempt's status.
  std::uint32_t DownloadVerified(const std::filesystem::path& target, std::wstring_view address);
  // The configuration from the update host (UpdateConfigAddress).
  std::uint32_t DownloadUpdateConfig(std::uint32_t oem_kind, std::wstring_view spec_build);
  // 123456789 without a checked configuration, 4306 without a usable
  // UpdPkgServerLocation, else DownloadToTempWithProgress.
  std::uint32_t DownloadSetup();
  // At most 2 attempts while the check fails; a failed fetch ends at once with
  // its status; 6 when the private folder or file cannot be made. Progress
  // goes to the main window while it is shown.
  std::uint32_t DownloadToTempWithProgress(std::wstring_view address);
  // Starts the downloaded setup as the user (no arguments, its folder as the
  // working folder, a process group of its own, not waited for) when it
  // passes its check now: 0; else 123456789, or the start's failure. The
  // setup then holds its folder; the client lets go of it.
  std::uint32_t RunSetup(const ProgramStarter& start);

  // The downloaded setup's path; empty when none is held.
  [[nodiscard]] std::filesystem::path SetupFile() const { return setup_ ? setup_->Path() : std::filesystem::path(); }
  [[nodiscard]] const UpdateDownloadParts& Parts() const { return parts_; }

 private:
  // One body into a file opened for it (never one replaced), within `max_bytes` and `total`.
  std::uint32_t Fetch(std::wstring_view address, CommChannel::OFileCommStream& stream, std::uint64_t max_bytes,
                      std::chrono::milliseconds total);
  // One body into a new file at `file` within `max_bytes` and the configuration's bound.
  std::uint32_t FetchInto(std::wstring_view address, const std::filesystem::path& file, std::uint64_t max_bytes);
  std::uint32_t FetchSetupWithProgress(std::wstring_view address, CommChannel::OFileCommStream& stream);
  // One attempt of setup and signature into the folder; 0 when it passed its check.
  std::uint32_t FetchCheckedSetup(std::wstring_view address, DownloadedSetup& setup);
  // Mode 2's callback: the chunk into the setup file, the progress to the main window.
  std::uint32_t OnDownloadChunk(CommChannel::ChunkKind kind, CommChannel::ChunkProgress progress,
                                std::span<const std::uint8_t> chunk, CommChannel::OFileCommStream& file);
  CommChannel::ChannelSettings Channel() const;

  const UpdateDownloadParts parts_;
  ClientWords& words_;
  std::optional<DownloadedSetup> setup_;
  std::int64_t posted_percent_ = -1;
};
