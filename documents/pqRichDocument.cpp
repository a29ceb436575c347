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

// The body's own margins inside the page's: left and right.
constexpr int kBodyIndentPx = 20;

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
  fGeometry = geometryOf(int(fPaper.Width), int(fPaper.Height));
  fPreview = std::make_unique<richtext::TRichLayout>(*fDoc);
  fPreview->SetMargins(kBodyIndentPx, kBodyIndentPx, 0, 0);
  // The page limit bounds the layout before it is made: no more lines than the pages hold.
  if (fMaxPages > 0)
    fPreview->SetMaxContentHeight(int64_t(fMaxPages) * std::max(1, fGeometry.BodyHeight),
                                  "layout height, " + std::to_string(fMaxPages) + " pages");
  try {
    fPreview->Format(fGeometry.BodyWidth);
  } catch (const vcl::Exception& e) {
    throw vcl::Exception(fileName + ": " + e.Message());
  }
  while (fGeometry.BodyHeight > 0 && fPreview->FormatNextPage(fGeometry.BodyHeight)) {
    if (fMaxPages > 0 && fPreview->PageCount() > fMaxPages)
      throw vcl::Exception(fileName + ": the document lays out to more pages than the limit of " +
                           std::to_string(fMaxPages) + " (page limit)");
  }
}

TpqRichDocument::Geometry TpqRichDocument::geometryOf(int pageWidth, int pageHeight) {
  Geometry g;
  g.Margin = pageHeight / 20;
  g.BodyWidth = pageWidth - 2 * g.Margin;
  // The header band is empty: its height is that of an empty paragraph.
  richtext::TRichDocument band;
  band.Clear();
  richtext::TRichLayout header(band);
  header.Format(g.BodyWidth);
  header.FormatNextPage(pageHeight);
  g.BodyTop = g.Margin + header.PageUsedHeight(0) + g.Margin / 2;
  g.BodyHeight = pageHeight - g.BodyTop - g.Margin;
  return g;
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
    fPreview->DrawPage(page - 1, mc, fGeometry.Margin, fGeometry.BodyTop);
  }
  canvas.StretchDraw(dest, mf);
}

// The pages are laid out again at the engine's page, in the geometry the screen shows. The
// engine's page is the paper the screen shows, unless its setup dialog changes it.
void TpqRichDocument::ExportTo(const std::string&, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) {
  Engine.SetMeasurementUnit(muPixels);
  Engine.SetFileName(OutputFile);
  Engine.Page().SetPaperSize(psCustom);
  Engine.Page().SetWidth(fPaper.Width);
  Engine.Page().SetHeight(fPaper.Height);
  Engine.BeginDoc();
  if (!Engine.DocumentOpen()) return;  // the setup dialog was cancelled
  try {
    const Geometry g =
        geometryOf(int(std::nearbyint(Engine.Page().Width())), int(std::nearbyint(Engine.Page().Height())));
    richtext::TRichLayout body(*fDoc);
    body.SetMargins(kBodyIndentPx, kBodyIndentPx, 0, 0);
    body.Format(g.BodyWidth);
    for (int i = 1; g.BodyHeight > 0 && body.FormatNextPage(g.BodyHeight); ++i) {
      if (fMaxPages > 0 && i > fMaxPages)
        throw vcl::Exception(FileName() + ": the document lays out to more pages than the limit of " +
                             std::to_string(fMaxPages) + " (page limit)");
      if (i > 1) Engine.NewPage();
      body.DrawPage(i - 1, *Engine.Canvas(), g.Margin, g.BodyTop);
    }
    Engine.EndDoc();
  } catch (...) {
    Engine.DiscardOutput();
    throw;
  }
}

}  // namespace quill
