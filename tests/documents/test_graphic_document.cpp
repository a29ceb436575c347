// The picture document's export: where a lone metafile's drawing lands on its page.
#include <gtest/gtest.h>

#include <fstream>

#include "documents/pqGraphicDocument.h"
#include "support/EmfBuilder.h"
#include "support/RecordingEngine.h"
#include "support/TempPaths.h"

using namespace quill;

namespace {

// A 200 x 100 pixel frame from the origin; a rectangle at `box`; the header's bounds say
// where the drawing lies.
std::string metafile(const vcl::TRect& box, const vcl::TRect& bounds) {
  testsupport::EmfBuilder b;
  b.brush(1, vcl::clRed).select(1).rectangle(box.Left, box.Top, box.Right, box.Bottom);
  const std::vector<uint8_t> bytes = b.writer().Finish(bounds, vcl::TRect{0, 0, 200 * 2540 / 96, 100 * 2540 / 96}, 2);
  const std::string path = testsupport::TempPath("picture.emf");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

struct Placed {
  std::string rect;
  double width, height;
};

Placed exportOf(const std::string& path) {
  TpqGraphicDocument doc({path});
  testsupport::RecordingEngine e;
  e.Preferences().SetOpenAfterCreate(false);
  doc.FitEngineToMetafiles(e);
  doc.ExportTo(path, testsupport::TempPath("out"), e);
  const auto rects = e.Lines("rect ");
  return {rects.empty() ? std::string() : rects.front().substr(0, rects.front().find(" pen")), e.Page().Width(),
          e.Page().Height()};
}

}  // namespace

TEST(GraphicDocument, DrawingOutsideItsFrameIsPlacedWhereItIsSeen) {
  // Drawn above the frame (a diagram whose y axis runs upwards from the frame's corner): the
  // page shows the drawing's bounds.
  const Placed above = exportOf(metafile({10, -90, 190, -10}, {0, -100, 199, -1}));
  EXPECT_EQ(above.rect, "rect 10,10 190,90");
  EXPECT_EQ(above.width, 200);
  EXPECT_EQ(above.height, 100);

  // Bounds that stray past the frame, or hold it whole, leave the frame's corner where it was.
  for (const vcl::TRect& bounds : {vcl::TRect{-5, -5, 199, 99}, vcl::TRect{-100, -100, 399, 299}}) {
    const Placed inside = exportOf(metafile({10, 10, 190, 90}, bounds));
    EXPECT_EQ(inside.rect, "rect 10,10 190,90");
    EXPECT_EQ(inside.width, 200);
    EXPECT_EQ(inside.height, 100);
  }
}
