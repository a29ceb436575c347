// Life cycle of TpqCustomDocumentEngine: construction, settings, documents and pages, page
// output, the setup dialog and output files. The drawing operations and the base render
// operations are in pqCstDocEngDraw.cpp.
#include "engine/pqCstDocEng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/pqDocSettings.h"
#include "platform/Hooks.h"
#include "platform/Screen.h"

namespace quill {

namespace {
// Pictures left out that are reported one by one in a document; the rest in one line.
constexpr int kPicturesReported = 5;

TpqMetafileReplayHook& processorSlot() {
  static TpqMetafileReplayHook processor;
  return processor;
}
}  // namespace

void SetMetafileProcessor(TpqMetafileReplayHook processor) { processorSlot() = std::move(processor); }
const TpqMetafileReplayHook& MetafileProcessor() { return processorSlot(); }

// ---- Construction ----------------------------------------------------------------------
TpqCustomDocumentEngine::TpqCustomDocumentEngine(TComponent* owner)
    : TpqComponent(owner),
      fPage(std::make_unique<TpqPageSettings>()),
      fImageSettings(std::make_unique<TpqImageSettings>()),
      fTextFormatting(std::make_unique<TpqTextFormatting>()),
      fTableSettings(std::make_unique<TpqTableSettings>()),
      fDocInfo(std::make_unique<TpqDocInfo>()),
      fInputResolutionX(ScreenPixelsPerInch()),
      fInputResolutionY(ScreenPixelsPerInch()) {
  fPreferences = GetPreferencesClass();
  fImageSettings->SetFormatCheck(
      [this](TpqOutputImageFormat f, std::string& message) { return CheckImageFormat(f, message); });
  SetMeasurementUnit(muInches);
}

TpqCustomDocumentEngine::~TpqCustomDocumentEngine() {
  SetSettings(nullptr);
  SetSetupDialog(nullptr);
}

std::unique_ptr<TpqPreferences> TpqCustomDocumentEngine::GetPreferencesClass() const {
  return std::make_unique<TpqPreferences>();
}

void TpqCustomDocumentEngine::RecreatePreferences() {
  std::unique_ptr<TpqPreferences> fresh = GetPreferencesClass();
  fresh->Assign(*fPreferences);
  fresh->SetShowSetupDialog(fPreferences->ShowSetupDialog());
  fPreferences = std::move(fresh);
}

// ---- Settings ----------------------------------------------------------------------------
void TpqCustomDocumentEngine::SetFileName(const std::string& name) {
  // Handing the engine its own FileName back (adapters do) must not cut a second extension:
  // "report.v2.pdf" stays "report.v2", not "report".
  if (fOpen || name == fFileName) return;
  size_t dot = name.find_last_of('.');
  size_t sep = name.find_last_of("/\\");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    fFileName = name.substr(0, dot);
  else
    fFileName = name;
}

void TpqCustomDocumentEngine::SetTableSettings(const TpqTableSettings& s) {
  fTableSettings->SetColumnWidth(s.ColumnWidth());
  fTableSettings->SetRowHeight(s.RowHeight());
  fTableSettings->SetTitleRowHeight(s.TitleRowHeight());
  fTableSettings->SetCellPadding(s.CellPadding());
  fTableSettings->AutoFit = s.AutoFit;
  fTableSettings->ShowTitles = s.ShowTitles;
}

void TpqCustomDocumentEngine::SetTextFormatting(const TpqTextFormatting& f) {
  fTextFormatting->SetSpaceBefore(f.SpaceBefore());
  fTextFormatting->SetLeftIndent(f.LeftIndent());
  fTextFormatting->SetRightIndent(f.RightIndent());
  fTextFormatting->SetFirstLineIndent(f.FirstLineIndent());
  fTextFormatting->LineSpacingFactor = f.LineSpacingFactor;
  fTextFormatting->Alignment = f.Alignment;
}

void TpqCustomDocumentEngine::SetMeasurementUnit(TpqUnitType u) {
  fUnit = u;
  fFactor = quill::UnitFactor(u);
  fPage->SetUnitFactor(fFactor);
  fTextFormatting->SetUnitFactor(fFactor);
  fTableSettings->SetUnitFactor(fFactor);
}

void TpqCustomDocumentEngine::SetSetupDialog(TpqBaseDlg* dlg) {
  if (dlg == fSetupDialog) return;
  if (fSetupDialog) RemoveFreeNotification(fSetupDialog);
  fSetupDialog = dlg;
  if (dlg) FreeNotification(dlg);
}

void TpqCustomDocumentEngine::SetSettings(TpqDocSettings* s) {
  if (s == fSettings) return;
  if (fSettings) {
    fSettings->DetachEngine(this);
    RemoveFreeNotification(fSettings);
  }
  fSettings = s;
  if (!s) return;
  FreeNotification(s);
  s->AttachEngine(this);
}

void TpqCustomDocumentEngine::SetUserStream(TStream* s) {
  if (fOpen) return;
  fUserStream = s;
}

void TpqCustomDocumentEngine::Notification(TComponent* component, TOperation operation) {
  TpqComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == fSettings) fSettings = nullptr;
  if (component == fSetupDialog) fSetupDialog = nullptr;
}

