#pragma once

#include "service/engine/core/connection_seam.h"
#include "service/engine/core/service_status.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// The files OpenVPN connects with, in the connection files folder: the
// configuration files from the back end's settings and the credential files.
namespace Veilpath {

// Writes the configuration file of the kind from the bytes (owner-only, 0600).
// 0, or the error code (900002 for empty bytes, 87 for a kind of no file); a
// failure leaves no file of that name.
std::uint32_t createOpenVpnConfigFile(std::string_view bytes, VpnConnectionMethod kind);

// Writes the five credential files (owner-only, 0600) while holding
// `credentials_mutex`, the lock that guards `credentials`. 0, or the error
// code; on any failure none of the five files is left.
std::uint32_t EditOpenVpnConnectionFiles(const OpenVpnCredentials& credentials, std::mutex& credentials_mutex);

// Removes the five credential files (the gateway refused them), so that the
// next connection fetches a new set.
void RemoveCredentialFiles();

// Finishes or drops what a writer of the connection files folder left when
// it died (the folder is not created when missing).
void RecoverConnectionFiles();

// The "auth" file's bytes: user name, CR LF, password, no final line end.
std::string AuthFileBytes(std::string_view user_name, std::string_view password);

}  // namespace Veilpath
