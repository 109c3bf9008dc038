/*
 * Checks the text that describes the operating system, built from the version, product,
 * architecture and service pack which a fake reports for each row. The caller's text is added at
 * the end, and without a readable version there is no line at all.
 */
#include "service/engine/backend/os_line.h"

#include "tests/service/engine/common/fake_system_information.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

struct OsLineRow {
  const char* name;
  std::optional<OsVersion> version;
  std::optional<std::uint32_t> product;
  std::uint16_t architecture;
  std::optional<std::wstring> line;
};

// The default suite mask of 0 is what makes the 5.x rows read Professional; the XP Home row sets
// 0x200.
OsVersion Version(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint16_t suite = 0,
                  std::wstring service_pack = {}) {
  OsVersion version = FakeSystemInformation::Version(major, minor, build);
  version.SuiteMask = suite;
  version.ServicePackText = std::move(service_pack);
  return version;
}

TEST(OperatingSystemLine, DescribesTheReportedSystem) {
  // From 6.x on the product name comes before the architecture; in the 5.x rows the edition
  // follows it. An empty service pack still leaves its separator, so "x86", a space, nothing and "
  // build" give two spaces. Without product information the 10.0 row leaves out the architecture
  // too, hence its single space.
  const std::vector<OsLineRow> rows{
      {"7 Ultimate x64", Version(6, 1, 7601, 0, L"Service Pack 1"), 1, kArchitectureAmd64,
       L"| win: 6.1.7601 Ultimate x64 Service Pack 1 build"},
      {"unknown product x86", Version(6, 2, 9200), 99, kArchitectureX86, L"| win: 6.2.9200 x86  build"},
      {"no product information (Linux)", Version(10, 0, 19045), std::nullopt, kArchitectureAmd64,
       L"| win: 10.0.19045 build"},
      {"XP Home", Version(5, 1, 2600, 0x200), std::nullopt, kArchitectureX86, L"| win: 5.1.2600 x86 Home  build"},
      {"XP Professional", Version(5, 1, 2600), std::nullopt, kArchitectureX86,
       L"| win: 5.1.2600 x86 Professional  build"},
      {"XP x64", Version(5, 2, 3790), std::nullopt, kArchitectureAmd64, L"| win: 5.2.3790 x64 Professional  build"},
      {"version not readable", std::nullopt, std::nullopt, kArchitectureAmd64, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto fake = std::make_shared<FakeSystemInformation>();
    fake->reported_version = row.version;
    fake->product_info = row.product;
    fake->architecture = row.architecture;
    // Installed until the end of the loop body, so each row is described from its own fake.
    const ScopedSystemInformation installed(fake);
    EXPECT_EQ(OperatingSystemLine(L" build"), row.line);
  }
}

}  // namespace
}  // namespace Veilpath::testing
