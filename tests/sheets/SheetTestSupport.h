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
inline uint32_t U32(const std::string& s, size_t at) {
  return U16(s, at) | (static_cast<uint32_t>(U16(s, at + 2)) << 16);
}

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

namespace sheettest {

// The "Book" stream of a compound document, found through the directory and read along its
// FAT chain; fails the test when the chain leaves the file or loops.
inline std::string BookStream(const std::string& file) {
  const uint32_t kEnd = 0xFFFFFFFEu;
  if (file.size() < 512 || file.compare(0, 4, "\xD0\xCF\x11\xE0") != 0) {
    ADD_FAILURE() << "not a compound document";
    return "";
  }
  const size_t sectors = file.size() / 512 - 1;
  std::vector<uint32_t> fat;
  const uint32_t fatCount = U32(file, 44);
  for (uint32_t i = 0; i < fatCount && i < 109; ++i) {
    uint32_t s = U32(file, 76 + 4 * i);
    for (int k = 0; k < 128; ++k) fat.push_back(U32(file, 512 + 512 * size_t(s) + 4 * size_t(k)));
  }
  const uint32_t dir = U32(file, 48);
  const size_t entry = 512 + 512 * size_t(dir) + 128;
  uint32_t sector = U32(file, entry + 116);
  const uint32_t size = U32(file, entry + 120);
  std::string out;
  size_t guard = 0;
  while (sector != kEnd && out.size() < size) {
    if (sector >= sectors || sector >= fat.size() || ++guard > sectors) {
      ADD_FAILURE() << "broken FAT chain at sector " << sector;
      return out;
    }
    out += file.substr(512 + 512 * size_t(sector), 512);
    sector = fat[sector];
  }
  return out.substr(0, size);
}

// The records of worksheet n (0-based) of a workbook stream, through its BOUNDSHEET offset.
inline std::vector<Record> SheetRecords(const std::string& book, size_t n) {
  size_t seen = 0;
  for (size_t at = 0; at + 4 <= book.size();) {
    uint16_t id = U16(book, at), len = U16(book, at + 2);
    if (id == 0x0085 && seen++ == n) {
      auto all = Records(book, U32(book, at + 4));
      std::vector<Record> sheet;
      for (auto& r : all) {
        sheet.push_back(r);
        if (r.id == 0x000A) break;
      }
      return sheet;
    }
    if (id == 0x000A) break;
    at += 4 + len;
  }
  return {};
}

inline std::vector<uint16_t> Ids(const std::vector<Record>& rs) {
  std::vector<uint16_t> ids;
  for (const auto& r : rs) ids.push_back(r.id);
  return ids;
}

}  // namespace sheettest
