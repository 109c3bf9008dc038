#include "platform/browser/tls_chain.h"

#include <gio/gio.h>

namespace platform::browser {

bool ChainVerifiesForHost(const std::string& ca_file, GTlsCertificate* chain, const std::string& host) {
  if (ca_file.empty() || chain == nullptr || host.empty()) return false;
  GError* error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(ca_file.c_str(), &error);
  if (database == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
  const GTlsCertificateFlags flags =
      g_tls_database_verify_chain(database, chain, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
                                  G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  const bool verified = error == nullptr && flags == 0;
  g_clear_error(&error);
  g_object_unref(identity);
  g_object_unref(database);
  return verified;
}

}  // namespace platform::browser