void TpqCustomDocumentEngine::SetOriginMode(TpqOriginMode mode) {
  fOriginMode = mode;
  recomputeArea();
}

// ---- Document state ------------------------------------------------------------------
TpqPageItem* TpqCustomDocumentEngine::GetPageItem(int index) const {
  if (index < 0 || index >= static_cast<int>(fPages.size())) return nullptr;
  return fPages[static_cast<size_t>(index)].get();
}

TpqBandItem* TpqCustomDocumentEngine::GetBandItem(TpqBand band) const {
  return band == bdPage ? nullptr : bandRecord(band);
}

TpqBandItem* TpqCustomDocumentEngine::bandRecord(TpqBand band) const {
  switch (band) {
    case bdHeader: return fHeader.get();
    case bdFooter: return fFooter.get();
    case bdWatermark: return fWatermark.get();
    case bdPage: return GetPageItem(fCurrentPage - 1);
  }
  return nullptr;
}

TGraphic* TpqCustomDocumentEngine::GetImage(int index) const {
  if (index < 0 || index >= static_cast<int>(fImages.size())) return nullptr;
  return fImages[static_cast<size_t>(index)].get();
}

// The drawing area of the current band, from the current page record's settings.
void TpqCustomDocumentEngine::recomputeArea() {
  TpqPageItem* rec = GetPageItem(fCurrentPage - 1);
  const TpqPageSettings& p = rec ? rec->Page : *fPage;
  double w = p.WidthPx(), h = p.HeightPx();
  double lm = p.LeftMarginPx(), rm = p.RightMarginPx(), tm = p.TopMarginPx(), bm = p.BottomMarginPx();
  double hh = p.HeaderHeightPx(), fh = p.FooterHeightPx();
  if (fOriginMode == omPage) {
    fArea = {0, 0, w - rm, h - bm};
    return;
  }
  if (fOriginMode == omMargins) {
    fArea = {lm, tm, w - rm, h - bm};
    return;
  }
  switch (fCurrentBand) {
    case bdPage: fArea = {lm, tm + hh, w - rm, h - fh - bm}; break;
    case bdHeader: fArea = {lm, tm, w - rm, tm + hh}; break;
    case bdFooter: fArea = {lm, h - fh - bm, w - rm, h - fh - bm + fh}; break;
    case bdWatermark: fArea = {lm, tm, w - rm, h - bm}; break;
  }
}

// Makes band current for drawing: its lists, its cursor, and the area recomputed.
void TpqCustomDocumentEngine::selectBand(TpqBand band) {
  fCurrentBand = band;
  TpqBandItem* rec = bandRecord(band);
  fCurItems = rec ? &rec->ItemList : nullptr;
  fCurTexts = rec ? &rec->TextList : nullptr;
  fParaCursor = rec ? rec->ParaCursor : 0;
  recomputeArea();
}

void TpqCustomDocumentEngine::storeCursor() {
  if (TpqBandItem* rec = bandRecord(fCurrentBand)) rec->ParaCursor = fParaCursor;
}

