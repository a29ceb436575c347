/*
 * Splits a plain text into parts cut at line breaks, lays each part out as its own text-mode
 * THtmlDocument, and cuts the parts, stacked, into pages spaced as the HTML viewer spaces them.
 * LoadFromBytes decodes and splits; Paginate must come next: it lays out every part, records its
 * top and height within the whole text and counts the pages. Page then records pages into
 * metafiles a batch of kBatchPages at a time. laidOut keeps at most two laid-out parts, the last
 * used first.
 */
#include "packs/html/HtmlTextPages.h"

#include <algorithm>
#include <filesystem>

#include "platform/Metafile.h"
#include "platform/SysUtils.h"

namespace htmlpack {

THtmlTextPages::THtmlTextPages() = default;
THtmlTextPages::~THtmlTextPages() = default;

void THtmlTextPages::LoadFromFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = vcl::ReadFileBytes(fileName);
  // The whole file is read before its size is checked.
  if (bytes.size() > THtmlDocument::MaxDocumentBytes) throw vcl::Exception(fileName + ": file too large");
  LoadFromBytes(std::string(bytes.begin(), bytes.end()));
}

void THtmlTextPages::LoadFromBytes(const std::string& bytes) {
  fText = DecodeDocumentBytes(bytes, THtmlMode::Text);
  fParts.clear();
  fCache.clear();
  fBatch.clear();
  fPageCount = 0;
  // Parts end at a line break, which belongs to neither part (a CR LF is one break). The
  // lines on both sides of a cut hold something other than blanks: the layout gives a blank
  // line at either end of a <pre> another height than between lines.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  size_t begin = 0;
  for (;;) {
    Part part;
    part.begin = begin;
    // The search for a cut starts fPartBytes past the part's start, so every part but the last
    // holds at least that many bytes.
    size_t nl = begin + fPartBytes;
    for (; nl < fText.size(); ++nl) {
      nl = fText.find('\n', nl);
      // A break that is the text's last byte cuts nothing; the rest of the text goes to the last
      // part.
      if (nl == std::string::npos || nl + 1 >= fText.size()) {
        nl = std::string::npos;
        break;
      }
      const size_t end = nl > begin && fText[nl - 1] == '\r' ? nl - 1 : nl;
      if (end > begin && !blank(fText[end - 1]) && !blank(fText[nl + 1])) break;
    }
    if (nl == std::string::npos || nl >= fText.size()) {
      part.end = fText.size();
      fParts.push_back(part);
      break;
    }
    // The CR of a CR LF is left out of the part, as the LF is.
    part.end = fText[nl - 1] == '\r' ? nl - 1 : nl;
    fParts.push_back(part);
    begin = nl + 1;
  }
}

// A hit moves to the front; a miss lays the part out and, with two already kept, drops the one at
// the back, so a reference returned earlier may no longer be valid after a later miss.
THtmlDocument& THtmlTextPages::laidOut(size_t index) {
  for (size_t i = 0; i < fCache.size(); ++i) {
    if (fCache[i].part == index) {
      if (i > 0) std::swap(fCache[0], fCache[i]);
      return *fCache[0].doc;
    }
  }
  auto doc = std::make_unique<THtmlDocument>();
  doc->SetPreformattedFont(fPreFont);
  doc->SetMargins(fMarginWidth, fMarginHeight);
  THtmlLimits limits = fLimits;
  limits.MaxHeight = 0;  // held against the whole text instead
  doc->SetLimits(limits);
  const Part& p = fParts[index];
  // Only part 0 keeps the top margin and only the last part the bottom margin, so the parts stack
  // as the whole text would.
  doc->LoadTextPart(fText.substr(p.begin, p.end - p.begin), index == 0, index + 1 == fParts.size());
  doc->DocumentSize(fPageWidth);  // formatted at the page width, as the pages are drawn
  if (fCache.size() >= 2) fCache.pop_back();
  fCache.insert(fCache.begin(), Cached{index, std::move(doc)});
  return *fCache[0].doc;
}

