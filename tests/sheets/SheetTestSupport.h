// Shared pieces of the spreadsheet writer tests: a temporary folder per test, file reading
// and little-endian record walking.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Shell.h"

namespace sheettest {

namespace fs = std::filesystem;

inline fs::path MakeTempDir(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() /
                 (prefix + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline uint16_t U16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline uint32_t U32(const std::string& s, size_t at) { return U16(s, at) | (static_cast<uint32_t>(U16(s, at + 2)) << 16); }

struct Record {
  uint16_t id = 0;
  std::string data;
};

// Splits a record stream (number, length, data) from `from` up to `to` or the end.
inline std::vector<Record> Records(const std::string& s, size_t from = 0, size_t to = std::string::npos) {
  std::vector<Record> out;
  if (to > s.size()) to = s.size();
  size_t at = from;
  while (at + 4 <= to) {
    Record r;
    r.id = U16(s, at);
    uint16_t len = U16(s, at + 2);
    if (at + 4 + len > to) break;
    r.data = s.substr(at + 4, len);
    out.push_back(r);
    at += 4 + len;
  }
  return out;
}

}  // namespace sheettest