// Ends the canvas recording and turns what was painted into items of the current lists.
void TpqCustomDocumentEngine::closeCanvasAndReplay() {
  fCanvas.reset();
  if (fPageMetafile) RenderMetafile(*fPageMetafile, 0, 0);
}

void TpqCustomDocumentEngine::openCanvas(const TpqPageSettings& page) {
  fPageMetafile->Clear();
  fPageMetafile->SetSize(static_cast<int>(RoundHalfEven(page.WidthPx())),
                         static_cast<int>(RoundHalfEven(page.HeightPx())));
  fCanvas = std::make_unique<TMetafileCanvas>(*fPageMetafile);
}

// ---- BeginDoc, NewPage, EndDoc ---------------------------------------------------------
void TpqCustomDocumentEngine::BeginDoc() {
  if (fOpen) return;
  int result = mrOk;
  if (fPreferences->ShowSetupDialog()) {
    if (fSetupDialog) {
      TpqBaseDlg* dlg = fSetupDialog;
      dlg->Engine = this;
      result = dlg->ShowModal();
      if (fSetupDialog == dlg) dlg->Engine = nullptr;
    } else {
      result = ExecuteSetupDialog();
    }
  }
  if (result == mrCancel) {
    fStatus = esCancelled;
    return;
  }
  if (OnBeginDoc) OnBeginDoc(*this);

  fOpen = true;
  fPages.clear();
  fPageMetafile = std::make_unique<TMetafile>();
  fHeader = std::make_unique<TpqBandItem>();
  fFooter = std::make_unique<TpqBandItem>();
  fWatermark = std::make_unique<TpqBandItem>();
  fImages.clear();
  fStates.clear();
  fCreatedFiles.clear();
  fBeginDocState = fStates[static_cast<size_t>(SaveEngineState())].get();
  fCurrentPage = 0;
  fPageCount = 0;
  fPicturesSkipped = 0;

  try {
    NewPage();
    RenderDocBegin();
  } catch (...) {
    failOutput();
    throw;
  }
  fStatus = esBusy;
}

int TpqCustomDocumentEngine::ExecuteSetupDialog() { return RunSetupDialog(*this, ClassName()); }

void TpqCustomDocumentEngine::NewPage() {
  if (!fOpen) return;
  bool hadPage = fCurrentPage > 0;
  if (hadPage) {
    storeCursor();
    closeCanvasAndReplay();
  }
  ++fPageCount;
  if (hadPage && fPreferences->ProcessAfterEachPage()) {
    try {
      outputPage(fCurrentPage);
    } catch (...) {
      failOutput();
      throw;
    }
  }
  fCurrentPage = fPageCount;
  auto page = std::make_unique<TpqPageItem>(this);
  page->Page.Assign(*fPage);
  openCanvas(page->Page);
  fPages.push_back(std::move(page));
  selectBand(bdPage);
}

void TpqCustomDocumentEngine::EndDoc() {
  if (!fOpen) return;
  try {
    closeCanvasAndReplay();
    if (OnEndDoc) OnEndDoc(*this);
    if (fPreferences->ProcessAfterEachPage()) {
      outputPage(fCurrentPage);
    } else {
      for (int n = 1; n <= fPageCount; ++n) {
        fCurrentPage = n;
        outputPage(n);
      }
    }
    fPages.clear();
    RenderDocEnd();
    if (fPicturesSkipped > kPicturesReported)
      vcl::Warning(std::to_string(fPicturesSkipped - kPicturesReported) + " more pictures were left out");
  } catch (...) {
    failOutput();
    throw;
  }
  if (fPreferences->OpenAfterCreate() && !fCreatedFiles.empty()) ShellOpen(fCreatedFiles.front());
  closeDocument();
  fStatus = esDone;
}

// Something escaped the output of the document: what was written is incomplete, so it goes.
void TpqCustomDocumentEngine::failOutput() {
  if (!fOpen) return;
  fStatus = esFailed;
  DiscardOutput();
}

