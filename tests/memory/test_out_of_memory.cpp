// Memory that runs out while a conversion reads its input: the converter says "out of
// memory" against the input, exits 1 and leaves no output behind.
//
// The sanitizers end the process when an allocation fails instead of throwing, so this
// program has an operator new of its own that throws std::bad_alloc for any single request
// above a limit the test sets; the converter's code is linked in and called directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "cli/pqConvert.h"

namespace {
std::atomic<size_t> gLargestRequest{0};  // 0: no limit

void* Allocate(size_t size) {
  const size_t limit = gLargestRequest.load(std::memory_order_relaxed);
  if (limit && size > limit) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

void Put16(std::string& s, uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); }
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// An 8-bit run-length BMP of width x height whose data is the end-of-picture mark alone:
// a few bytes that ask for width x height pixels, within the picture pixel budget.
std::string BlankRleBmp(uint32_t width, uint32_t height) {
  std::string info;
  Put32(info, 40);
  Put32(info, width);
  Put32(info, height);
  Put16(info, 1);
  Put16(info, 8);
  Put32(info, 1);  // BI_RLE8
  Put32(info, 2);
  Put32(info, 2835);
  Put32(info, 2835);
  Put32(info, 2);
  Put32(info, 0);
  std::string palette;
  Put32(palette, 0x00FFFFFF);
  Put32(palette, 0);
  const std::string data("\x00\x01", 2);
  std::string file = "BM";
  Put32(file, uint32_t(14 + info.size() + palette.size() + data.size()));
  Put32(file, 0);
  Put32(file, uint32_t(14 + info.size() + palette.size()));
  return file + info + palette + data;
}

TEST(OutOfMemory, IsNamedAgainstTheInputAndLeavesNothing) {
  const fs::path dir = fs::temp_directory_path() / ("vistrane-oom-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "blank.bmp").string();
  std::ofstream(input, std::ios::binary) << BlankRleBmp(8000, 8000);
  for (const char* format : {"pdf", "png", "html"}) {
    SCOPED_TRACE(format);
    const std::string output = (dir / (std::string("out.") + format)).string();
    std::ostringstream out, err;
    gLargestRequest = 64u << 20;  // the picture's 8000 x 8000 pixels need more than this at once
    const int status = quill::cli::RunConverter({"--quiet", input, output}, out, err);
    gLargestRequest = 0;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "vistrane-convert: " + input + ": out of memory\n");
    EXPECT_FALSE(fs::exists(output));
    // Nothing staged is left beside the output either.
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename(), "blank.bmp") << entry.path();
  }
  // Without the limit the same picture converts: the limit, not the file, made it fail.
  std::ostringstream out, err;
  EXPECT_EQ(quill::cli::RunConverter({"--quiet", input, (dir / "out.png").string()}, out, err), 0) << err.str();
  fs::remove_all(dir);
}

}  // namespace
