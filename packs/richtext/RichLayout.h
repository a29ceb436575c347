// Lays a TRichDocument out in lines at a width and cuts it into pages, one page at a time,
// each at the height the caller asks for; draws any page onto a TCanvas at an origin.
//
// Units are device pixels at 96 per inch (the canvas's units). Fonts are measured through
// the platform font service with the document's sizes, so the lines break where the drawn
// text really ends. Everything is integer arithmetic: the same document, width and heights
// always give the same pages.
//
//   richtext::TRichLayout layout(doc);
//   layout.SetMargins(20, 20, 0, 0);        // inside every page, optional
//   layout.Format(width);                    // lines and table rows at that width
//   while (layout.FormatNextPage(height)) {} // or layout.Paginate(width, height)
//   layout.DrawPage(i, canvas, x, y);        // page i (0-based), its top-left at (x, y)
//
// A page holds whole lines; a paragraph keeps two lines together at its start and end
// (widow and orphan control), \keep and \keepn hold, table rows move to the next page whole
// unless a row is taller than a page, and lines or rows taller than a page are clipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "packs/richtext/RichDocument.h"
#include "platform/Graphics.h"

namespace richtext {

class TRichLayout {
public:
  // The document must outlive the layout.
  explicit TRichLayout(const TRichDocument& doc);
  ~TRichLayout();
  TRichLayout(const TRichLayout&) = delete;
  TRichLayout& operator=(const TRichLayout&) = delete;

  // Space kept free inside every page, in pixels (0 by default). Set before Format.
  void SetMargins(int left, int top, int right, int bottom);

  // The most height the laid-out document may take (margins excluded), 0 for no limit
  // (the default): Format raises vcl::Exception "the laid-out document is taller than the
  // limit of H pixels (NAME)" as soon as its lines and rows pass it, before laying out the
  // rest. Set before Format.
  void SetMaxContentHeight(int64_t pixels, std::string name = "layout height") {
    fMaxContentHeight = pixels;
    fMaxContentName = std::move(name);
  }

  // Lays out the document for pages of this width in pixels (margins included); forgets
  // the pages made so far.
  void Format(int width);
  int Width() const { return fWidth; }
  // Height of the whole laid-out document without page breaks (margins excluded).
  int ContentHeight() const;

  // Takes the next page, height pixels tall (margins included); false when the document
  // has nothing left (no page is added then). The first call always gives a page, also for
  // an empty document (its one empty line).
  bool FormatNextPage(int height);
  // Forgets the pages; the next FormatNextPage starts at the document's top again.
  void ResetPages();
  // Format(width), then pages of height until the document is used up; the page count.
  int Paginate(int width, int height);

  int PageCount() const;
  // The height page i really occupies: the top margin plus the lines and rows on it.
  int PageUsedHeight(int page) const;
  // The height page i was made with.
  int PageHeight(int page) const;
  // Draws page i with its top-left corner at (x, y), clipped to the page. The canvas's
  // font, pen and brush are changed.
  void DrawPage(int page, vcl::TCanvas& canvas, int x, int y) const;

  // The text of page i as drawn, lines separated by '\n', in UTF-8.
  std::string PageText(int page) const;

  struct Impl;

private:
  const TRichDocument& fDoc;
  int fWidth = 0;
  int fMarginLeft = 0, fMarginTop = 0, fMarginRight = 0, fMarginBottom = 0;
  int64_t fMaxContentHeight = 0;
  std::string fMaxContentName;
  std::unique_ptr<Impl> fImpl;
};

// Pixels of a length in twips (96 per inch), rounded half to even.
int TwipsToPixels(int twips);

}  // namespace richtext
