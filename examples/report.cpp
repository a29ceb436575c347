// A page drawn through the library's engines, written as PDF and as PNG: a heading, a table
// and a picture. Built against an installed Quillstone (find_package(Quillstone)).
//
// Usage: quillstone-example OUTPUT-STEM   (writes OUTPUT-STEM.pdf and OUTPUT-STEM1.png)
#include <cstdio>
#include <string>

#include "images/pqPNGEng.h"
#include "pdf/pqPDFEng.h"

using namespace quill;

namespace {

// The picture: a small colour ramp.
TBitmap ramp() {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(120, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) b.SetPixel(x, y, RGB(x * 2, y * 4, 160));
  return b;
}

void drawPage(TpqCustomDocumentEngine& e) {
  TFont heading;
  heading.SetName("Arial");
  heading.SetSize(18);
  e.SetFont(heading);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
  e.TextOut(60, 50, "Quarterly summary");

  TFont body;
  body.SetName("Arial");
  body.SetSize(10);
  e.SetFont(body);
  if (TpqColumnList* columns = e.BeginTable(60, 110, 3)) {
    for (int c = 0; c < 3; ++c) (*columns)[c]->SetWidth(140);
    const char* rows[][3] = {{"Region", "Orders", "Revenue"},
                             {"North", "1,204", "98,410.00"},
                             {"South", "877", "71,035.50"},
                             {"West", "1,530", "120,990.25"}};
    for (const auto& row : rows) {
      e.NewRow();
      for (int c = 0; c < 3; ++c) e.TableCellText(c, row[c]);
    }
    e.EndTable();
  }
  e.DrawImageRect({60, 260, 300, 380}, ramp());
}

template <typename Engine>
void write(Engine& e, const std::string& stem) {
  e.SetFileName(stem);
  // No setup dialog and nothing opened afterwards: this runs without a desktop.
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  // Positions in points on an A4 page.
  e.SetMeasurementUnit(muPoints);
  e.Page().SetPaperSize(psA4);
  e.BeginDoc();
  drawPage(e);
  e.EndDoc();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillstone-example OUTPUT-STEM\n");
    return 2;
  }
  try {
    TpqPDFEngine pdf;
    write(pdf, argv[1]);
    TpqPNGEngine png;
    write(png, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillstone-example: %s\n", e.what());
    return 1;
  }
  std::printf("wrote %s.pdf and %s1.png\n", argv[1], argv[1]);
  return 0;
}
