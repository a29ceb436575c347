// The bundled report samples, made with the packs' writers: an ACE invoice (a table over
// three pages, a logo, totals), an ACE report whose pages alternate portrait and landscape,
// an ACE report in Cyrillic (code page 1251), a QuickReport sales summary, a FastReport
// statement with pages of their own sizes and margins, and sales reports as a Rave snapshot
// and a ReportBuilder archive that use every primitive of their packs.
//
// samples/ holds the files these functions make; the test Samples.Regenerate rewrites them
// when VISTRANE_WRITE_SAMPLES=1 is set. Tests and benchmarks may also call them directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "packs/ace/pqAceFile.h"
#include "packs/frp/pqFRReport.h"
#include "packs/qrp/pqQRPrinter.h"
#include "packs/rave/pqRaveFile.h"
#include "packs/rb/pqRBArchive.h"
#include "platform/CodePage.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace testsupport::samples {

using vcl::TCanvas;

// Sets every font property on each call, including DEFAULT_CHARSET, so no setting carries over
// from earlier text. That is why Cyrillic sets RUSSIAN_CHARSET again after each call.
inline void font(TCanvas& c, int points, bool bold = false, vcl::TColor color = vcl::clBlack,
                 const char* name = "Arial") {
  c.Font().SetName(name);
  c.Font().SetSize(points);
  c.Font().SetStyle(bold ? vcl::fsBold : 0);
  c.Font().SetColor(color);
  c.Font().SetCharset(vcl::DEFAULT_CHARSET);
}

// Clears the brush before drawing. box leaves the brush solid, and without this step the next
// TextOut would paint a filled cell behind the text.
inline void text(TCanvas& c, int x, int y, const std::string& s) {
  c.Brush().SetStyle(vcl::bsClear);
  c.TextOut(x, y, s);
}

// Measures with the canvas's current font, so font must be called first. For example, a right edge
// of 768 and a text width of 60 give x = 708.
inline void rightText(TCanvas& c, int right, int y, const std::string& s) { text(c, right - c.TextWidth(s), y, s); }

// Sets width, colour and style on every call, because box and Logo leave other pen settings
// behind.
inline void hline(TCanvas& c, int x1, int x2, int y, vcl::TColor color = vcl::clBlack, int width = 1) {
  c.Pen().SetColor(color);
  c.Pen().SetWidth(width);
  c.Pen().SetStyle(vcl::psSolid);
  c.MoveTo(x1, y);
  c.LineTo(x2, y);
}

// A filled rectangle outlined in pen. Passing the fill colour as pen gives a band with no visible
// border, as the striped invoice rows and the total box do.
inline void box(TCanvas& c, int l, int t, int r, int b, vcl::TColor fill, vcl::TColor pen = vcl::clBlack) {
  c.Pen().SetColor(pen);
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(vcl::psSolid);
  c.Brush().SetStyle(vcl::bsSolid);
  c.Brush().SetColor(fill);
  c.Rectangle(l, t, r, b);
}

// "1,234.50" from cents.
inline std::string money(int64_t cents) {
  std::string whole = std::to_string(cents / 100);
  // Inserts a comma every three digits from the right; for 123450 cents, whole is "1234", and a
  // comma goes in at index 1, giving "1,234".
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  std::string frac = std::to_string(cents % 100);
  // Pads a one-digit remainder, so 5 cents gives "0.05" and 123450 gives "1,234.50".
  return whole + "." + (frac.size() < 2 ? "0" : "") + frac;
}

// The company logo: a 64 x 64 bitmap of a blue disc with a white wave and an orange sun.
inline vcl::TBitmap Logo() {
  // The two discs are drawn with a clear pen so they have no outline. Then a white pen of width 4
  // draws the four-segment wave on top.
  vcl::TBitmap bmp(64, 64);
  bmp.SetPixelFormat(vcl::pf24bit);
  bmp.Fill(vcl::clWhite);
  TCanvas& c = bmp.Canvas();
  c.Pen().SetStyle(vcl::psClear);
  c.Brush().SetColor(vcl::RGB(0x1F, 0x4E, 0x9A));
  c.Ellipse(2, 2, 62, 62);
  c.Brush().SetColor(vcl::RGB(0xF2, 0x8C, 0x28));
  c.Ellipse(34, 10, 52, 28);
  c.Pen().SetStyle(vcl::psSolid);
  c.Pen().SetColor(vcl::clWhite);
  c.Pen().SetWidth(4);
  c.MoveTo(10, 42);
  c.LineTo(22, 34);
  c.LineTo(34, 44);
  c.LineTo(46, 36);
  c.LineTo(56, 42);
  return bmp;
}

