// Records a page of 2,000 text and line records and plays it back, printing records per
// second both ways: into a canvas that draws nothing (the player's own cost) and into a
// bitmap through the raster canvas.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/EmfReader.h"
#include "platform/Metafile.h"

using namespace vcl;
using Clock = std::chrono::steady_clock;

namespace {

void recordPage(TMetafile& mf) {
  TMetafileCanvas c(mf);
  c.Font().SetName("Liberation Sans");
  c.Font().SetHeight(-13);
  c.Brush().SetStyle(bsClear);
  for (int i = 0; i < 1000; ++i) {
    int y = 20 + (i % 60) * 17;
    int x = 20 + (i / 60) * 45;
    c.Pen().SetColor(i % 3 ? clBlack : clGray);
    c.MoveTo(x, y + 15);
    c.LineTo(x + 40, y + 15);
    c.TextOut(x, y, "Item " + std::to_string(i));
  }
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main() {
  constexpr int kRounds = 50;
  TMetafile mf;
  mf.SetSize(794, 1123);

  auto t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    TMetafile page;
    page.SetSize(794, 1123);
    recordPage(page);
    if (i == 0) mf = page;
  }
  auto t1 = Clock::now();
  size_t records = EmfReader::Parse(mf.Data()).Records().size();

  TCanvas sink;
  auto t2 = Clock::now();
  for (int i = 0; i < kRounds; ++i) mf.Draw(sink, Rect(0, 0, 794, 1123));
  auto t3 = Clock::now();

  TBitmap bmp(794, 1123);
  constexpr int kRasterRounds = 5;
  auto t4 = Clock::now();
  for (int i = 0; i < kRasterRounds; ++i) bmp.Canvas().StretchDraw(Rect(0, 0, 794, 1123), mf);
  auto t5 = Clock::now();

  std::printf("page: %zu records (%zu bytes), 1000 texts and 1000 lines\n", records, mf.Data().size());
  std::printf("record:           %12.0f records/s\n", records * kRounds / seconds(t0, t1));
  std::printf("play (no-op):     %12.0f records/s\n", records * kRounds / seconds(t2, t3));
  std::printf("play (bitmap):    %12.0f records/s\n", records * kRasterRounds / seconds(t4, t5));
  return 0;
}
