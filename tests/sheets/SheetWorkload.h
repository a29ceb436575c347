// The inputs the reader tests write with every spreadsheet engine: the report workload page
// (its text lines, each with its line number in a second column, a grid, filled rectangles,
// two ellipses and an image), texts that spreadsheet formats must escape, and CSV parsing
// for what the readers give back.
#pragma once

#include <string>
#include <vector>

#include "../../bench/BenchWorkload.h"
#include "engine/pqCstDocEng.h"

namespace sheettest {

using namespace quill;

inline TBitmap WorkloadImage() {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) b.SetPixel(x, y, RGB(x * 255 / 199, y * 255 / 99, ((7 * x) ^ (13 * y)) & 255));
  return b;
}

constexpr int kWorkloadLines = 60;

// One workload page, in points.
inline void DrawWorkloadPage(TpqCustomDocumentEngine& e, int p, int image) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetColor(clBlack);
  e.SetFont(font);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
  for (int i = 0; i < kWorkloadLines; ++i) {
    e.TextOut(40, 60 + 12 * i - 9, workload::LineText(p, i));
    e.TextOut(470, 60 + 12 * i - 9, std::to_string(i + 1));
  }
  TPen pen;
  e.SetPen(pen);
  for (int i = 0; i < 30; ++i) e.Line(36, 48 + 24 * i, 559, 48 + 24 * i);
  for (int k = 0; k < 5; ++k) {
    TBrush b;
    b.SetColor(RGB(static_cast<uint8_t>(50 + 40 * k), static_cast<uint8_t>(200 - 30 * k), 90));
    e.SetBrush(b);
    e.Rectangle(40 + 104 * k, 772, 40 + 104 * k + 90, 784, true);
  }
  TBrush fill;
  fill.SetColor(clSilver);
  e.SetBrush(fill);
  e.Ellipse(80, 787, 220, 823, true);
  e.SetBrush(clear);
  e.Ellipse(360, 787, 500, 823, false);
  if (image >= 0) e.DrawImageIndex({360, 600, 360 + 150, 600 + 75}, image);
}

// The cell texts of a workload page in reading order.
inline std::vector<std::string> WorkloadCells(int p) {
  std::vector<std::string> cells;
  for (int i = 0; i < kWorkloadLines; ++i) {
    cells.push_back(workload::LineText(p, i));
    cells.push_back(std::to_string(i + 1));
  }
  return cells;
}

// Fields of a CSV text (commas, double quotes doubled inside quoted fields, CR LF or LF).
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& s) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"')
        field += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        field += c;
      continue;
    }
    if (c == '"')
      quoted = true, any = true;
    else if (c == ',')
      rows.back().push_back(field), field.clear();
    else if (c == '\r')
      continue;
    else if (c == '\n')
      rows.back().push_back(field), field.clear(), rows.emplace_back();
    else
      field += c, any = true;
  }
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  (void)any;
  return rows;
}

// The non-empty fields of a CSV text in reading order.
inline std::vector<std::string> CsvCells(const std::string& s) {
  std::vector<std::string> out;
  for (auto& row : ParseCsv(s))
    for (auto& f : row)
      if (!f.empty()) out.push_back(f);
  return out;
}

}  // namespace sheettest
