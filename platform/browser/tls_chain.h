#pragma once

#include <string>

typedef struct _GTlsCertificate GTlsCertificate;

namespace platform::browser {

// True when the server's chain verifies against the roots in `ca_file` (PEM)
// for `host`: a trusted issuer, in its validity period, naming the host.
// False for an empty or unreadable file.
bool ChainVerifiesForHost(const std::string& ca_file, GTlsCertificate* chain, const std::string& host);

}  // namespace platform::browser