// Closes the document: the graphic state saved at BeginDoc comes back and everything the
// document held is freed.
void TpqCustomDocumentEngine::closeDocument() {
  for (const auto& state : fStates)
    if (state.get() == fBeginDocState) restoreState(*state);
  fCanvas.reset();
  fPageMetafile.reset();
  fHeader.reset();
  fFooter.reset();
  fWatermark.reset();
  fImages.clear();
  fStates.clear();
  fBeginDocState = nullptr;
  fPages.clear();
  fParagraph.reset();
  fTable.reset();
  fCurItems = nullptr;
  fCurTexts = nullptr;
  fCurrentBand = bdPage;
  fParaCursor = 0;
  fCurrentPage = 0;
  fPageCount = 0;
  fTextRotation = 0;
  fOpen = false;
  recomputeArea();
}

// ---- Page output -------------------------------------------------------------------------
void TpqCustomDocumentEngine::outputPage(int n) {
  TpqPageItem* page = GetPageItem(n - 1);
  if (!page) return;
  // The record goes whatever happens below: output or filtered out, and with it the images
  // only its items use (a long report keeps one page's pictures, not all of them).
  std::unique_ptr<TpqPageItem> owned = std::move(fPages[static_cast<size_t>(n - 1)]);
  struct OwnImagesScope {
    TpqCustomDocumentEngine& engine;
    const TpqPageItem& page;
    ~OwnImagesScope() {
      for (int i : page.OwnImages)
        if (i >= 0 && i < static_cast<int>(engine.fImages.size())) engine.fImages[static_cast<size_t>(i)].reset();
    }
  } ownImages{*this, *owned};
  if (!PageInRange(n)) return;

  struct OutputPageScope {
    const TpqPageItem*& slot;
    ~OutputPageScope() { slot = nullptr; }
  } scope{fOutputPage};
  fOutputPage = page;
  fCurrentBand = bdPage;
  if (OnBeginPage) OnBeginPage(*this);
  RenderPageBegin();
  if (fSortText && n == 1) {
    SortTextItems(fHeader->TextList);
    SortTextItems(fFooter->TextList);
  }
  if (!(fCapabilities.Contains(ecHeaderOnce) && n > 1)) outputBand(*fHeader, bdHeader, false);
  if (!(fCapabilities.Contains(ecWatermarkOnce) && n > 1)) outputBand(*fWatermark, bdWatermark, true);
  outputBand(*page, bdPage, true);
  if (!(fCapabilities.Contains(ecFooterOnce) && n > 1)) outputBand(*fFooter, bdFooter, false);
  fCurrentBand = bdPage;
  RenderPageEnd();
  if (OnEndPage) OnEndPage(*this);
}

void TpqCustomDocumentEngine::outputBand(TpqBandItem& band, TpqBand which, bool sortFirst) {
  fCurrentBand = which;
  if (sortFirst) SortTextItems(band.TextList);
  RenderTextList(band.TextList);
  RenderItemList(band.ItemList);
}

void TpqCustomDocumentEngine::RenderItemList(TpqItemList& list) {
  for (auto& item : list)
    if (item) RenderItem(*item);
}

void TpqCustomDocumentEngine::RenderItem(TpqDocumentItem& item) {
  try {
    if (item.Clip && ClipsItems()) {
      BeginItemClip(*item.Clip);
      struct EndClip {
        TpqCustomDocumentEngine& e;
        ~EndClip() { e.EndItemClip(); }
      } end{*this};
      renderItem(item);
      return;
    }
    renderItem(item);
  } catch (const EPictureOutOfRange& e) {
    // The picture is made before anything of the item is written: the item is left out.
    PictureSkipped(e.Message());
  }
}

void TpqCustomDocumentEngine::PictureSkipped(const std::string& reason) {
  if (++fPicturesSkipped > kPicturesReported) return;
  vcl::Warning("page " + std::to_string(std::max(1, fCurrentPage)) + ": a picture was left out: " + reason);
}