// Prices are whole cents. A row's amount, qty * unitCents, is computed where it is drawn and is
// never stored.
struct InvoiceLine {
  std::string item, description;
  int qty;
  int64_t unitCents;
};

inline std::vector<InvoiceLine> InvoiceLines() {
  static const char* const products[] = {"Widget", "Bracket", "Hinge", "Gasket", "Spindle", "Flange"};
  static const char* const finishes[] = {"zinc plated", "stainless", "brass", "black oxide", "nylon"};
  std::vector<InvoiceLine> lines;
  // Fixed at 58 rows, each derived only from i. For example, i = 3 gives "HL-1021", "Gasket, black
  // oxide, size 7", quantity 1 + 21 % 12 = 10, and a unit price of 125 + 1167 % 4800 = 1292 cents.
  for (int i = 0; i < 58; ++i) {
    const std::string name = products[i % 6];
    lines.push_back({"HL-" + std::to_string(1000 + 7 * i),
                     name + ", " + finishes[i % 5] + ", size " + std::to_string(4 + i % 9), 1 + (i * 7) % 12,
                     125 + (i * 389) % 4800});
  }
  return lines;
}

inline int64_t InvoiceSubtotal() {
  int64_t sum = 0;
  // Rebuilds the same lines, so the sum matches the row amounts that Invoice draws.
  for (const InvoiceLine& l : InvoiceLines()) sum += l.qty * l.unitCents;
  return sum;
}

