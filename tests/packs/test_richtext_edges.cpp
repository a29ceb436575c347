// The rich-text pack at its limits: group nesting, the layout height a document may take,
// and no file other than the RTF itself is ever read.
#include <gtest/gtest.h>

#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"
#include "packs_support.h"
#include "platform/Codecs.h"

using namespace packstest;
using namespace richtext;

namespace {

TRichDocument Load(const std::string& rtf) {
  TRichDocument d;
  d.LoadFromBytes(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size());
  return d;
}

std::string Paragraphs(int n) {
  std::string s = "{\\rtf1\\ansi ";
  for (int i = 0; i < n; ++i) s += "x\\par ";
  return s + "}";
}

}  // namespace

TEST(RtfLimits, GroupsNestedPastTheLimitAreRefused) {
  for (int depth : {201, 100000}) {
    SCOPED_TRACE(depth);
    const std::string rtf = "{\\rtf1 a" + std::string(depth - 1, '{') + "deep" + std::string(depth - 1, '}') + "b}";
    try {
      Load(rtf);
      ADD_FAILURE() << "loaded";
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "groups nest 201 deep, more than the limit of 200 (nesting depth)");
    }
  }
  EXPECT_EQ(Load("{\\rtf1 a" + std::string(199, '{') + "deep" + std::string(199, '}') + "b}").PlainText(), "adeepb\n");
}

// The layout stops as soon as the lines pass the height it may take: a million paragraphs
// are refused without laying out the rest.
TEST(RtfLimits, LayoutHeightLimitStopsFormatting) {
  const TRichDocument d = Load(Paragraphs(3000));
  TRichLayout l(d);
  l.SetMaxContentHeight(10 * 1000, "layout height, 10 pages");
  try {
    l.Format(600);
    ADD_FAILURE() << "formatted";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "the laid-out document is taller than the limit of 10000 pixels (layout height, 10 pages)");
  }
  TRichLayout unlimited(d);
  EXPECT_GT(unlimited.Paginate(600, 1000), 10);
}

// Pictures come from the RTF's own \pict data; a field naming a file shows its stored
// result and the file is never opened.
TEST(RtfLimits, NoOtherFileIsRead) {
  const fs::path pic = fs::temp_directory_path() / ("rtf-linked-" + std::to_string(::getpid()) + ".bmp");
  vcl::TBitmap bmp(10, 10);
  std::vector<uint8_t> b = vcl::WriteBMP(bmp);
  std::ofstream(pic, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  const std::string rtf = "{\\rtf1\\ansi {\\field{\\*\\fldinst INCLUDEPICTURE \"" + pic.string() +
                          "\" \\\\d}{\\fldrslt shown}}\\par {\\field{\\*\\fldinst INCLUDEPICTURE "
                          "\"/etc/hostname\"}{\\fldrslt too}}}";
  const TRichDocument d = Load(rtf);
  EXPECT_TRUE(d.Pictures.empty());
  EXPECT_EQ(d.PlainText(), "shown\ntoo\n");
  fs::remove(pic);
}