void TpqCustomDocumentEngine::renderItem(TpqDocumentItem& item) {
  // A text box is also a text item, so it is tested first.
  if (auto* box = dynamic_cast<TpqTextBoxItem*>(&item)) return RenderTextBox(*box);
  if (auto* text = dynamic_cast<TpqTextItem*>(&item)) return RenderText(*text);
  if (auto* image = dynamic_cast<TpqImageItem*>(&item)) return RenderImage(*image);
  if (auto* table = dynamic_cast<TpqTableItem*>(&item)) return RenderTable(*table);
  if (auto* para = dynamic_cast<TpqParagraphItem*>(&item)) return RenderParagraph(*para);
  if (auto* shape = dynamic_cast<TpqShapeItem*>(&item)) return renderShape(*shape);
  RenderOtherItem(item);
}

void TpqCustomDocumentEngine::renderShape(TpqShapeItem& s) {
  const TBrush* brush = s.Brush ? &*s.Brush : nullptr;
  // An engine that can draw the thinnest line gets a hairline as a pen of width 0.
  TPen pen = s.Pen;
  if (s.Hairline && DrawsHairlines()) pen.SetWidth(0);
  TpqPoint p0 = s.Point(0), p1 = s.Point(1), p2 = s.Point(2), p3 = s.Point(3);
  switch (s.Kind) {
    case skLine: return RenderLine(pen, p0.X, p0.Y, p1.X, p1.Y);
    case skRectangle: return RenderRectangle(pen, brush, p0.X, p0.Y, p1.X, p1.Y);
    case skRoundRect: return RenderRoundRect(pen, brush, p0.X, p0.Y, p1.X, p1.Y, p2.X, p2.Y);
    case skEllipse: return RenderEllipse(pen, brush, p0.X, p0.Y, p1.X, p1.Y);
    case skPolygon:
      if (s.Parts.size() > 1) return RenderPolyPolygon(s.Points, s.Parts, s.Winding, pen, brush);
      return RenderPolygon(s.Points, s.PointCount, true, pen, brush);
    case skPolyLine: return RenderPolygon(s.Points, s.PointCount, false, pen, brush);
    case skArc: return RenderArc(pen, p0.X, p0.Y, p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
    case skChord: return RenderChord(pen, brush, p0.X, p0.Y, p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
    case skPie: return RenderPie(pen, brush, p0.X, p0.Y, p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
    case skPolyBezier: return RenderPolyBezier(s.Points, s.PointCount, pen);
    default: return RenderOtherItem(s);
  }
}

std::vector<TpqPoints> SplitFigures(const TpqPoints& points, const std::vector<int>& parts) {
  std::vector<TpqPoints> figures;
  size_t at = 0;
  for (int n : parts) {
    if (n <= 0 || at + size_t(n) > points.size()) break;
    figures.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(at),
                         points.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += size_t(n);
  }
  return figures;
}

TpqPoints JoinFigures(const std::vector<TpqPoints>& figures) {
  TpqPoints all;
  if (figures.empty() || figures.front().empty()) return all;
  const TpqPoint start = figures.front().front();
  for (const TpqPoints& f : figures) {
    if (f.empty()) continue;
    all.insert(all.end(), f.begin(), f.end());
    all.push_back(f.front());
    all.push_back(start);
  }
  return all;
}

bool FiguresNest(const std::vector<TpqPoints>& figures) {
  std::vector<TpqRect> boxes;
  for (const TpqPoints& f : figures) {
    if (f.empty()) continue;
    TpqRect b{f.front().X, f.front().Y, f.front().X, f.front().Y};
    for (const TpqPoint& p : f)
      b = {std::min(b.Left, p.X), std::min(b.Top, p.Y), std::max(b.Right, p.X), std::max(b.Bottom, p.Y)};
    boxes.push_back(b);
  }
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = 0; j < boxes.size(); ++j)
      if (i != j && boxes[i].Left >= boxes[j].Left && boxes[i].Right <= boxes[j].Right &&
          boxes[i].Top >= boxes[j].Top && boxes[i].Bottom <= boxes[j].Bottom)
        return true;
  return false;
}

namespace {
// Twice the signed area: positive for a figure drawn clockwise on a page whose y runs down.
double doubleArea(const TpqPoints& f) {
  double a = 0;
  for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++) a += (f[j].X - f[i].X) * (f[j].Y + f[i].Y);
  return -a;
}

double cross(const TpqPoint& o, const TpqPoint& a, const TpqPoint& b) {
  return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}

// Whether segments ab and cd cross at a point inside both (touching and overlapping do not).
bool segmentsCross(const TpqPoint& a, const TpqPoint& b, const TpqPoint& c, const TpqPoint& d) {
  const double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

TpqRect bounds(const TpqPoints& f) {
  TpqRect b{f.front().X, f.front().Y, f.front().X, f.front().Y};
  for (const TpqPoint& p : f)
    b = {std::min(b.Left, p.X), std::min(b.Top, p.Y), std::max(b.Right, p.X), std::max(b.Bottom, p.Y)};
  return b;
}

bool boxesMeet(const TpqRect& a, const TpqRect& b) {
  return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

// Whether any edge of f crosses an edge of g.
bool outlinesCross(const TpqPoints& f, const TpqPoints& g) {
  for (size_t i = 0; i < f.size(); ++i) {
    const TpqPoint &a = f[i], &b = f[(i + 1) % f.size()];
    const TpqRect e{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
    for (size_t j = 0; j < g.size(); ++j) {
      const TpqPoint &c = g[j], &d = g[(j + 1) % g.size()];
      if (!boxesMeet(e, {std::min(c.X, d.X), std::min(c.Y, d.Y), std::max(c.X, d.X), std::max(c.Y, d.Y)})) continue;
      if (segmentsCross(a, b, c, d)) return true;
    }
  }
  return false;
}

// -1 outside f, 0 on its outline, 1 inside (alternate rule).
int sideOf(const TpqPoints& f, const TpqPoint& p) {
  bool inside = false;
  for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++) {
    const TpqPoint &a = f[j], &b = f[i];
    if (cross(a, b, p) == 0 && std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
        p.Y <= std::max(a.Y, b.Y))
      return 0;
    if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < a.X + (p.Y - a.Y) * (b.X - a.X) / (b.Y - a.Y)) inside = !inside;
  }
  return inside ? 1 : -1;
}

// Whether inner lies within outer, their outlines known not to cross: the first point of
// inner off outer's outline says; one lying wholly on it (the same figure twice) counts as
// within when it comes later.
bool within(const TpqPoints& inner, const TpqPoints& outer, bool later) {
  for (const TpqPoint& p : inner)
    if (const int side = sideOf(outer, p); side != 0) return side > 0;
  return later;
}
}  // namespace

std::optional<std::vector<TpqPoints>> AlternateFillFigures(const std::vector<TpqPoints>& figures, bool winding) {
  if (!winding) return figures;
  const size_t n = figures.size();
  std::vector<TpqRect> boxes;
  for (const TpqPoints& f : figures) {
    if (f.size() < 3) return std::nullopt;
    boxes.push_back(bounds(f));
  }
  // A figure that crosses itself is taken as the loop it mostly is: the outlines of a widened
  // line cross at each sharp corner, in loops too small to show.
  // Each pair of edges is tried, so outlines too long to try in good time count as crossing.
  constexpr double kMostEdgePairs = 5e7;
  double pairs = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (boxesMeet(boxes[i], boxes[j])) pairs += double(figures[i].size()) * double(figures[j].size());
  if (pairs > kMostEdgePairs) return std::nullopt;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (boxesMeet(boxes[i], boxes[j]) && outlinesCross(figures[i], figures[j])) return std::nullopt;
  // Larger figures first, so each figure's container has its winding number when it is met.
  std::vector<double> area(n);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) {
    area[i] = doubleArea(figures[i]);
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return std::fabs(area[a]) > std::fabs(area[b]); });
  std::vector<int> windingOf(n, 0);
  std::vector<bool> filled(n, false);
  std::vector<bool> keep(n, false);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = order[k];
    // The container is the smallest figure met so far that holds this one.
    std::optional<size_t> parent;
    for (size_t m = k; m-- > 0;) {
      const size_t c = order[m];
      if (boxesMeet(boxes[c], boxes[i]) && within(figures[i], figures[c], c < i)) {
        parent = c;
        break;
      }
    }
    const int turn = area[i] > 0 ? 1 : area[i] < 0 ? -1 : 0;
    windingOf[i] = (parent ? windingOf[*parent] : 0) + turn;
    filled[i] = windingOf[i] != 0;
    keep[i] = filled[i] != (parent ? filled[*parent] : false);
  }
  std::vector<TpqPoints> kept;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) kept.push_back(figures[i]);
  return kept;
}