int THtmlTextPages::Paginate(int pageWidth, int pageHeight, const std::function<bool(int)>& progress) {
  // Thrown before any state is reset, so the previous pages stay.
  if (pageHeight > THtmlDocument::MaxSliceHeight) throw vcl::Exception("Vertical Height exceeds 4000");
  fCache.clear();
  fBatch.clear();
  fPageCount = 0;
  fPageWidth = pageWidth;
  fPageHeight = pageHeight;
  fDocWidth = 0;
  if (pageHeight <= 0 || fParts.empty()) return 0;
  if (progress && !progress(0)) return 0;
  const int64_t step = int64_t(pageHeight) + 1;
  int64_t height = 0;
  int pages = 0;
  for (size_t i = 0; i < fParts.size(); ++i) {
    THtmlDocument& doc = laidOut(i);
    // As THtmlDocument::Paginate measures: at the page width, then at the width that gave.
    const vcl::TSize first = doc.DocumentSize(pageWidth);
    const vcl::TSize size = doc.DocumentSize(first.cx);
    // Puts the layout back at the page width, the width Page draws.
    doc.DocumentSize(pageWidth);
    fParts[i].top = height;
    fParts[i].height = size.cy;
    fDocWidth = std::max(fDocWidth, size.cx);
    height += size.cy;
    if (fLimits.MaxHeight > 0 && height > fLimits.MaxHeight)
      throw vcl::Exception("the laid-out document is at least " + std::to_string(height) +
                           " pixels tall, more than the limit of " + std::to_string(fLimits.MaxHeight) + " (" +
                           fLimits.HeightName + ")");
    // Pages whole within what is measured so far are counted; the last part ends the rest.
    const bool last = i + 1 == fParts.size();
    // With pageHeight 99 (step 100) and 250 rows measured so far, pages at 0 and 100 fit whole and
    // are counted; the page at 200 would need 299 rows, so it waits unless this part is the last.
    while (int64_t(pages) * step < height && (last || int64_t(pages) * step + pageHeight <= height)) {
      if (progress && !progress(pages + 1)) {
        fPageCount = pages;
        return fPageCount;
      }
      ++pages;
    }
  }
  fPageCount = pages;
  return fPageCount;
}

std::shared_ptr<const vcl::TMetafile> THtmlTextPages::Page(int index) {
  if (index < 0 || index >= fPageCount) throw vcl::Exception("no page " + std::to_string(index + 1));
  if (index >= fBatchFirst && index - fBatchFirst < static_cast<int>(fBatch.size())) return fBatch[index - fBatchFirst];
  fBatch.clear();
  // The batch starts at a multiple of kBatchPages: with 10 per batch, page 25 loads pages 20 to
  // 29.
  fBatchFirst = index - index % kBatchPages;
  const int count = std::min(kBatchPages, fPageCount - fBatchFirst);
  const int64_t step = int64_t(fPageHeight) + 1;
  std::vector<std::unique_ptr<vcl::TMetafile>> pages;
  std::vector<std::unique_ptr<vcl::TMetafileCanvas>> canvases;
  for (int k = 0; k < count; ++k) {
    pages.push_back(std::make_unique<vcl::TMetafile>());
    // Sized before recording, so that each recording's frame is its page.
    pages.back()->SetSize(fDocWidth, fPageHeight);
    canvases.push_back(std::make_unique<vcl::TMetafileCanvas>(*pages.back()));
    canvases.back()->SaveDC();
    canvases.back()->IntersectClipRect(vcl::Rect(0, 0, fDocWidth, fPageHeight));
  }
  // The whole-text rows the batch covers, from its first page's top to its last page's bottom.
  const int64_t top = fBatchFirst * step, bottom = (fBatchFirst + count - 1) * step + fPageHeight;
  for (size_t i = 0; i < fParts.size(); ++i) {
    const Part& p = fParts[i];
    if (p.top + p.height <= top || p.top >= bottom) continue;
    std::vector<THtmlDocument::Slice> slices;
    for (int k = 0; k < count; ++k) {
      const int64_t y = (fBatchFirst + k) * step;
      if (p.top + p.height <= y || p.top >= y + fPageHeight) continue;
      // The page's row inside the part; negative when the page starts above the part.
      slices.push_back(THtmlDocument::Slice{canvases[k].get(), static_cast<int>(y - p.top), fPageHeight, 0, 0});
    }
    // One pass over each part draws its share of every page in the batch.
    laidOut(i).DrawSlices(slices, fDocWidth);
  }
  // Undoes the clip set when each canvas was opened.
  for (auto& c : canvases) c->RestoreDC(-1);
  canvases.clear();  // finishes the recordings
  for (auto& page : pages) {
    page->SetSize(fDocWidth, fPageHeight);
    fBatch.push_back(std::move(page));
  }
  return fBatch[index - fBatchFirst];
}

}  // namespace htmlpack
