#pragma once

#include "platform/os/utf8.h"
#include "service/engine/common/log_environment.h"
#include "service/engine/common/log_file.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/service_log.h"
#include "service/engine/common/text_conversion.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Veilpath::testing {

struct TestLogEnvironment final : LogEnvironment {
  std::wstring folder;
  std::int32_t debug_logging = 0;
  [[nodiscard]] std::optional<std::wstring> DataFolder() const override { return folder; }
  [[nodiscard]] std::int32_t DebugLogging() const override { return debug_logging; }
};

// A data folder of its own for each test, installed as the log's environment.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetLastText();
    environment_->folder = to_wide(folder_.path().string() + "/");
    InstallLogEnvironment(environment_);
    LogLine().SetDebugOnly(false);
  }
  void TearDown() override { InstallLogEnvironment(nullptr); }

  // The writer remembers the previous text process-wide; a text written
  // while no environment is installed replaces it without touching a file.
  static void ForgetLastText() {
    const auto previous = InstallLogEnvironment(nullptr);
    WriteLog(false, L"\x1 fixture reset", false, false);
    InstallLogEnvironment(previous);
  }

  [[nodiscard]] std::filesystem::path LogFolder() const { return folder_.path() / kLogFolderName; }
  [[nodiscard]] std::filesystem::path LogPath() const { return LogFolder() / kLogFileName; }
  [[nodiscard]] std::filesystem::path OldLogPath() const { return LogFolder() / kOldLogFileName; }

  static std::string ReadBytes(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return {};
    std::string bytes(size, '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
  }

  // The file after its byte-order mark, decoded from UTF-16LE.
  static std::wstring ReadText(const std::filesystem::path& path) {
    const std::string bytes = ReadBytes(path);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    return platform::os::WideFromUtf16Le(std::string_view(bytes).substr(std::min<std::size_t>(2, bytes.size())));
  }

  // Lines without their CR LF; a missing final CR LF leaves a last partial line.
  static std::vector<std::wstring> ReadLines(const std::filesystem::path& path) {
    const std::wstring text = ReadText(path);
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }

  // "Www Mmm dd hh:mm:ss yyyy" as ctime writes it.
  static bool IsCtimeText(std::wstring_view text) {
    if (text.size() != 24) return false;
    const std::wstring_view shape = L"AAA AAA _9 99:99:99 9999";
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const wchar_t c = text[i];
      const bool digit = c >= L'0' && c <= L'9';
      const bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
      const bool fits = shape[i] == L'A'   ? letter
                        : shape[i] == L'9' ? digit
                        : shape[i] == L'_' ? (c == L' ' || digit)
                                           : c == shape[i];
      if (!fits) return false;
    }
    return true;
  }

  // A time-stamped line: ctime text, " --- ", then the body.
  static bool IsStampedLine(const std::wstring& line) {
    return line.size() >= 29 && IsCtimeText(std::wstring_view(line).substr(0, 24)) &&
           line.compare(24, 5, L" --- ") == 0;
  }

  // The text of a time-stamped line, after "<24 characters of time> --- ".
  static std::wstring Body(const std::wstring& line) { return line.size() >= 29 ? line.substr(29) : L"<short>"; }

  TempFolder folder_;
  std::shared_ptr<TestLogEnvironment> environment_ = std::make_shared<TestLogEnvironment>();
};

}  // namespace Veilpath::testing