// Three Letter pages; words found in every conversion: "INVOICE", "Harbour Lane Supplies",
// "Total due".
inline std::vector<uint8_t> Invoice() {
  quill::packs::TAceWriter w("Invoice 2026-0415");
  const std::vector<InvoiceLine> lines = InvoiceLines();
  const vcl::TBitmap logo = Logo();
  // Rounds up: (58 + 24) / 25 = 3 pages, holding rows 0–24, 25–49 and 50–57.
  const int rowsPerPage = 25, pages = (static_cast<int>(lines.size()) + rowsPerPage - 1) / rowsPerPage;
  // The six x edges of the five table columns. Left edge 48 and right edge 768 also align the
  // header and page footer.
  const int cols[] = {48, 140, 520, 590, 680, 768};
  for (int p = 0; p < pages; ++p) {
    quill::packs::TAcePrinterSetup setup;  // Letter portrait
    TCanvas& c = w.BeginPage(setup);
    c.StretchDraw(vcl::Rect(48, 40, 112, 104), logo);
    font(c, 16, true, vcl::RGB(0x1F, 0x4E, 0x9A));
    text(c, 128, 44, "Harbour Lane Supplies");
    font(c, 9);
    text(c, 128, 74, "14 Quay Street, Portmere PM3 2QA");
    text(c, 128, 90, "accounts@harbourlane.example");
    font(c, 22, true);
    rightText(c, 768, 40, "INVOICE");
    font(c, 10);
    rightText(c, 768, 80, "Invoice No. 2026-0415");
    rightText(c, 768, 98, "Date 30 November 2026");
    // The company heading and invoice details repeat on every page; only the first page carries
    // the billing address.
    if (p == 0) {
      font(c, 10, true);
      text(c, 48, 130, "Bill to:");
      font(c, 10);
      text(c, 48, 148, "Northfield Joinery Ltd, 3 Mill Lane, Ashby AB1 4CD");
    }
    // The table.
    const int top = 180, rowH = 26;
    box(c, cols[0], top, cols[5], top + rowH, vcl::RGB(0xD9, 0xE2, 0xF3));
    font(c, 10, true);
    const char* heads[] = {"Item", "Description", "Qty", "Unit price", "Amount"};
    for (int k = 0; k < 5; ++k) {
      // Qty, Unit price and Amount (k >= 2) are right-aligned 6 px inside their right edge,
      // cols[k+1]. Item and Description start 6 px inside their left edge.
      if (k >= 2)
        rightText(c, cols[k + 1] - 6, top + 6, heads[k]);
      else
        text(c, cols[k] + 6, top + 6, heads[k]);
    }
    font(c, 10);
    int y = top + rowH;
    // Clamps the last page: page index 2 covers first = 50 to last = min(75, 58) = 58.
    const int first = p * rowsPerPage, last = std::min<int>(first + rowsPerPage, static_cast<int>(lines.size()));
    for (int i = first; i < last; ++i) {
      const InvoiceLine& l = lines[static_cast<size_t>(i)];
      // Odd rows get a tinted band first, with the pen the same colour as the fill, so the row
      // text and the rule below it are drawn over the band.
      if (i % 2) box(c, cols[0], y, cols[5], y + rowH, vcl::RGB(0xF4, 0xF6, 0xFA), vcl::RGB(0xF4, 0xF6, 0xFA));
      text(c, cols[0] + 6, y + 6, l.item);
      text(c, cols[1] + 6, y + 6, l.description);
      rightText(c, cols[3] - 6, y + 6, std::to_string(l.qty));
      rightText(c, cols[4] - 6, y + 6, money(l.unitCents));
      rightText(c, cols[5] - 6, y + 6, money(l.qty * l.unitCents));
      y += rowH;
      hline(c, cols[0], cols[5], y, vcl::RGB(0xB0, 0xB8, 0xC8));
    }
    // Only the outer borders are drawn, from the header top down to the final y, after all rows so
    // they lie above the bands.
    for (int k : {0, 5}) {
      c.Pen().SetColor(vcl::clBlack);
      c.MoveTo(cols[k], top);
      c.LineTo(cols[k], y);
    }
    hline(c, cols[0], cols[5], y);
    if (p == pages - 1) {
      // VAT is a fifth of the subtotal by integer division, so fractional cents are dropped; a
      // subtotal of 1003 cents gives 200.
      const int64_t sub = InvoiceSubtotal(), vat = sub / 5;
      y += 24;
      font(c, 10);
      text(c, 520, y, "Subtotal");
      rightText(c, 762, y, money(sub));
      text(c, 520, y + 20, "VAT 20%");
      rightText(c, 762, y + 20, money(vat));
      // The total box's pen matches its fill. The white bold text over it stays visible because
      // text clears the brush instead of repainting the box.
      box(c, 510, y + 44, 768, y + 74, vcl::RGB(0x1F, 0x4E, 0x9A), vcl::RGB(0x1F, 0x4E, 0x9A));
      font(c, 11, true, vcl::clWhite);
      text(c, 520, y + 50, "Total due");
      rightText(c, 762, y + 50, money(sub + vat));
      font(c, 9);
      text(c, 48, y + 100, "Payment within 30 days to account 12-34-56 87654321. Thank you for your order.");
    }
    font(c, 8, false, vcl::clGray);
    // Fixed near the page foot at y 1010, reading for example "Page 2 of 3".
    rightText(c, 768, 1010, "Page " + std::to_string(p + 1) + " of " + std::to_string(pages));
  }
  return w.Bytes();
}

// Four pages: portrait, landscape, portrait, landscape; each names its orientation.
inline std::vector<uint8_t> Orientation() {
  quill::packs::TAceWriter w("Alternating orientation");
  for (int p = 1; p <= 4; ++p) {
    quill::packs::TAcePrinterSetup s;
    // Odd pages get orientation 1 (portrait) and even pages get 2 (landscape); the width and
    // height below follow the same choice.
    s.Orientation = p % 2 ? 1 : 2;
    TCanvas& c = w.BeginPage(s);
    // 816 x 1056 px is 8.5 x 11 in at 96 px per inch; landscape swaps them. The frame sits 24 px
    // inside each edge.
    const int width = s.Orientation == 2 ? 1056 : 816, height = s.Orientation == 2 ? 816 : 1056;
    box(c, 24, 24, width - 24, height - 24, vcl::clWhite, vcl::RGB(0x1F, 0x4E, 0x9A));
    font(c, 20, true);
    text(c, 60, 60, std::string(s.Orientation == 2 ? "Landscape" : "Portrait") + " page " + std::to_string(p));
    font(c, 10);
    // Twelve lines per page; m = 5 reads "Quarter 2 figures for region 6: 2,117.25", from 150000 +
    // 5 * 12345 = 211725 cents.
    for (int m = 0; m < 12; ++m)
      text(c, 60, 120 + m * 22,
           "Quarter " + std::to_string(m % 4 + 1) + " figures for region " + std::to_string(m + 1) + ": " +
               money(150000 + m * 12345));
  }
  return w.Bytes();
}

