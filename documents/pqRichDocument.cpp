#include "documents/pqRichDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "engine/pqCstDocEng.h"
#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"

namespace quill {

namespace {

// The preview's margins: 20 mm on every side.
constexpr int kPreviewMarginPx = 76;

bool isRtfName(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".rtf";
}

}  // namespace

TpqRichDocument::TpqRichDocument(const std::string& fileName) : TpqRichDocument(fileName, TpqOpenOptions{}) {}

TpqRichDocument::TpqRichDocument(const std::string& fileName, const TpqOpenOptions& openOptions)
    : TpqDocument(fileName),
      fDoc(std::make_unique<richtext::TRichDocument>()),
      fPaper(DefaultPaperSize()),
      fMaxPages(openOptions.MaxPages) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) throw vcl::Exception(fileName + ": no such file");
  if (isRtfName(fileName)) {
    richtext::TRichLoadOptions options;
    options.KeepHiddenText = true;
    fDoc->LoadFromFile(fileName, options);
  }
  fPreview = std::make_unique<richtext::TRichLayout>(*fDoc);
  fPreview->SetMargins(kPreviewMarginPx, kPreviewMarginPx, kPreviewMarginPx, kPreviewMarginPx);
  // The page limit bounds the layout before it is made: no more lines than the pages hold.
  if (fMaxPages > 0)
    fPreview->SetMaxContentHeight(int64_t(fMaxPages) * std::max(1, int(fPaper.Height) - 2 * kPreviewMarginPx),
                                  "layout height, " + std::to_string(fMaxPages) + " pages");
  try {
    fPreview->Format(int(fPaper.Width));
  } catch (const vcl::Exception& e) {
    throw vcl::Exception(fileName + ": " + e.Message());
  }
  while (fPreview->FormatNextPage(int(fPaper.Height))) {
    if (fMaxPages > 0 && fPreview->PageCount() > fMaxPages)
      throw vcl::Exception(fileName + ": the document lays out to more pages than the limit of " +
                           std::to_string(fMaxPages) + " (page limit)");
  }
}

TpqRichDocument::~TpqRichDocument() = default;

std::string TpqRichDocument::LostContent() const {
  std::string lost;
  for (const std::string& w : fDoc->Warnings)
    if (lost.find(w) == std::string::npos) lost += (lost.empty() ? "" : "; ") + w;
  return lost;
}

int TpqRichDocument::PageCount() const { return fPreview->PageCount(); }

TpqDocPageSize TpqRichDocument::PageSize(int) const { return fPaper; }

void TpqRichDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  if (page < 1 || page > PageCount()) return;
  // The page is drawn at its own scale into a picture, which then fills the target.
  vcl::TMetafile mf;
  mf.SetSize(int(fPaper.Width), int(fPaper.Height));
  {
    vcl::TMetafileCanvas mc(mf);
    fPreview->DrawPage(page - 1, mc, 0, 0);
  }
  canvas.StretchDraw(dest, mf);
}

// The pages are laid out again at the engine's page: a margin of a twentieth of the page
// height all round, an empty header band on top of every page, the body below it.
void TpqRichDocument::ExportTo(const std::string&, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) {
  Engine.SetMeasurementUnit(muPixels);
  Engine.SetFileName(OutputFile);
  Engine.BeginDoc();
  if (!Engine.DocumentOpen()) return;  // the setup dialog was cancelled
  try {
    const int pageHeight = int(std::nearbyint(Engine.Page().Height()));
    const int m = pageHeight / 20;
    const int w = int(std::nearbyint(Engine.Page().Width())) - 2 * m;
    richtext::TRichLayout body(*fDoc);
    body.SetMargins(20, 20, 0, 0);
    body.Format(w);
    richtext::TRichDocument band;
    band.Clear();
    for (int i = 1;; ++i) {
      richtext::TRichLayout header(band);
      header.Format(w);
      header.FormatNextPage(pageHeight);
      const int hh = header.PageUsedHeight(0);
      const int t = m + hh + m / 2;
      const int h = pageHeight - t - m;
      if (h <= 0 || !body.FormatNextPage(h)) break;
      if (fMaxPages > 0 && i > fMaxPages)
        throw vcl::Exception(FileName() + ": the document lays out to more pages than the limit of " +
                             std::to_string(fMaxPages) + " (page limit)");
      if (i > 1) Engine.NewPage();
      TCanvas& canvas = *Engine.Canvas();
      header.DrawPage(0, canvas, m, m);
      body.DrawPage(i - 1, canvas, m, t);
    }
    Engine.EndDoc();
  } catch (...) {
    Engine.DiscardOutput();
    throw;
  }
}

}  // namespace quill
