// The open options every document honours: the page limit (refused before the pages are
// made, with one message naming the limit) and the resource root (references outside it
// are not read; one warning line).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "documents/pqDocument.h"
#include "platform/Hooks.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  // The folder is named after the test and the process id, so parallel runs do not share it;
  // leftovers from an earlier run are removed first.
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() / ("open-limits-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  // Creates any parent folders the name needs and returns the full path for the test to open.
  std::string write(const std::string& name, const std::string& bytes) const {
    fs::create_directories((path / name).parent_path());
    std::ofstream(path / name, std::ios::binary) << bytes;
    return (path / name).string();
  }
};

struct Warnings {
  std::vector<std::string> lines;
  Warnings() {
    vcl::SetWarningHook([this](const std::string& l) { lines.push_back(l); });
  }
  // Clearing the hook stops later warnings from being pushed into this object's vector after it is
  // destroyed.
  ~Warnings() { vcl::SetWarningHook(nullptr); }
};

void put32(std::string& s, uint32_t v) {
  // Appends v as four little-endian bytes: 4 becomes 04 00 00 00.
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i) & 0xFF);
}

// An ACE file of n blank pages: 16 bytes a page.
std::string BlankAce(uint32_t n) {
  // The header takes 20 bytes and each page 16, so 200000 pages make a file of 3200020 bytes.
  std::string s = "VACE";
  s += std::string("\x01\x00\x00\x00", 4);
  put32(s, 4);
  put32(s, 0);  // the header: an empty title
  put32(s, n);
  std::string page;
  put32(page, 4);
  page += std::string("\x01\x00\x00\x00", 4);  // portrait, no paper
  put32(page, 1);
  put32(page, 0);  // one drawing, left out
  for (uint32_t i = 0; i < n; ++i) s += page;
  return s;
}

// Returns the vcl::Exception message, or an empty string when the open succeeds; other exception
// types propagate.
std::string OpenError(const std::string& path, const TpqOpenOptions& options = {}) {
  try {
    OpenDocument(path, options);
  } catch (const vcl::Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(OpenLimits, AceFileClaimingMorePagesThanTheLimitIsRefusedAtOnce) {
  TempDir dir;
  const std::string many = dir.write("many.ace", BlankAce(200000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenError(many), many + ": the report has 200000 pages, more than the limit of 10000 (page limit)");
  // Staying under five seconds shows the refusal comes from the claimed count, before 200000 pages
  // are built.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::string three = dir.write("three.ace", BlankAce(3));
  EXPECT_EQ(OpenDocument(three)->PageCount(), 3);
  TpqOpenOptions two;
  two.MaxPages = 2;
  EXPECT_EQ(OpenError(three, two), three + ": the report has 3 pages, more than the limit of 2 (page limit)");
  TpqOpenOptions none;
  // A MaxPages of 0 sets no limit, so the same file that two refused now opens.
  none.MaxPages = 0;
  EXPECT_EQ(OpenDocument(three, none)->PageCount(), 3);
}

TEST(OpenLimits, HtmlTextAndRtfAreRefusedBeforeTheirPagesAreMade) {
  TempDir dir;
  TpqOpenOptions two;
  two.MaxPages = 2;
  // The height limit is 1057 pixels a page: 10000 pages give 10570000 and two pages give 2114.
  const std::string tall = dir.write("tall.html", "<div style=\"height:1000000000px\">x</div>");
  EXPECT_EQ(OpenError(tall),
            tall +
                ": the laid-out document is 1000000016 pixels tall, more than the limit of 10570000 (layout "
                "height, 10000 pages)");
  std::string lines;
  for (int i = 0; i < 500; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::string text = dir.write("long.txt", lines);
  EXPECT_NE(OpenError(text, two).find("more than the limit of 2114 (layout height, 2 pages)"), std::string::npos);
  std::string rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < 500; ++i) rtf += "paragraph\\par ";
  const std::string rich = dir.write("long.rtf", rtf + "}");
  // Only the start of the message is checked; the limit's number is left open. Under the default
  // limit the same 500 paragraphs open without error.
  EXPECT_EQ(OpenError(rich, two).rfind(rich + ": the laid-out document is taller than the limit of ", 0), 0u)
      << OpenError(rich, two);
  EXPECT_EQ(OpenError(rich), "");
}

TEST(OpenLimits, ResourceRootKeepsHtmlReferencesInsideWithOneWarning) {
  TempDir dir;
  dir.write("private/evil.css", "p { color: red }");
  const std::string page = dir.write(
      "site/page.html",
      "<link rel=stylesheet href=\"../private/evil.css\"><img src=\"/etc/passwd\"><img src=\"file:///etc/hostname\">"
      "<p>text</p>");
  {
    Warnings w;
    // Without a ResourceRoot the references are read and no warning is given.
    EXPECT_EQ(OpenDocument(page)->PageCount(), 1);  // by default nothing is confined
    EXPECT_TRUE(w.lines.empty());
  }
  Warnings w;
  TpqOpenOptions confined;
  confined.ResourceRoot = (dir.path / "site").string();
  EXPECT_EQ(OpenDocument(page, confined)->PageCount(), 1);
  ASSERT_EQ(w.lines.size(), 1u);
  // One line counts all three references (a parent-relative path, an absolute path and a file URL)
  // and names only the first, followed by "...".
  EXPECT_EQ(w.lines[0], page + ": 3 references lie outside the resource root " + confined.ResourceRoot +
                            " and were not read (../private/evil.css, ...)");
}