// Two A4 pages of Cyrillic text (Russian charset); read it with code page 1251 as the system
// code page.
inline std::vector<uint8_t> Cyrillic() {
  // The whole file, including Bytes(), is made with 1251 as the system code page. The previous
  // value is put back only after the bytes are taken.
  const int saved = vcl::SystemCodePage();
  vcl::SetSystemCodePage(1251);
  quill::packs::TAceWriter w("Cyrillic report");
  const char* const rows[] = {"Отчёт о продажах", "Москва", "Санкт-Петербург", "Новосибирск", "Итого"};
  for (int p = 1; p <= 2; ++p) {
    quill::packs::TAcePrinterSetup s;
    // Paper sizes here are in inches: 210 mm / 25.4 ≈ 8.27 in wide and 297 / 25.4 ≈ 11.69 in long.
    s.PaperWidth = 210 / 25.4;
    s.PaperLength = 297 / 25.4;
    TCanvas& c = w.BeginPage(s);
    font(c, 18, true);
    c.Font().SetCharset(vcl::RUSSIAN_CHARSET);
    text(c, 60, 60, vcl::Utf8ToAnsi(rows[0]));
    font(c, 11);
    c.Font().SetCharset(vcl::RUSSIAN_CHARSET);
    for (int i = 1; i < 5; ++i) {
      text(c, 60, 100 + i * 28, vcl::Utf8ToAnsi(rows[i]));
      // Figures grow with both page and row; p = 1 and i = 2 give 186420 cents, shown as
      // "1,864.20".
      rightText(c, 500, 100 + i * 28, money(int64_t(p) * 100000 + i * 43210));
    }
    font(c, 9);
    c.Font().SetCharset(vcl::RUSSIAN_CHARSET);
    text(c, 60, 1000, vcl::Utf8ToAnsi("Страница ") + std::to_string(p));
  }
  std::vector<uint8_t> bytes = w.Bytes();
  vcl::SetSystemCodePage(saved);
  return bytes;
}

// Three A4 pages of a sales summary by month.
inline std::vector<uint8_t> SalesQR() {
  quill::packs::TQRWriter w(2100, 2970, "Sales summary 2026");
  static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  for (int p = 0; p < 3; ++p) {
    TCanvas& c = w.BeginPage();
    font(c, 18, true, vcl::RGB(0x2E, 0x6B, 0x30));
    text(c, 60, 50, "Sales summary 2026");
    font(c, 10);
    text(c, 60, 84, "Quarterly branch figures, page " + std::to_string(p + 1));
    int y = 130;
    for (int m = 0; m < 12; ++m) {
      // v stays between 250000 and 549999 cents. The bar is v / 2000 px long, so 250000 draws from
      // x 440 to 565, and the longest bar ends before 715.
      const int64_t v = 250000 + (m * 7919 + p * 104729) % 300000;
      text(c, 60, y, months[m]);
      rightText(c, 420, y, money(v));
      box(c, 440, y + 2, 440 + static_cast<int>(v / 2000), y + 14, vcl::RGB(0x7F, 0xB0, 0x69),
          vcl::RGB(0x2E, 0x6B, 0x30));
      y += 24;
    }
  }
  return w.Bytes();
}

