/*
 * Sorts OpenSSL verify codes into one flag each through a single switch, so the result never
 * combines flags.
 */
#include "platform/http/secure_failure.h"

#include <openssl/x509_vfy.h>

namespace platform::http {

std::uint32_t SecureFailureFromVerifyResult(long verify_result) noexcept {
  switch (verify_result) {
    case X509_V_OK: return 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return secure_failure::kCertDateInvalid;
    // A missing issuer and a self-signed certificate both mean that no trusted root was reached.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_INVALID_CA: return secure_failure::kInvalidCa;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return secure_failure::kCertCnInvalid;
    case X509_V_ERR_CERT_REVOKED: return secure_failure::kCertRevoked;
    // Here the revocation list was absent or outside its dates, so revocation stays undecided,
    // unlike kCertRevoked.
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID: return secure_failure::kCertRevFailed;
    // Perform calls its hook only for nonzero flags, so an unlisted error must still yield one.
    default: return secure_failure::kInvalidCert;
  }
}

}  // namespace platform::http