// Figures none of which lies within another (faces of a chart's bars) are polygons of their
// own, as they are on outputs whose pictures hide what lies beneath. Where one lies within
// another (a hole, a ring), the fill is one picture of the joined figures (JoinFigures,
// filled by alternate scan lines), so inner figures cut their holes; the outline is then
// drawn figure by figure.
void TpqCustomDocumentEngine::RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool,
                                                const TPen& pen, const TBrush* brush) {
  const std::vector<TpqPoints> figures = SplitFigures(points, parts);
  if (!FiguresNest(figures) || !PicturesShowThrough()) {
    for (const TpqPoints& f : figures) RenderPolygon(f, static_cast<int>(f.size()), true, pen, brush);
    return;
  }
  if (brush && brush->Style() != bsClear) {
    TPen none;
    none.SetStyle(psClear);
    RenderShapeViaBitmap(skPolygon, none, brush, JoinFigures(figures));
  }
  if (pen.Style() == psClear) return;
  for (const TpqPoints& f : figures) RenderPolygon(f, static_cast<int>(f.size()), true, pen, nullptr);
}

// PagesToRender, read left to right: digits collect into "from" (or "to" after a '-'), ','
// evaluates an element, anything else is skipped. An element with neither digit nor '-'
// fails the integer conversion (EConvertError), as it always has.
bool TpqCustomDocumentEngine::PageInRange(int n) const {
  if (fPagesToRender.empty()) return true;
  std::string from, to;
  bool isRange = false;
  auto evaluate = [&]() {
    bool match;
    if (isRange) {
      int lo = from.empty() ? 1 : StrToInt(from);
      int hi = to.empty() ? fPageCount : StrToInt(to);
      match = lo <= n && n <= hi;
      to.clear();
      isRange = false;
    } else {
      match = StrToInt(from) == n;
    }
    from.clear();
    return match;
  };
  for (char c : fPagesToRender) {
    if (c >= '0' && c <= '9') {
      (isRange ? to : from) += c;
    } else if (c == '-') {
      isRange = true;
    } else if (c == ',') {
      if (evaluate()) return true;
    }
  }
  return evaluate();
}

