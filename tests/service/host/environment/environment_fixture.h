/*
 * Builds the environment under test from files in a temporary folder that belongs to one test. A
 * test first sets registry values, the ini file or the signed config, then calls Make. Each Make
 * gives a new object over the same store and files, so a second call stands for a later service
 * start: stored values remain, values cached in the old object do not.
 */
#pragma once

#include "kzr/settings/property.h"
#include "service/host/environment/standalone_vpn.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/kzr/base/test_signer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace Veilpath::testing {

// An environment over a private registry store, data folder, signing key and
// machine id.
class EnvironmentFixture : public ::testing::Test {
 protected:
  EnvironmentFixture() {
    std::filesystem::create_directories(data_ / "config");
    std::ofstream(machine_id_) << "0123456789abcdef0123456789abcdef\n";
    SetRegistry(PropertyUri::kDataFolder, data_.wstring());
  }

  EnvironmentSources Sources() const {
    // The verifier is captured by value below, so the callback does not depend on this local after
    // Sources returns.
    const auto verifier = *kzr::base::SignatureVerifier::FromPublicKeyPem(signer_.PublicKeyPem());
    EnvironmentSources sources{
        HostPaths(properties_,
                  [verifier](std::span<const std::uint8_t> content, const std::filesystem::path& file) {
                    return verifier.VerifyDetached(content, file);
                  }),
        store_,
        {}};
    sources.HardwareId = [file = machine_id_](kzr::base::HardwareGuid& guid, kzr::base::HardwareIdBytes& id) {
      return kzr::base::GetHardwareIdFrom(file, guid, id);
    };
    return sources;
  }
  std::unique_ptr<IStandaloneVpn> Make() const { return std::make_unique<IStandaloneVpn>(Sources()); }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void SetRegistry(std::wstring_view uri, std::wstring_view text) const { ASSERT_EQ(properties_.Set(uri, text), 0u); }
  void SetRegistry(std::wstring_view uri, std::int64_t number) const { ASSERT_EQ(properties_.Set(uri, number), 0u); }
  void WriteIni(std::string_view text) const { std::ofstream(data_ / "veilpath.ini", std::ios::binary) << text; }
  void WriteSignedConfig(std::string_view text) const { signer_.WriteSigned(data_ / "config/veilpath.cfg", text); }
  // Appends one byte after signing without renewing the signature, so it must follow
  // WriteSignedConfig.
  void TamperSignedConfig() const { std::ofstream(data_ / "config/veilpath.cfg", std::ios::app) << "x"; }

  // Declaration order matters: the paths and the store are initialised from temp_, and properties_
  // from store_. Destruction runs in reverse, so the folder outlives the store that lies in it.
  TempFolder temp_;
  std::filesystem::path data_ = temp_.path() / "data";
  std::filesystem::path machine_id_ = temp_.path() / "machine-id";
  platform::registry::Store store_{temp_.path() / "registry"};
  kzr::settings::RegistryProperties properties_{store_};
  TestSigner signer_;
};

}  // namespace Veilpath::testing
