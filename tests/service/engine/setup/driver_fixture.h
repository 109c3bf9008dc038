/*
 * Gives the driver tests a private tree in which shell scripts play the driver tools and a freshly
 * made certificate plays the publisher's. The base fixture supplies the folders; the derived one
 * adds a signing key, a signed certificate and a trust object whose store and policy lie under the
 * test root, so that installation steps can be tried without touching the machine's own trust
 * through that object.
 */
#pragma once

#include "platform/trust/certificate_store.h"
#include "platform/trust/driver_signing_policy.h"
#include "service/engine/setup/driver_install_policy.h"
#include "tests/fixtures/test_pki.h"
#include "tests/kzr/base/test_signer.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>

// The driver tools in a private tree, and the trust steps around an installation.
namespace Veilpath::testing {

// The DER encoding of a PEM certificate file.
inline std::string Der(const std::string& pem_file) {
  const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(pem_file.c_str(), "r"), &std::fclose);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                                                &X509_free);
  // With a null pointer i2d_X509 allocates the buffer itself, so it is copied into the string and
  // then released with OPENSSL_free.
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate.get(), &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

// The span only views the text, so the string must outlive it.
inline std::span<const std::byte> Bytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

class DriverTools : public SetupTest {
 protected:
  // A tool that prints `output` and records its arguments and folder.
  void ScriptTool(const std::string& name, const std::string& output) const {
    // The arguments go one to a line into "<name>.args" and the folder into "<name>.cwd". The
    // output stands in single quotes in the script and must not contain one; printf adds no line
    // feed, so a test decides on the last one itself.
    WriteScript(DriverFolder() / name, "printf '%s\\n' \"$@\" > \"" + (Root() / (name + ".args")).string() +
                                           "\"\npwd > \"" + (Root() / (name + ".cwd")).string() + "\"\nprintf '%s' '" +
                                           output + "'\n");
  }
};

// The certificate and signing-policy steps around the installation.
class DriverTrustSteps : public DriverTools {
 protected:
  void SetUp() override {
    // The base runs first, because the folders used below come from it.
    DriverTools::SetUp();
    std::filesystem::create_directories(ProgramFolder() / "keys");
    signer_.WritePublicKey(ProgramFolder() / "keys/veilpath-sign.pub");
    std::filesystem::create_directories(ProgramFolder() / "Certificates");
    signer_.WriteSigned(Certificate(), certificate_);
  }
  std::filesystem::path Certificate() const { return ProgramFolder() / "Certificates/quorv.der"; }

  TestSigner signer_;
  TestPki pki_;
  // Members are initialised in the order of declaration, so pki_ has to stay above this line.
  std::string certificate_ = Der(pki_.CaFile());
  DriverTrust trust_{
      std::make_shared<platform::trust::FileCertificateStore>(Root() / "store"),
      std::make_shared<platform::trust::StoredDriverSigningPolicy>(platform::registry::Store(Root() / "registry"))};
};

}  // namespace Veilpath::testing
