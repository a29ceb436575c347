// The report workload every output benchmark draws: the text of line i on page p, as the
// workload description defines it (a small linear congruential generator over a word list),
// the page's picture, and the page itself through an engine's drawing operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/pqCstDocEng.h"

namespace workload {

inline const char* const kWords[24] = {"Invoice",   "Customer", "Shipment", "Balance", "Quarterly", "Discount",
                                       "Warehouse", "Payment",  "Delivery", "Account", "Summary",   "Order",
                                       "Product",   "Service",  "Tax",      "Region",  "North",     "South",
                                       "Premium",   "Standard", "Widget",   "Gadget",  "Bracket",   "Bearing"};

inline uint32_t Next(uint32_t& s) {
  s = s * 1103515245u + 12345u;
  return (s >> 8) & 0xFFFFFF;
}

// Line i (0-based) of page p (0-based).
inline std::string LineText(int p, int i) {
  uint32_t s = static_cast<uint32_t>(p) * 7919u + static_cast<uint32_t>(i) * 104729u + 12345u;
  const char* a = kWords[Next(s) % 24];
  const char* b = kWords[Next(s) % 24];
  const char* c = kWords[Next(s) % 24];
  unsigned qty = Next(s) % 500 + 1, cents = Next(s) % 100000;
  unsigned long long total = static_cast<unsigned long long>(qty) * cents;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%05d-%02d %s %s %s  qty %u  @ %u.%02u  = %llu.%02llu EUR", p + 1, i + 1, a, b, c, qty,
                cents / 100, cents % 100, total / 100, total % 100);
  return buf;
}

// The page's 200 x 100 picture: colour ramps with a pattern over them.
inline quill::TBitmap Image() {
  using namespace quill;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) b.SetPixel(x, y, RGB(x * 255 / 199, y * 255 / 99, ((7 * x) ^ (13 * y)) & 255));
  return b;
}

// Page p (0-based) in points: 60 text lines, a grid, five filled rectangles, two ellipses and
// the picture added to the engine as image (none when image < 0).
inline void DrawPage(quill::TpqCustomDocumentEngine& e, int p, int image) {
  using namespace quill;
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetColor(clBlack);
  e.SetFont(font);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
  // The workload gives baselines; TextOut takes the top of the text (one ascent above).
  for (int i = 0; i < 60; ++i) e.TextOut(40, 60 + 12 * i - 9, LineText(p, i));
  TPen pen;
  pen.SetWidth(1);
  e.SetPen(pen);
  for (int i = 0; i < 30; ++i) e.Line(36, 48 + 24 * i, 559, 48 + 24 * i);
  for (int j = 0; j < 10; ++j) e.Line(36 + j * 523.0 / 9, 48, 36 + j * 523.0 / 9, 744);
  for (int k = 0; k < 5; ++k) {
    TBrush b;
    b.SetColor(RGB(static_cast<uint8_t>((0.2 + 0.15 * k) * 255), static_cast<uint8_t>((0.8 - 0.12 * k) * 255),
                   static_cast<uint8_t>((0.3 + 0.1 * (k % 3)) * 255)));
    e.SetBrush(b);
    e.Rectangle(40 + 104 * k, 772, 40 + 104 * k + 90, 784, true);
  }
  TBrush fill;
  fill.SetColor(clSilver);
  e.SetBrush(fill);
  e.Ellipse(150 - 70, 805 - 18, 150 + 70, 805 + 18, true);
  e.SetBrush(clear);
  e.Ellipse(430 - 70, 805 - 18, 430 + 70, 805 + 18, false);
  if (image >= 0) e.DrawImageIndex({360, 600, 360 + 150, 600 + 75}, image);
}

}  // namespace workload
