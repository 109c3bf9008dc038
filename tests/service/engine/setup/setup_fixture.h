#pragma once

#include "service/engine/core/environment.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/common/fake_system_information.h"
#include "tests/service/engine/common/log_fixture.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace Veilpath::testing {

// A private machine for the set-up code: program and data folders of the
// test's own, system folders under a private root, a system whose version the
// test sets, and the service log read back.
class SetupTest : public LogTest {
 public:
  // A shell script standing in for a tool.
  static void WriteScript(const std::filesystem::path& file, const std::string& body) {
    std::filesystem::create_directories(file.parent_path());
    WriteText(file, "#!/bin/sh\n" + body);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  // A whole file as bytes (LogTest's ReadText reads the log).
  static std::string FileText(const std::filesystem::path& file) { return Veilpath::testing::ReadText(file); }

  static void Touch(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    WriteText(file, "");
  }

 protected:
  void SetUp() override {
    LogTest::SetUp();
    host_->SetFolder(L"ProgramFolder", to_wide(program_.path().string() + "/"));
    host_->SetFolder(L"DataFolder", to_wide(folder_.path().string() + "/"));
    previous_environment_ = SetEnvironment(host_);
    system_->reported_version = FakeSystemInformation::Version(10, 0, 19045);
  }
  void TearDown() override {
    SetEnvironment(previous_environment_);
    LogTest::TearDown();
  }

  std::filesystem::path ProgramFolder() const { return program_.path(); }
  std::filesystem::path DataFolder() const { return folder_.path(); }
  std::filesystem::path DriverFolder() const { return program_.path() / "OpenVpn/driver/win32/ndis6"; }
  std::filesystem::path ConnectionFolder() const { return folder_.path() / "Veilpath"; }
  std::filesystem::path Root() const { return root_.path(); }

  // The texts of the log's time-stamped lines.
  std::vector<std::wstring> LogBodies() const {
    std::vector<std::wstring> bodies;
    if (!std::filesystem::exists(LogPath())) return bodies;
    for (const auto& line : ReadLines(LogPath())) bodies.push_back(Body(line));
    return bodies;
  }
  bool Logged(std::wstring_view text) const {
    const auto bodies = LogBodies();
    return std::ranges::find(bodies, std::wstring(text)) != bodies.end();
  }

  static unsigned Mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
  }

  TempFolder program_;
  TempFolder root_;
  ScopedEnvironmentVariable private_root_{"VEILPATH_ROOT", root_.path().string()};
  std::shared_ptr<FakeEnvironment> host_ = std::make_shared<FakeEnvironment>();
  std::shared_ptr<FakeSystemInformation> system_ = std::make_shared<FakeSystemInformation>();
  ScopedSystemInformation system_scope_{system_};
  std::shared_ptr<IVeilpath> previous_environment_;
};

}  // namespace Veilpath::testing
