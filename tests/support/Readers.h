// Real readers (qpdf, pdftotext, pdftoppm, mutool ...) and the one rule for a reader that
// is not installed: under CI=true the test fails, because CI installs every reader and a
// missing one means the check silently stopped running; elsewhere the test is skipped with
// a message naming the reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/Shell.h"

namespace testsupport {

inline bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

inline std::string MissingReaderMessage(const char* tool) {
  return std::string(tool) + " is not installed (scripts/install-deps.sh lists its package)";
}

}  // namespace testsupport

// Use at the top of a test (or of a void helper) before running tool.
#define REQUIRE_READER(tool)                                                           \
  if (!::testsupport::HaveTool(tool)) {                                                \
    if (::testsupport::UnderCI()) FAIL() << ::testsupport::MissingReaderMessage(tool); \
    GTEST_SKIP() << ::testsupport::MissingReaderMessage(tool);                         \
  }                                                                                    \
  static_assert(true, "")
