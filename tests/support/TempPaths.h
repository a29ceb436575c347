// Temporary paths that no two tests share: one folder per test process, and in it the
// running test's suite and name before the caller's stem, so parallel ctest runs (one
// process per test) and tests within one process never write over each other's files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {

inline std::filesystem::path TempDir() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vistrane-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// <temp>/vistrane-test-<pid>/<Suite>-<Test>-<stem>; stem may carry an extension.
inline std::string TempPath(const std::string& stem) {
  std::string owner = "outside-tests";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    owner = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterised names hold slashes; a dot would read as an extension to the engines.
    for (char& c : owner)
      if (c == '/' || c == '.') c = '_';
  }
  return (TempDir() / (owner + "-" + stem)).string();
}

}  // namespace testsupport
