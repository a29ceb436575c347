// The library as another project uses it: installed into a clean prefix, found through its
// CMake package and its pkg-config module, and an example program built against it that
// draws a page and writes PDF and PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/Readers.h"
#include "tests/support/Shell.h"
#include "tests/support/TempPaths.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Install, ExampleBuildsAndRunsAgainstTheInstalledPackage) {
  const fs::path dir = testsupport::TempPath("install");
  fs::remove_all(dir);
  const fs::path prefix = dir / "prefix", build = dir / "build";
  const auto install = testsupport::Shell("cmake --install '" + std::string(VISTRANE_BINARY_DIR) + "' --prefix '" +
                                          prefix.string() + "' --component library");
  ASSERT_EQ(install.status, 0) << install.out;
  EXPECT_TRUE(fs::exists(prefix / "include/quillstone/pdf/pqPDFEng.h"));
  EXPECT_TRUE(fs::exists(prefix / "include/quillstone/platform/Graphics.h"));

  // The example's build sees only the prefix. A sanitizer build's library needs the
  // sanitizers' runtime in the program too.
  std::string flags;
#if defined(__SANITIZE_ADDRESS__)
  flags = " -DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined";
#endif
  const auto configure =
      testsupport::Shell("cmake -S '" + std::string(VISTRANE_SOURCE_DIR) + "/examples' -B '" + build.string() +
                         "' -DCMAKE_PREFIX_PATH='" + prefix.string() + "' -DCMAKE_BUILD_TYPE=Debug" + flags);
  ASSERT_EQ(configure.status, 0) << configure.out;
  const auto make = testsupport::Shell("cmake --build '" + build.string() + "' -j 2");
  ASSERT_EQ(make.status, 0) << make.out;
  const auto run = testsupport::Shell("ASAN_OPTIONS=detect_leaks=0 '" + (build / "quillstone-example").string() +
                                      "' '" + (dir / "page").string() + "'");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(slurp(dir / "page.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_EQ(slurp(dir / "page1.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The pkg-config module points into the same prefix, wherever that is.
  const auto pc = testsupport::Shell("PKG_CONFIG_PATH='" + (prefix / "lib/pkgconfig").string() +
                                     "' pkg-config --cflags --libs quillstone");
  EXPECT_EQ(pc.status, 0) << pc.out;
  EXPECT_NE(pc.out.find("/include/quillstone"), std::string::npos) << pc.out;
  EXPECT_NE(pc.out.find("-lquillstone"), std::string::npos) << pc.out;

  // Real readers see the page: its text, and a well-formed PNG.
  REQUIRE_READER("pdftotext");
  const auto text = testsupport::Shell("pdftotext -layout '" + (dir / "page.pdf").string() + "' -");
  EXPECT_NE(text.out.find("Quarterly summary"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Revenue"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("120,990.25"), std::string::npos) << text.out;
  REQUIRE_READER("pngcheck");
  EXPECT_EQ(testsupport::Shell("pngcheck '" + (dir / "page1.png").string() + "'").status, 0);
}

}  // namespace