// Three pages: two A4 portrait pages with 38-pixel margins and a landscape Letter page with
// 48-pixel margins; each object is a band of the statement.
inline std::vector<uint8_t> StatementFR() {
  quill::packs::TfrWriter w("Account statement");
  for (int p = 0; p < 3; ++p) {
    const bool landscape = p == 2;
    // Portrait pages are 794 x 1123 px (A4 at 96 px per inch) with 38 px margins. The landscape
    // page is 1056 x 816 px (Letter) with 48 px margins, passed as all four sides of the margin
    // rect.
    const int width = landscape ? 1056 : 794, height = landscape ? 816 : 1123, m = landscape ? 48 : 38;
    w.BeginPage(width, height, vcl::Rect(m, m, m, m));
    {
      // Each BeginObject opens a new band canvas. The braces keep each canvas reference in its own
      // scope, so a band can only be drawn through its own canvas.
      TCanvas& c = w.BeginObject();  // title band
      font(c, 16, true);
      text(c, m, m, "Account statement");
      font(c, 9);
      rightText(c, width - m, m + 4, "Sheet " + std::to_string(p + 1));
    }
    {
      TCanvas& c = w.BeginObject();  // detail band
      font(c, 10);
      for (int i = 0; i < 14; ++i) {
        const int y = m + 60 + i * 22;
        // The day number is zero-padded to two digits, so days 1–9 sort and line up with 10–14.
        text(c, m, y, "2026-11-" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1));
        text(c, m + 120, y, i % 3 ? "Card payment, Portmere" : "Standing order, rent");
        // This reads as 1200 + (i * 3371) % 90000; for i = 2 that gives 1200 + 6742 = 7942 cents,
        // shown as "79.42".
        rightText(c, width - m, y, money(1200 + i * 3371 % 90000));
      }
      // The rule sits 4 px below the top of a fifteenth row slot: m + 60 + 14 * 22 + 4.
      hline(c, m, width - m, m + 60 + 14 * 22 + 4);
    }
    {
      TCanvas& c = w.BeginObject();  // footer band
      font(c, 10, true);
      text(c, m, height - m - 24, p == 2 ? "Closing balance" : "Carried forward");
    }
  }
  return w.Bytes();
}

// A standalone font for the writers that take font values instead of a canvas. Unlike font(), it
// leaves the charset alone.
inline vcl::TFont rvFont(int points, bool bold = false, vcl::TColor color = vcl::clBlack) {
  vcl::TFont f;
  f.SetName("Arial");
  f.SetSize(points);
  f.SetStyle(bold ? vcl::fsBold : 0);
  f.SetColor(color);
  return f;
}