// ---- SetActivePage -----------------------------------------------------------------------
void TpqCustomDocumentEngine::SetActivePage(int pageNo) {
  if (!fOpen || fPreferences->ProcessAfterEachPage()) return;
  if (pageNo < 1 || pageNo > fPageCount || !GetPageItem(pageNo - 1)) {
    ReportError(EInvalidPageNumber());
    return;
  }
  if (TpqPageItem* current = GetPageItem(fCurrentPage - 1)) {
    storeCursor();
    closeCanvasAndReplay();
    // The canvas keeps the size of the page that was current before the switch.
    openCanvas(current->Page);
  }
  fCurrentPage = pageNo;
  TpqPageItem* page = GetPageItem(pageNo - 1);
  fCurItems = &page->ItemList;
  fCurTexts = &page->TextList;
  fParaCursor = page->ParaCursor;
}

// ---- Output files ------------------------------------------------------------------------
std::unique_ptr<TFileStream> TpqCustomDocumentEngine::CreateOutputFile(const std::string& fileName) {
  try {
    auto stream = std::make_unique<TFileStream>(fileName, fmCreate);
    fCreatedFiles.push_back(fileName);
    return stream;
  } catch (const Exception& e) {
    fStatus = esFailed;
    DiscardOutput();
    throw EFileCreateError(fileName, e.Message());
  }
}

void TpqCustomDocumentEngine::DiscardOutput() {
  for (const std::string& name : fCreatedFiles) std::remove(name.c_str());
  fCreatedFiles.clear();
  if (fOpen) closeDocument();
}

void TpqCustomDocumentEngine::PrepareEMailInfo() { fEMailInfo.Attachments = fCreatedFiles; }

}  // namespace quill
