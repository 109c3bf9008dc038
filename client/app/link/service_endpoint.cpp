/*
 * Opens a session only if the endpoint's folder and the process behind it have the same owner.
 */
#include "client/app/link/service_endpoint.h"

#include <sys/stat.h>

std::error_code OpenCheckedServiceSession(const std::filesystem::path& endpoint, const ipc::SessionLimits& limits,
                                          std::unique_ptr<ipc::ServiceSession>& out) {
  const auto refused = std::make_error_code(std::errc::permission_denied);
  struct stat folder {};
  // lstat does not follow a link, so a symlinked folder is refused; mode 0755 passes, 0775 does
  // not.
  if (::lstat(endpoint.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refused;
  }
  std::unique_ptr<ipc::ServiceSession> session;
  if (const auto error = ipc::ServiceSession::Open(endpoint, limits, session)) return error;
  platform::rpc::PeerCredentials peer;
  if (session->Peer(peer) || peer.uid != folder.st_uid) {
    session->Close();
    return refused;
  }
  // Set only here, so out is untouched on every failure.
  out = std::move(session);
  return {};
}