// Three Letter pages: heading texts of every alignment, a table of lines and rectangles,
// justified and field texts, a chart drawn from shapes, the logo three ways.
inline std::vector<uint8_t> SalesRave() {
  quill::packs::TRaveWriter w("Sales report 2026");
  const vcl::TBitmap logo = Logo();
  static const char* const regions[] = {"Northern region", "Southern region", "Eastern region"};
  for (int p = 0; p < 3; ++p) {
    // The page is 8.5 x 11 and every position that follows is in the same units (inches).
    w.BeginPage(8.5, 11);
    vcl::TPen pen;
    vcl::TBrush brush;
    w.SetPen(pen);
    brush.SetStyle(vcl::bsClear);
    w.SetBrush(brush);
    w.RectangleInt(vcl::Rect(0, 0, 8, 10));  // the page frame, in whole inches
    // The logo appears three ways: scaled here, then at natural size with Image and squeezed into
    // a 0.5 x 0.25 box with ImageRect at the end of the page.
    w.ImageScaled(logo, 0.5, 0.4, 1, 1);
    w.SetFont(rvFont(16, true, vcl::RGB(0x1F, 0x4E, 0x9A)));
    w.TextLeft("Sales report 2026", 1.3, 0.8);
    w.SetFont(rvFont(10));
    w.TextRight("Page " + std::to_string(p + 1) + " of 3", 7.5, 0.8);
    w.SetFont(rvFont(12, true));
    w.TextCenter(regions[p], 4.25, 1.3);
    w.SetFont(rvFont(10));
    w.TextJustify("Figures are in euros and include every branch of the region this quarter.", 1, 1.7, 6.5);
    // The table.
    brush.SetStyle(vcl::bsSolid);
    brush.SetColor(vcl::RGB(0xD9, 0xE2, 0xF3));
    w.SetBrush(brush);
    w.Rectangle(1, 2, 7.5, 2.3);
    w.SetFont(rvFont(10, true));
    w.TextLeft("Product", 1.1, 2.2);
    w.TextRight("Units", 5, 2.2);
    w.TextRight("Revenue", 7.4, 2.2);
    w.SetFont(rvFont(10));
    static const char* const products[] = {"Widget", "Bracket", "Hinge", "Gasket", "Spindle", "Flange"};
    // y starts at the bottom of the header band. Each row first adds 0.3, writes its texts 0.08
    // above y and rules a line at y. After six rows y is 4.1, so Total lands at 4.4.
    double y = 2.3;
    for (int i = 0; i < 6; ++i) {
      y += 0.3;
      w.TextLeft(products[i], 1.1, y - 0.08);
      w.TextRight(std::to_string(100 + 37 * i + 11 * p), 5, y - 0.08);
      w.TextField(money(int64_t(450000) + i * 123456 + p * 7777), 5.5, y - 0.08, 1.9);
      w.MoveTo(1, y);
      w.LineTo(7.5, y);
    }
    w.SetFont(rvFont(10, true));
    w.TextLeft("Total", 1.1, y + 0.3);
    w.TextRight(money(int64_t(3500000) + p * 46662), 7.4, y + 0.3);
    // The chart.
    const double base = 7.5;
    pen.SetWidth(1);
    w.SetPen(pen);
    for (int i = 0; i < 6; ++i) {
      brush.SetColor(vcl::RGB(static_cast<uint8_t>(0x30 + 30 * i), 0x80, static_cast<uint8_t>(0xD0 - 25 * i)));
      w.SetBrush(brush);
      // Bar heights run from 0.5 to 2.0 in steps of 0.25; p = 0 and i = 1 give (5 % 7) * 0.25 +
      // 0.5 = 1.75. Each bar stands on base 7.5 and reaches up to base - h.
      const double h = 0.5 + ((i * 5 + p * 3) % 7) * 0.25;
      w.Rectangle(1.2 + i * 0.5, base - h, 1.55 + i * 0.5, base);
    }
    w.Polyline({{1.35, 6.4}, {1.85, 6.1}, {2.35, 6.3}, {2.85, 5.8}, {3.35, 6.0}, {3.85, 5.6}});
    brush.SetColor(vcl::RGB(0xF2, 0x8C, 0x28));
    w.SetBrush(brush);
    // Pie, chord and ellipse share the box from 4.8,5.4 to 6.8,7.4; the arc uses a box 0.2 larger
    // on every side.
    w.Pie(4.8, 5.4, 6.8, 7.4, 6.8, 6.4, 5.8, 5.4);
    brush.SetColor(vcl::RGB(0x7F, 0xB0, 0x69));
    w.SetBrush(brush);
    w.Chord(4.8, 5.4, 6.8, 7.4, 5.8, 7.4, 4.8, 6.4);
    // A clear brush makes the ellipse outline-only, so the pie and chord under it stay visible.
    brush.SetStyle(vcl::bsClear);
    w.SetBrush(brush);
    w.Ellipse(4.8, 5.4, 6.8, 7.4);
    w.Arc(4.6, 5.2, 7.0, 7.6, 7.0, 6.4, 5.8, 5.2);
    brush.SetStyle(vcl::bsSolid);
    brush.SetColor(vcl::clYellow);
    w.SetBrush(brush);
    w.Polygon({{7.1, 5.5}, {7.4, 5.5}, {7.25, 5.25}});
    brush.SetColor(vcl::RGB(0xF4, 0xF6, 0xFA));
    w.SetBrush(brush);
    w.RoundRect(1, 8, 4, 8.8, 0.2, 0.2);
    w.SetFont(rvFont(9));
    w.TextRect(4.4, 8, 7.5, 8.8, "Bars: units by product", 4.5, 8.3);
    w.TextLeft("Legend: revenue share", 1.1, 8.3);
    w.Image(logo, 6.8, 9.2);
    w.ImageRect(logo, 1, 9.2, 1.5, 9.45);
  }
  return w.Bytes();
}

// Converts millimetres to whole thousandths of a millimetre, rounding halves to even; 6.5 mm
// becomes 6500.
inline int32_t mm(double v) { return static_cast<int32_t>(vcl::RoundHalfEven(v * 1000)); }

template <typename C>
C& rbAt(quill::packs::TppPage& page, double l, double t, double w, double h) {
  // The command lives on the heap behind its unique pointer. The returned reference therefore
  // stays valid when later pushes grow DrawCommands, and the page owns the object from here on.
  auto c = std::make_unique<C>();
  c->Left = mm(l);
  c->Top = mm(t);
  c->Width = mm(w);
  c->Height = mm(h);
  C& ref = *c;
  page.DrawCommands.push_back(std::move(c));
  return ref;
}

// The bar codes of the ReportBuilder sample, as a reader decodes them.
inline std::vector<std::string> SalesRBBarCodes() {
  // These must match the types and data in SalesRB. The EAN-13 data there has twelve digits, while
  // the decoded text expected here has thirteen.
  return {"CODE-39:SALES-2026", "CODE-128:INV-2026-0415", "EAN-13:5012345678900"};
}

