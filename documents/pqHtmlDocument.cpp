/*
 * Opens an HTML or text file through the HTML pack and serves its pages as metafiles. The
 * constructor paginates once: it either keeps every page's metafile in fPages or hands the text to
 * fText, which records a page when asked. PageSize, DrawPage and ExportTo reach a page through
 * page(), which indexes fPages for HTML and, for text, asks fText under fTextLock. Page numbers
 * are 1-based, and fPageCount is set only in the constructor.
 */
#include "documents/pqHtmlDocument.h"

#include <filesystem>

#include "engine/pqCstDocEng.h"
#include "packs/html/HtmlDocument.h"
#include "packs/html/HtmlTextPages.h"
#include "platform/Graphics.h"
#include "platform/Hooks.h"
#include "platform/Metafile.h"

namespace quill {

TpqHtmlDocument::TpqHtmlDocument(const std::string& fileName, const TpqOpenOptions& options) : TpqDocument(fileName) {
  std::error_code ec;
  // The error_code overload does not throw, so a missing path, a directory or a failed status
  // check all end here with the same message.
  if (!std::filesystem::is_regular_file(fileName, ec)) throw vcl::Exception(fileName + ": no such file");
  const TpqDocPageSize paper = DefaultPaperSize();
  // The page limit is a limit on the laid-out height: pages are cut every height + 1.
  htmlpack::THtmlLimits limits;
  // A MaxPages of zero or less leaves the limits as they were built.
  if (options.MaxPages > 0) {
    // With MaxPages 3 and a paper height of 1000, MaxHeight is 3 × 1001 = 3003; the int64_t casts
    // keep the product out of int range.
    limits.MaxHeight = int64_t(options.MaxPages) * (int64_t(paper.Height) + 1);
    limits.HeightName = "layout height, " + std::to_string(options.MaxPages) + " pages";
  }
  htmlpack::THtmlDocument doc;
  try {
    if (options.Mode == "Text") {
      fText = std::make_unique<htmlpack::THtmlTextPages>();
      fText->SetLimits(limits);
      fText->LoadFromFile(fileName);
      fPageCount = fText->Paginate(int(paper.Width), int(paper.Height), options.OnProgress);
      // Returning here skips the refused-reference warning, which only HTML loading can produce;
      // errors from this path are still caught and prefixed below.
      return;
    }
    doc.SetLimits(limits);
    doc.SetResourceRoot(options.ResourceRoot);
    doc.LoadFromFile(fileName, htmlpack::THtmlMode::Html);
    for (auto& p : doc.Paginate(int(paper.Width), int(paper.Height), options.OnProgress))
      fPages.push_back(std::move(p));
    fPageCount = static_cast<int>(fPages.size());
  } catch (const vcl::Exception& e) {
    const std::string msg = e.Message();
    // rfind at position 0 is a starts-with test, so "a.html: x" is rethrown as it is rather than
    // as "a.html: a.html: x".
    throw vcl::Exception(msg.rfind(fileName, 0) == 0 ? msg : fileName + ": " + msg);
  }
  const std::vector<std::string>& refused = doc.RefusedReferences();
  // Only the first refused reference is named; with three refusals the warning ends "were not read
  // (first, ...)".
  if (!refused.empty())
    vcl::Warning(fileName + ": " + std::to_string(refused.size()) +
                 (refused.size() == 1 ? " reference lies" : " references lie") + " outside the resource root " +
                 options.ResourceRoot + " and " + (refused.size() == 1 ? "was" : "were") + " not read (" +
                 refused.front() + (refused.size() > 1 ? ", ..." : "") + ")");
}

TpqHtmlDocument::~TpqHtmlDocument() = default;

TpqDocPageSize TpqHtmlDocument::PageSize(int page) const {
  if (page < 1 || page > PageCount()) return DefaultPaperSize();
  // All text pages report fText's single page size, whatever the page number.
  if (fText) return TpqDocPageSize{double(fText->PageSize().cx), double(fText->PageSize().cy)};
  const vcl::TMetafile& mf = *fPages[page - 1];
  return TpqDocPageSize{double(mf.Width()), double(mf.Height())};
}

std::shared_ptr<const vcl::TMetafile> TpqHtmlDocument::page(int page) {
  // No range check here: DrawPage checks first, and ExportTo asks only for 1..PageCount. fPages is
  // filled only in the constructor, so it is read without the lock.
  if (!fText) return fPages[page - 1];
  std::lock_guard<std::mutex> hold(fTextLock);
  return fText->Page(page - 1);
}

void TpqHtmlDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  if (page < 1 || page > PageCount()) return;
  // The temporary shared_ptr keeps the metafile alive until StretchDraw returns.
  canvas.StretchDraw(dest, *this->page(page));
}

void TpqHtmlDocument::ExportTo(const std::string&, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) {
  Engine.SetFileName(OutputFile);
  Engine.SetMeasurementUnit(muPixels);
  // Pixels and a custom paper size let every page below set its own width and height.
  Engine.Page().SetPaperSize(psCustom);
  try {
    for (int i = 0; i < PageCount(); ++i) {
      // For text this records the page now, so an export holds one text page at a time.
      const std::shared_ptr<const vcl::TMetafile> shown = page(i + 1);
      const vcl::TMetafile& mf = *shown;
      // The size is set before BeginDoc or NewPage begins the page it is meant for.
      Engine.Page().SetWidth(mf.Width());
      Engine.Page().SetHeight(mf.Height());
      if (i == 0) {
        Engine.BeginDoc();
        if (!Engine.DocumentOpen()) return;  // the setup dialog was cancelled
      } else {
        Engine.NewPage();
      }
      Engine.PlayMetafile(mf);
    }
    Engine.EndDoc();
  } catch (...) {
    // Never leave the engine's document open, nor a file that looks complete.
    Engine.DiscardOutput();
    throw;
  }
}

}  // namespace quill
