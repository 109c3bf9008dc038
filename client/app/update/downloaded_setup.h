#pragma once

#include "client/app/services/signature_check.h"
#include "kzr/base/private_temp_folder.h"
#include "platform/os/process.h"
#include "platform/os/unique_fd.h"

#include <cstddef>
#include <filesystem>
#include <optional>

// The downloaded setup: "quorv_veilpath_setup" (0700) and its ".sig" in a
// private folder of its own, the setup held open read-only from its creation
// to its start: what was written is what is checked, and what was checked is
// what runs, whatever its name leads to meanwhile.
class DownloadedSetup {
 public:
  // Every setup folder's name starts so.
  static constexpr char kFolderPrefix[] = "veilpath-setup-";

  // A new private folder in the temporary folder, else in the user's run
  // folder or the client's state folder; none, with the last error set, when
  // none takes one.
  static std::optional<DownloadedSetup> MakeFolder();
  // The folders of earlier runs go, but not one a download or a setup still
  // holds (another client of the user's, a setup still running).
  static std::size_t RemoveEarlierFolders();

  // A new empty setup file (an earlier attempt's and its signature gone),
  // held from now on; its writer, none when it cannot be made.
  platform::os::UniqueFd NewFile();
  // A new empty signature file beside it; its writer, none when it cannot be made.
  platform::os::UniqueFd NewSignatureFile() const;
  // The setup held, against the signature the folder holds now.
  [[nodiscard]] bool Verify(const SignatureCheck& check) const;
  // What starts the setup held: no arguments, its folder as the working
  // folder, a process group of its own. Valid while this object lives.
  [[nodiscard]] platform::os::SpawnRequest StartRequest() const;
  [[nodiscard]] std::filesystem::path Path() const;
  // The folder goes with everything in it.
  void Remove();

 private:
  explicit DownloadedSetup(kzr::base::PrivateTempFolder folder);

  kzr::base::PrivateTempFolder folder_;
  platform::os::UniqueFd file_;
};