// A message page, then three A4 pages (10 mm margins) with texts of every alignment, an
// auto-sized and a justified memo, shapes of every type, lines of every position and style,
// the logo fitted three ways, three bar codes and a rich-text memo.
inline std::vector<uint8_t> SalesRB() {
  using namespace quill::packs;
  TppArchiveWriter w("Quarterly sales");
  {
    TppPage msg;
    // A message page comes before the three numbered pages and holds only one text.
    msg.MessagePage = true;
    rbAt<TppDrawText>(msg, 10, 10, 80, 6).Text = "Calculating";
    w.AddPage(msg);
  }
  vcl::TBitmap logoBmp = Logo();
  for (int p = 1; p <= 3; ++p) {
    TppPage page;
    page.AbsolutePageNo = p;
    page.PrinterSetup.SetUnits(utMillimeters);
    // Indices 0–3 get 10 mm each. Indices 4 and 5 get 190 and 277 mm, which with two 10 mm margins
    // each make 210 x 297 mm.
    for (int k = 0; k < 4; ++k) page.PrinterSetup.SetMicrons(k, 10000);
    page.PrinterSetup.SetMicrons(4, 190000);
    page.PrinterSetup.SetMicrons(5, 277000);
    auto& title = rbAt<TppDrawText>(page, 40, 12, 120, 8);
    title.Font = rvFont(16, true, vcl::RGB(0x2E, 0x6B, 0x30));
    title.Text = "Quarterly sales";
    title.AutoSize = true;
    title.TextAlignment = taCentered;
    auto& pageNo = rbAt<TppDrawText>(page, 150, 12, 50, 6);
    pageNo.Font = rvFont(9);
    pageNo.Text = "Sheet " + std::to_string(p);
    pageNo.AutoSize = true;
    pageNo.TextAlignment = taRightJustified;
    auto& img = rbAt<TppDrawImage>(page, 12, 10, 24, 14);
    img.Picture.Assign(&logoBmp);
    // The chained assignment sets all three flags to true.
    img.Stretch = img.MaintainAspectRatio = img.Center = true;
    auto& memo = rbAt<TppDrawText>(page, 12, 30, 120, 20);
    memo.Font = rvFont(10);
    memo.IsMemo = memo.WordWrap = true;
    memo.TextAlignment = taFullJustified;
    // The wrapped lines end each paragraph with kEndOfParagraph, so the memo holds two paragraphs.
    // Text holds only the first paragraph's sentence.
    memo.WrappedText = {"Sales rose in every region this quarter, led by the",
                        std::string("northern branches and the new catalogue.") + kEndOfParagraph,
                        std::string("Returns stayed low.") + kEndOfParagraph};
    memo.Text = "Sales rose in every region this quarter, led by the northern branches and the new catalogue.";
    // Table.
    auto& head = rbAt<TppDrawShape>(page, 12, 55, 186, 8);
    head.Brush.SetColor(vcl::RGB(0xD9, 0xE2, 0xF3));
    head.Pen.SetWidth(0);
    static const char* const branches[] = {"Portmere", "Ashby", "Northfield", "Millbrook", "Quayside"};
    // Every table cell is a 6 mm high text of the given width and alignment, in a regular or bold
    // 10-point font.
    auto cell = [&](double l, double t, double wd, const std::string& text, TppTextAlignment a, bool bold) {
      auto& c = rbAt<TppDrawText>(page, l, t, wd, 6);
      c.Font = rvFont(10, bold);
      c.Text = text;
      c.TextAlignment = a;
    };
    cell(14, 56, 60, "Branch", taLeftJustified, true);
    cell(100, 56, 40, "Orders", taRightJustified, true);
    cell(150, 56, 46, "Revenue", taRightJustified, true);
    for (int i = 0; i < 5; ++i) {
      const double t = 65 + i * 8;
      cell(14, t, 60, branches[i], taLeftJustified, false);
      cell(100, t, 40, std::to_string(40 + 13 * i + p), taRightJustified, false);
      cell(150, t, 46, money(int64_t(1200000) + i * 98765 + p * 4321), taRightJustified, false);
      // Each rule lies 6.5 mm below its row's top, under the 6 mm cells.
      auto& rule = rbAt<TppDrawLine>(page, 12, t + 6.5, 186, 1);
      rule.Pen.SetColor(vcl::RGB(0xB0, 0xB8, 0xC8));
      rule.Weight = 0;
    }
    auto& total = rbAt<TppDrawLine>(page, 12, 105, 186, 2);
    total.LineStyle = lsDouble;
    total.Weight = 1;
    total.Pen.SetWidth(254);
    cell(14, 108, 60, "Total", taLeftJustified, true);
    cell(150, 108, 46, money(int64_t(6400000) + p * 21605), taRightJustified, true);
    // Shapes: a chart and a legend.
    static const TppShapeType types[] = {stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle};
    for (int i = 0; i < 6; ++i) {
      // The six shape types sit 30 mm apart, with odd ones 4 mm lower. The last one spans x 164 to
      // 188 mm, inside the 12–198 mm frame drawn after them.
      auto& s = rbAt<TppDrawShape>(page, 14 + i * 30, 125 + (i % 2) * 4, 24, 20);
      s.ShapeType = types[i];
      s.Brush.SetColor(vcl::RGB(static_cast<uint8_t>(0x40 + 25 * i), 0x90, static_cast<uint8_t>(0xE0 - 30 * i)));
      s.XCornerRound = s.YCornerRound = mm(5);
      s.Pen.SetWidth(254);
    }
    auto& frame = rbAt<TppDrawShape>(page, 12, 122, 186, 30);
    frame.Brush.SetStyle(vcl::bsClear);
    // The left, right and bottom lines share one 186 x 10 mm box, each with its own weight.
    for (TppLinePosition pos : {lpLeft, lpRight}) {
      auto& l = rbAt<TppDrawLine>(page, 12, 155, 186, 10);
      l.LinePosition = pos;
      l.Weight = 2;
    }
    auto& bottom = rbAt<TppDrawLine>(page, 12, 155, 186, 10);
    bottom.LinePosition = lpBottom;
    bottom.Weight = 0.5;
    // Images: natural size centred, and stretched.
    auto& natural = rbAt<TppDrawImage>(page, 150, 168, 40, 24);
    natural.Picture.Assign(&logoBmp);
    natural.Center = true;
    auto& stretched = rbAt<TppDrawImage>(page, 120, 168, 24, 12);
    stretched.Picture.Assign(&logoBmp);
    stretched.Stretch = true;
    // Bar codes.
    const TppBarCodeType codes[] = {bcCode39, bcCode128, bcEAN13};
    const char* const data[] = {"SALES-2026", "INV-2026-0415", "501234567890"};
    for (int i = 0; i < 3; ++i) {
      // Bar codes stack 28 mm apart, with tops at 200, 228 and 256 mm, on the left of the
      // rich-text memo.
      auto& b = rbAt<TppDrawBarCode>(page, 14, 200 + i * 28, 100, 22);
      b.BarCodeType = codes[i];
      b.Data = data[i];
    }
    // Rich text.
    auto& rich = rbAt<TppDrawRichText>(page, 130, 200, 68, 40);
    // A small RTF document with one bold word and two paragraphs, drawn on an opaque tinted
    // background.
    rich.RichTextStream =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Regional note: {\\b strong} growth in the north.\\par "
        "Catalogue orders doubled.}";
    rich.Transparent = false;
    rich.Color = vcl::RGB(0xFF, 0xF8, 0xE1);
    w.AddPage(page);
  }
  return w.Bytes();
}

// One sample: its file name in samples/, the function that makes its bytes, its page count and the
// size of its first page.
struct SampleFile {
  const char* name;
  std::vector<uint8_t> (*make)();
  int pages;
  double widthIn, heightIn;  // page 1 in inches
};

inline const std::vector<SampleFile>& Files() {
  // A function-local static, so the table is built once, on the first call. Sizes are in inches:
  // 794 / 96.0 is the 794 px page width at 96 px per inch.
  static const std::vector<SampleFile> files = {
      {"invoice.ace", Invoice, 3, 8.5, 11},
      {"orientation.ace", Orientation, 4, 8.5, 11},
      {"cyrillic.ace", Cyrillic, 2, 210 / 25.4, 297 / 25.4},
      {"sales.qrp", SalesQR, 3, 210 / 25.4, 297 / 25.4},
      {"statement.frp", StatementFR, 3, 794 / 96.0, 1123 / 96.0},
      {"sales.ndr", SalesRave, 3, 8.5, 11},
      {"sales.raf", SalesRB, 3, 210 / 25.4, 297 / 25.4},
  };
  return files;
}

}  // namespace testsupport::samples
