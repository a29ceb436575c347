#include "pdf/pqCstPDFEng.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "engine/pqFilters.h"
#include "engine/pqUtils.h"
#include "pdf/pqPDFImages.h"
#include "pdf/pqPDFShaper.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/Screen.h"

namespace quill {

void TpqPDFPreferences::Assign(const TpqPreferences& src) {
  TpqPlainSheetPreferences::Assign(src);
  if (auto* p = dynamic_cast<const TpqPDFPreferences*>(&src)) fEmbedTrueTypeFonts = p->fEmbedTrueTypeFonts;
}

// Everything that exists only while a document is being written.
struct TpqCustomPDFEngine::WriterState {
  std::unique_ptr<TFileStream> file;  // the output file (nil with the user stream)
  TStream* output = nullptr;          // file or the caller's stream, not owned
  std::unique_ptr<TpqPDFObjectWriter> writer;
  std::vector<TpqPageInfo> pages;  // index = page number - 1; gaps have PageObject 0
  std::vector<std::unique_ptr<TpqPDFExtendedFont>> fonts;
  // Glyph-coded fonts by font file, and the face each shapes with, by font index.
  std::map<std::string, int> glyphFonts;
  std::map<int, std::unique_ptr<TpqPDFShapingFace>> shapingFaces;
  // Composite code-page fonts made to see whether they draw an item, not (yet) used.
  std::vector<std::unique_ptr<TpqPDFExtendedFont>> triedFonts;
  TMemoryStream content;
  TMemoryStream pending;
  std::vector<std::pair<int64_t, int>> pendingOffsets;
  int contentObject = 0, lengthObject = 0;
  std::string annotations;                                     // " n 0 R" per link annotation of the page
  std::vector<std::vector<TpqPDFImageVariant>> imageVariants;  // per image index, in creation order
  // The image objects already written, by the pixels and encoding of their data: a picture
  // every page draws anew (a report's logo) is one object, however many image indexes it gets.
  std::unordered_map<std::string, int> imageObjects;
  TpqPDFImageKeys imageKeys;
  int backgroundImageObject = -1;
  double bgWidth = 0, bgHeight = 0, bgX = 0, bgY = 0;  // the background tile, points
  // Underline and strike-out metrics (size, position, size, position) of each font and
  // height drawn with a decoration, so a decorated report measures each font only once.
  std::map<std::string, std::array<int, 4>> decorations;
  std::string date;
  TpqPageInfo* currentPage = nullptr;
  // The page's input-resolution scaling (x' = sx x, y' = sy y + ty), which annotations,
  // being outside the content, apply themselves.
  double sx = 1, sy = 1, ty = 0;
};

TpqCustomPDFEngine::TpqCustomPDFEngine(TComponent* owner) : TpqCustomPlainsheetEngine(owner) {
  RecreatePreferences();
  SetFileExtension("pdf");
  SetFileDescription("Adobe PDF Files");
  SetCapabilities({ecText, ecImage, ecShape, ecImageScaling, ecImageNaturalSize});
}

TpqCustomPDFEngine::~TpqCustomPDFEngine() = default;

std::unique_ptr<TpqPreferences> TpqCustomPDFEngine::GetPreferencesClass() const {
  return std::make_unique<TpqPDFPreferences>();
}

bool TpqCustomPDFEngine::CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) {
  if (format == ifBMP || format == ifJPEG) return true;
  errorMessage = "The PDF Engine does not support image format";
  return false;
}

// ---- Primitives ------------------------------------------------------------------------------

int TpqCustomPDFEngine::NextObjectNumber() { return fState->writer->NextObjectNumber(); }

void TpqCustomPDFEngine::WriteObject(const std::string& text, int objectNumber, bool closeObject) {
  fState->writer->WriteObject(text, objectNumber, closeObject);
}

int64_t TpqCustomPDFEngine::CompressStream(TStream& source, TStream& dest, TpqCompressionLevel level, bool enabled) {
  source.SetPosition(0);
  if (!enabled) return dest.CopyFrom(source, 0);
  // clFastest stores (zlib level 0), clNormal is level 1, clMaxCompress zlib's default.
  const uint8_t index = level == clFastest ? 0 : level == clNormal ? 1 : 2;
  std::unique_ptr<TMemoryStream> packed = TpqFlateFilter().EncodeStream(source, index);
  return dest.CopyFrom(*packed, 0);
}

double TpqCustomPDFEngine::PointsPerPixel() { return 72.0 / ScreenPixelsPerInch(); }

double TpqCustomPDFEngine::XToPDF(double x) const { return x * PointsPerPixel(); }

double TpqCustomPDFEngine::YToPDF(double y) const {
  const TpqPageInfo* page = CurrentPageInfo();
  if (!page || page->Height == 0) return y * PointsPerPixel();
  return page->Height - y * PointsPerPixel();
}

const std::string& TpqCustomPDFEngine::DateString() const { return fState->date; }

const TpqPageInfo* TpqCustomPDFEngine::CurrentPageInfo() const { return fState ? fState->currentPage : nullptr; }

const TpqPageInfo* TpqCustomPDFEngine::OutputPageInfo(int pageNo) const {
  if (!fState || pageNo < 1 || static_cast<size_t>(pageNo) > fState->pages.size()) return nullptr;
  const TpqPageInfo& info = fState->pages[pageNo - 1];
  return info.PageObject ? &info : nullptr;
}

void TpqCustomPDFEngine::AppendContent(const std::string& text) { fState->content.WriteString(text); }

void TpqCustomPDFEngine::AddPendingObject(int objectNumber, const std::string& bytes) {
  fState->pendingOffsets.emplace_back(fState->pending.Size(), objectNumber);
  fState->pending.Seek(0, soEnd);
  fState->pending.WriteString(bytes);
}

// ---- Document ------------------------------------------------------------------------------

void TpqCustomPDFEngine::OpenOutput() {
  if (Preferences().OutputToUserStream()) {
    if (!UserStream()) throw EStreamError("PDF output to a user stream was requested but no stream was given");
    fState->output = UserStream();
  } else {
    fState->file = CreateOutputFile(FileName() + "." + FileExtension());
    fState->output = fState->file.get();
  }
}

void TpqCustomPDFEngine::RenderDocBegin() {
  TpqCustomPlainsheetEngine::RenderDocBegin();
  fState = std::make_unique<WriterState>();
  OpenOutput();
  fState->writer = std::make_unique<TpqPDFObjectWriter>(*fState->output, 5);
  fState->date = PDFDateStringNow();
  fState->writer->Write("%PDF-1.3\r\n%\xE2\xE3\xCF\xD3\r\n");
}

void TpqCustomPDFEngine::RenderPageBegin() {
  TpqCustomPlainsheetEngine::RenderPageBegin();
  WriterState& s = *fState;
  if (s.pages.empty()) {
    std::string catalog;
    WriteCatalogEntries(catalog);
    WriteObject(catalog + "\r\n", 1, true);
  }
  s.pending.Clear();
  s.pendingOffsets.clear();
  s.content.Clear();
  TpqPageInfo info;
  info.PageObject = NextObjectNumber();
  const int pageNo = std::max(CurrentPage(), 1);
  if (const TpqPageItem* page = OutputPageItem()) {
    info.Width = page->Page.WidthPx() * PointsPerPixel();
    info.Height = page->Page.HeightPx() * PointsPerPixel();
  }
  if (s.pages.size() < static_cast<size_t>(pageNo)) s.pages.resize(pageNo);
  s.pages[pageNo - 1] = info;
  s.currentPage = &s.pages[pageNo - 1];

  s.contentObject = NextObjectNumber();
  s.annotations.clear();
  s.lengthObject = NextObjectNumber();
  // Content recorded at another resolution is scaled about the page's top-left corner,
  // where page coordinates start.
  const double ppi = ScreenPixelsPerInch();
  const double sx = ppi / InputXRes(), sy = ppi / InputYRes();
  const double ty = info.Height * (1 - sy);
  s.sx = sx, s.sy = sy, s.ty = ty;
  AppendContent("q " + FormatNumber(sx) + " 0 0 " + FormatNumber(sy) + " 0 " + (ty == 0 ? "0" : FormatNumber(ty)) +
                " cm\r\n");
  // The background covers the whole page whatever the input resolution: it is drawn with
  // the scaling undone.
  const bool scaled = sx != 1 || sy != 1;
  if (scaled)
    AppendContent("q " + FormatNumber(1 / sx) + " 0 0 " + FormatNumber(1 / sy) + " 0 " + FormatNumber(-ty / sy) +
                  " cm\r\n");
  RenderBackground();
  if (scaled) AppendContent("\r\nQ\r\n");
}

void TpqCustomPDFEngine::WriteCatalogEntries(std::string& text) { text = "/Type/Catalog/Pages " + ObjectRef(2); }

void TpqCustomPDFEngine::WritePageEntries(std::string& text) {
  const TpqPageInfo& page = *fState->currentPage;
  text = "/Type/Page/Parent " + ObjectRef(2) + "/MediaBox [0 0 " + FormatNumber(page.Width) + " " +
         FormatNumber(page.Height) + "]/Resources " + ObjectRef(5) + "/Contents " + ObjectRef(fState->contentObject);
  const std::string refs = Trim(fState->annotations);
  if (PDFPreferences().ActiveHyperLinks() && !refs.empty()) text += "/Annots [" + refs + "]";
}

void TpqCustomPDFEngine::RenderPageEnd() {
  TpqCustomPlainsheetEngine::RenderPageEnd();
  WriterState& s = *fState;
  std::string entries;
  WritePageEntries(entries);
  WriteObject(entries + "\r\n", s.currentPage->PageObject, true);

  std::string header = "/Length " + ObjectRef(s.lengthObject);
  if (fCompression.Enabled()) header += "/Filter /FlateDecode";
  WriteObject(header + "\r\n", s.contentObject, false);
  AppendContent("\r\nQ\r\n");
  TMemoryStream data;
  const int64_t length = CompressStream(s.content, data, fCompression.Level(), fCompression.Enabled());
  EncryptStream(data, length, 0, s.contentObject);
  s.writer->WriteStreamBody(data.Memory(), data.Size());
  WriteObject(std::to_string(data.Size()), s.lengthObject, true);

  const int64_t base = s.writer->Size();
  for (const auto& [offset, number] : s.pendingOffsets) s.writer->RecordOffset(base + offset, number);
  if (s.pending.Size() > 0) s.writer->Write(s.pending.Memory(), s.pending.Size());
  s.pending.Clear();
  s.pendingOffsets.clear();
}

void TpqCustomPDFEngine::WritePageTree() {
  std::string refs;
  int count = 0;
  for (const TpqPageInfo& page : fState->pages) {
    if (!page.PageObject) continue;
    if (count++) refs += " ";
    refs += ObjectRef(page.PageObject);
  }
  WriteObject("/Type/Pages/Count " + std::to_string(count) + "/Kids [" + refs + "]\r\n", 2, true);
}

void TpqCustomPDFEngine::WriteResources() {
  WriterState& s = *fState;
  std::string text;
  // The pattern exists only when a page actually painted the background image.
  int pattern = 0;
  if (s.backgroundImageObject >= 0) {
    pattern = NextObjectNumber();
    text += "/Pattern <</P1 " + ObjectRef(pattern) + ">>\r\n";
  }
  if (!s.fonts.empty()) {
    text += "/Font <<";
    for (size_t i = 0; i < s.fonts.size(); ++i)
      text += "/F" + std::to_string(i) + " " + ObjectRef(s.fonts[i]->Info().ObjectNumber) + " ";
    text += ">>\r\n";
  }
  text += "/ProcSet " + ObjectRef(4);
  bool anyImage = s.backgroundImageObject >= 0;
  for (const auto& v : s.imageVariants) anyImage = anyImage || !v.empty();
  if (anyImage) {
    text += "/XObject <<";
    for (size_t i = 0; i < s.imageVariants.size(); ++i)
      for (size_t j = 0; j < s.imageVariants[i].size(); ++j)
        text += "/" + PDFImageName(static_cast<int>(i), static_cast<int>(j)) + " " +
                ObjectRef(s.imageVariants[i][j].ObjectNumber);
    if (s.backgroundImageObject >= 0) text += " /Img0 " + ObjectRef(s.backgroundImageObject);
    text += " >>";
  }
  WriteObject(text + "\r\n", 5, true);
  if (pattern) WriteBackgroundPattern(pattern);
}

void TpqCustomPDFEngine::WriteProcSet() {
  std::string text = "[/PDF";
  if (ItemsToRender().Contains(irText)) text += " /Text";
  if (ItemsToRender().Contains(irImage)) text += " /ImageC";
  WriteObject(text + "]", 4, true);
}

void TpqCustomPDFEngine::WriteFonts() {
  TpqPDFFontWriteOptions options;
  options.Encoding = fFontEncoding;
  options.Embedding = PDFPreferences().EmbedTrueTypeFonts();
  options.EncryptStream = [this](TMemoryStream& data, int object) { EncryptStream(data, data.Size(), 0, object); };
  for (size_t i = 0; i < fState->fonts.size(); ++i)
    fState->fonts[i]->WriteObjects(*fState->writer, static_cast<int>(i), options);
}

std::string TpqCustomPDFEngine::InfoEntry(const char* key, const std::string& value) {
  return InfoTextEntry(key, PDFTextString(value));
}

// A text string already in its PDF form (PDFDocEncoding, or UTF-16BE after its mark).
std::string TpqCustomPDFEngine::InfoTextEntry(const char* key, const std::string& text) {
  std::string encrypted;
  EncryptString(text, 3, encrypted, 0);
  return std::string("/") + key + " <" + PDFHexBytes(encrypted) + ">";
}

void TpqCustomPDFEngine::WriteInfo() {
  TpqDocInfo& info = DocInfo();
  std::string text;
  auto optional = [&](const char* key, const std::string& value) {
    if (!Trim(value).empty()) text += InfoEntry(key, value);
  };
  optional("Author", info.Author());
  text += InfoEntry("CreationDate", fState->date);
  text += InfoEntry("ModDate", fState->date);
  optional("Keywords", info.Keywords());
  optional("Creator", info.Creator());
  text += InfoEntry("Producer", "Tarvelle Quillstone V1.01");
  if (!info.TitleUtf8().empty()) {
    text += InfoTextEntry("Title", PDFTextStringUtf8(info.TitleUtf8()));
  } else {
    optional("Title", info.Title());
  }
  optional("Subject", info.Subject());
  WriteObject(text + "\r\n", 3, true);
}

void TpqCustomPDFEngine::WriteTrailerEntries(std::string& text) {
  text = "/Root " + ObjectRef(1) + "/Info " + ObjectRef(3) + "/Size " +
         std::to_string(fState->writer->LastObjectNumber() + 1);
}

void TpqCustomPDFEngine::RenderDocEnd() {
  TpqCustomPlainsheetEngine::RenderDocEnd();
  if (fState->pages.empty()) {
    // Every page was filtered out: a PDF still needs its catalog before the page tree.
    std::string catalog;
    WriteCatalogEntries(catalog);
    WriteObject(catalog + "\r\n", 1, true);
  }
  WritePageTree();
  WriteResources();
  WriteProcSet();
  WriteFonts();
  WriteExtraObjects();
  WriteInfo();
  std::string trailer;
  WriteTrailerEntries(trailer);
  fState->writer->WriteXRefAndTrailer(trailer);
  std::unique_ptr<WriterState> done = std::move(fState);
  if (done->file) done->file->Close();
}

TpqPDFGeometry TpqCustomPDFEngine::Geometry() const {
  const TpqPageInfo* page = CurrentPageInfo();
  return {PointsPerPixel(), page ? page->Height : 0};
}

namespace {

std::string N(double v) { return FormatNumber(v); }

struct Vec {
  double X, Y;
};
Vec operator+(Vec a, Vec b) { return {a.X + b.X, a.Y + b.Y}; }
Vec operator*(double f, Vec a) { return {f * a.X, f * a.Y}; }
std::string PairText(Vec p) { return N(p.X) + " " + N(p.Y); }

// The text of an item: its lines joined, without one final line end.
std::string ItemText(const TpqTextItem& item) {
  std::string text;
  for (size_t i = 0; i < item.Lines.size(); ++i) {
    if (i) text += "\r\n";
    text += item.Lines[i];
  }
  return StripFinalCRLF(text);
}

std::string DecorationKey(const TFont& f) {
  return f.Name() + '\x1f' + std::to_string(f.Charset()) + '\x1f' + std::to_string(f.Height()) + '\x1f' +
         std::to_string(f.Style() & (fsBold | fsItalic)) + '\x1f' + std::to_string(f.PixelsPerInch());
}

}  // namespace

// ---- Page background ------------------------------------------------------------------------

void TpqCustomPDFEngine::RenderBackground() {
  WriterState& s = *fState;
  const double w = s.currentPage->Width, h = s.currentPage->Height;
  AppendContent(BackgroundColorBlock(BackgroundColor(), w, h));
  if (BackgroundImage().Empty()) return;
  const double pw = BackgroundImage().Width(), ph = BackgroundImage().Height();
  double x = 0, y = 0, rw = w, rh = h;
  const TpqBackgroundDisplayType t = BackgroundImageDisplayType();
  if (t != dtTile) {
    rw = pw;
    rh = ph;
    if (t == dtTopCenter || t == dtCenter || t == dtBottomCenter) x = w / 2 - pw / 2;
    if (t == dtTopRight || t == dtCenterRight || t == dtBottomRight) x = w - pw;
    if (t == dtTopLeft || t == dtTopCenter || t == dtTopRight) y = h - ph;
    if (t == dtCenterLeft || t == dtCenter || t == dtCenterRight) y = h / 2 - ph / 2;
  }
  if (s.backgroundImageObject < 0) WriteBackgroundImage();
  s.bgWidth = pw;
  s.bgHeight = ph;
  s.bgX = x;
  s.bgY = y;
  AppendContent("\r\nq\r\n/Pattern cs \r/P1 scn\r" + N(x) + " " + N(y) + " " + N(rw) + " " + N(rh) + " re\rf\r\nQ");
}

void TpqCustomPDFEngine::WriteBackgroundImage() {
  const TGraphic& graphic = *BackgroundImage().Graphic();
  std::unique_ptr<TBitmap> bitmap = PDFImageBitmap(graphic, graphic.Width(), graphic.Height());
  const bool jpeg = ImageSettings().OutputImageFormat() == ifJPEG;
  TpqPDFImageData image = PDFImageData(*bitmap, jpeg, ImageSettings().JPEGQuality());
  const int n = NextObjectNumber();
  TMemoryStream data;
  data.Write(image.Data.data(), static_cast<int64_t>(image.Data.size()));
  EncryptStream(data, data.Size(), 0, n);
  std::string text = std::to_string(n) + " 0 obj\r\n<<\r\n/Type/XObject/Subtype/Image/Name/Img0/Width " +
                     std::to_string(bitmap->Width()) + "/Height " + std::to_string(bitmap->Height()) +
                     "/BitsPerComponent 8/ColorSpace/DeviceRGB" + image.Filter + "/Length " +
                     std::to_string(data.Size()) + "\r\n>>\r\nstream\r\n" + data.AsString() +
                     "\r\nendstream\r\nendobj\r\n";
  AddPendingObject(n, text);
  fState->backgroundImageObject = n;
}

void TpqCustomPDFEngine::WriteBackgroundPattern(int patternObject) {
  WriterState& s = *fState;
  const std::string w = N(s.bgWidth), h = N(s.bgHeight);
  const std::string content = "\r\nq\r\n" + w + " 0 0 " + h + " 0 0 cm\r\n/Img0 Do\r\nQ";
  const int resources = NextObjectNumber();
  std::string text = "/Type/Pattern/PatternType 1/PaintType 1/Resources " + ObjectRef(resources) +
                     "/TilingType 1/BBox [0 0 " + w + " " + h + "]/Matrix [1 0 0 1 " + N(s.bgX) + " " + N(s.bgY) +
                     "]/XStep " + w + "/YStep " + h;
  int lengthObject = 0;
  TMemoryStream source, data;
  source.WriteString(content);
  CompressStream(source, data, fCompression.Level(), fCompression.Enabled());
  if (fCompression.Enabled()) {
    lengthObject = NextObjectNumber();
    text += "/Length\r\n" + ObjectRef(lengthObject) + "/Filter/FlateDecode";
  } else {
    text += "/Length\r\n" + std::to_string(content.size());
  }
  WriteObject(text + "\r\n", patternObject, false);
  EncryptStream(data, data.Size(), 0, patternObject);
  s.writer->WriteStreamBody(data.Memory(), data.Size());
  if (lengthObject) WriteObject(std::to_string(data.Size()), lengthObject, true);
  WriteObject("/ProcSet\r\n[\r\n/PDF\r\n/ImageC\r\n]\r\n/XObject\r\n<<\r\n/Img0\r\n" +
                  ObjectRef(s.backgroundImageObject) + "\r\n>>",
              resources, true);
}

// ---- Shapes --------------------------------------------------------------------------------

void TpqCustomPDFEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  AppendContent(LineBlock(Geometry(), pen, x1, y1, x2, y2));
}

void TpqCustomPDFEngine::BeginItemClip(const TpqRect& c) {
  const TpqPDFGeometry g = Geometry();
  AppendContent("\r\nq " + N(g.X(c.Left)) + " " + N(g.Y(c.Bottom)) + " " + N((c.Right - c.Left) * g.K) + " " +
                N((c.Bottom - c.Top) * g.K) + " re W n\r\n");
}

void TpqCustomPDFEngine::RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding,
                                           const TPen& pen, const TBrush* brush) {
  // Hatches go figure by figure, as the base does.
  if (IsHatchBrush(brush)) return TpqCustomPlainsheetEngine::RenderPolyPolygon(points, parts, winding, pen, brush);
  AppendContent(PolyPolygonBlock(Geometry(), points, parts, winding, pen, brush));
}

void TpqCustomPDFEngine::EndItemClip() { AppendContent("\r\nQ\r\n"); }

void TpqCustomPDFEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                         double y2) {
  AppendContent(RectangleBlock(Geometry(), pen, brush, x1, y1, x2, y2));
}

void TpqCustomPDFEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                         double y2, double x3, double y3) {
  AppendContent(RoundRectBlock(Geometry(), pen, brush, x1, y1, x2, y2, x3, y3));
}

void TpqCustomPDFEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                       double y2) {
  AppendContent(EllipseBlock(Geometry(), pen, brush, x1, y1, x2, y2));
}

void TpqCustomPDFEngine::RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                                       const TBrush* brush) {
  AppendContent(PolygonBlock(Geometry(), points, count, isClosed, pen, brush));
}

void TpqCustomPDFEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3,
                                   double x4, double y4) {
  AppendContent(ArcBlock(Geometry(), pen, x1, y1, x2, y2, x3, y3, x4, y4));
}

void TpqCustomPDFEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                   double x3, double y3, double x4, double y4) {
  AppendContent(PieBlock(Geometry(), pen, brush, x1, y1, x2, y2, x3, y3, x4, y4));
}

void TpqCustomPDFEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                     double x3, double y3, double x4, double y4) {
  AppendContent(ChordBlock(Geometry(), pen, brush, x1, y1, x2, y2, x3, y3, x4, y4));
}

void TpqCustomPDFEngine::RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) {
  AppendContent(PolyBezierBlock(Geometry(), points, count, pen));
}

// ---- Images --------------------------------------------------------------------------------

void TpqCustomPDFEngine::RenderImage(TpqImageItem& item) {
  if (!fState || !ItemsToRender().Contains(irImage)) return;
  const TGraphic* graphic = GetImage(item.ImageIndex);
  if (!graphic || graphic->Empty()) return;
  auto& all = fState->imageVariants;
  if (all.size() <= static_cast<size_t>(item.ImageIndex)) all.resize(item.ImageIndex + 1);
  auto& variants = all[item.ImageIndex];
  size_t j = 0;
  while (j < variants.size() && !variants[j].Matches(item)) ++j;
  const std::string name = PDFImageName(item.ImageIndex, static_cast<int>(j));
  if (j == variants.size()) {
    std::unique_ptr<TBitmap> bitmap = ImageToBitmap(item);
    if (!bitmap || bitmap->Empty()) return;
    const bool asJPEG = item.Settings.OutputImageFormat() == ifJPEG;
    const std::string key = fState->imageKeys.KeyFor(
        *bitmap, asJPEG ? "jpeg" + std::to_string(item.Settings.JPEGQuality()) : std::string("flate"));
    if (const auto known = fState->imageObjects.find(key); known != fState->imageObjects.end()) {
      variants.push_back(TpqPDFImageVariant::FromItem(item, known->second));
      appendImagePlacement(item, name);
      return;
    }
    TpqPDFImageData image;
    if (asJPEG) {
      std::unique_ptr<TMemoryStream> jpeg = BitmapToStream(*bitmap, true, item.Settings.JPEGQuality());
      image.Data = jpeg->AsString();
      image.Filter = "/Filter/DCTDecode";
    } else {
      image = PDFImageData(*bitmap, false, 0);
    }
    const int n = NextObjectNumber();
    TMemoryStream data;
    data.Write(image.Data.data(), static_cast<int64_t>(image.Data.size()));
    EncryptStream(data, data.Size(), 0, n);
    AddPendingObject(n, std::to_string(n) + " 0 obj\r\n<< /Type/XObject/Subtype/Image/Name/" + name + "/Width " +
                            std::to_string(bitmap->Width()) + "/Height " + std::to_string(bitmap->Height()) +
                            "/BitsPerComponent 8/ColorSpace/DeviceRGB" + image.Filter + "/Length " +
                            std::to_string(data.Size()) + ">>\r\nstream\r\n" + data.AsString() +
                            "\r\nendstream\r\nendobj\r\n");
    variants.push_back(TpqPDFImageVariant::FromItem(item, n));
    fState->imageObjects.emplace(key, n);
  }
  appendImagePlacement(item, name);
}

void TpqCustomPDFEngine::appendImagePlacement(const TpqImageItem& item, const std::string& name) {
  const TpqPDFGeometry g = Geometry();
  std::string block;
  if (item.Settings.DrawFrame)
    block = ImageFrameBlock(g, item.BoxRect, item.Pen, item.Brush, item.Frame.Left, item.Frame.Top, item.Frame.Right,
                            item.Frame.Bottom) +
            "\r\n";
  AppendContent(block + ImagePlacement(g, name, item.X, item.Y, item.Width, item.Height));
}

// ---- Text ----------------------------------------------------------------------------------

// A line shaped for drawing: its characters, runs in visual order, and the font resource of
// each face the runs name.
struct TpqPDFShapedText {
  std::u16string Text;
  std::vector<TpqPDFRun> Runs;
  std::vector<int> FontIndexes;
  double Width = 0;  // 1/1000 of the font size
};

namespace {

bool HasWideLines(const TpqTextItem& item) {
  return std::any_of(item.Wide.begin(), item.Wide.end(), [](const std::u16string& w) { return !w.empty(); });
}

std::string GlyphCode(uint16_t glyph) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "<%04X>", unsigned(glyph));
  return buf;
}

// The characters of text last to first (surrogate pairs kept whole).
std::u16string VisualOrder(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    PDFCodePointAt(text, i, n);
    out.insert(0, text, i, n);
  }
  return out;
}

// A text string of UTF-16 characters: <FEFF...>.
std::string Utf16HexString(const std::u16string& text) {
  std::string out = "<FEFF";
  char buf[8];
  for (char16_t u : text) {
    std::snprintf(buf, sizeof buf, "%04X", unsigned(u));
    out += buf;
  }
  return out + ">";
}

// Glyphs From .. To of a run, drawn for the line's units TextFrom .. TextTo; Actual when
// they carry Text, those units composed, as /ActualText.
struct GlyphGroup {
  size_t From = 0, To = 0;
  size_t TextFrom = 0, TextTo = 0;
  bool Actual = false;
  std::u16string Text;
};

// Where a run's glyphs stand beside its pen, as readers see them: they place a glyph from
// where it is drawn to the width the font dictionary gives it.
class RunPlacement {
public:
  RunPlacement(const TpqPDFRun& run, const std::vector<uint16_t>& codes, const TpqPDFExtendedFont& font)
      : fRun(run), fCodes(codes), fFont(font), fPen(run.Glyphs.size() + 1, 0) {
    for (size_t g = 0; g < run.Glyphs.size(); ++g) fPen[g + 1] = fPen[g] + run.Glyphs[g].Advance;
  }

  // The group's first glyph is drawn on the baseline, not right of where the pen stands
  // (a gap before it reads as a space; an overlap, as kerning makes, does not).
  bool BeginsOnPen(const GlyphGroup& group) const {
    const TpqPDFGlyph* g = Drawn(group, false);
    return !g || (g->YOffset == 0 && g->XOffset < kSlack);
  }
  // The group's last glyph is drawn on the baseline and does not end short of where the
  // pen goes on.
  bool EndsOnPen(const GlyphGroup& group) const {
    const TpqPDFGlyph* g = Drawn(group, true);
    if (!g) return true;
    const size_t at = static_cast<size_t>(g - fRun.Glyphs.data());
    return g->YOffset == 0 && fPen[at] + g->XOffset + fFont.WrittenGlyphWidth(fCodes[at]) > fPen[group.To] - kSlack;
  }

  // Readers join one mark drawn without advance to the letter before it, but a second
  // one, or a mark moved off the baseline, they read as a character of its own on a line
  // of its own, and a gap left where the pen goes on, or the width of a glyph that maps
  // to nothing, as a space; glyphs whose characters, read through the map in the order
  // drawn, are not the cluster's give them in another order or other ones.
  bool ReadsApart(const GlyphGroup& group, const std::u16string& text) const {
    std::u16string read;
    int unadvanced = 0;
    bool offBaseline = false, blank = false;
    for (size_t g = group.From; g < group.To; ++g) {
      const TpqPDFGlyph& glyph = fRun.Glyphs[g];
      if (glyph.Glyph == 0) continue;
      const std::u16string mapped = fFont.MappedCharacters(fCodes[g]);
      read += mapped;
      unadvanced += glyph.Advance == 0;
      blank = blank || (mapped.empty() && glyph.Advance != 0);
      offBaseline = offBaseline || glyph.YOffset != 0;
    }
    return read != text || unadvanced > 1 || offBaseline || blank || !EndsOnPen(group);
  }

private:
  static constexpr double kSlack = 50;  // 1/1000 of the font size; readers see a space from 100

  const TpqPDFGlyph* Drawn(const GlyphGroup& group, bool last) const {
    for (size_t k = 0; k < group.To - group.From; ++k) {
      const size_t g = last ? group.To - 1 - k : group.From + k;
      if (fRun.Glyphs[g].Glyph != 0) return &fRun.Glyphs[g];
    }
    return nullptr;
  }

  const TpqPDFRun& fRun;
  const std::vector<uint16_t>& fCodes;  // the code each glyph is drawn with
  const TpqPDFExtendedFont& fFont;
  std::vector<double> fPen;  // before each glyph, and after the last
};

// Readers place replacement text from where the first glyph of its span is drawn to where
// the last one ends. A span that does not begin or end on the pen would leave a gap there
// that reads as a space, or start a line of its own off the baseline, so it takes in the
// cluster next to it on that side until it does.
void WidenToThePen(const RunPlacement& place, std::vector<GlyphGroup>& groups) {
  auto join = [&](size_t k) {  // groups k and k + 1 become one
    groups[k].To = groups[k + 1].To;
    groups[k].TextTo = groups[k + 1].TextTo;
    groups[k].Actual = true;
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  };
  for (size_t k = 0; k < groups.size(); ++k) {
    if (!groups[k].Actual) continue;
    while (k > 0 && !place.BeginsOnPen(groups[k])) join(--k);
    while (k + 1 < groups.size() && !place.EndsOnPen(groups[k])) join(k);
  }
}

// The run cut into its clusters, in the order drawn, each carrying its characters as
// /ActualText where RunPlacement::ReadsApart says readers would not read them from its
// glyphs (a vowel sign drawn before its consonant, a tone mark before the vowel under it,
// stacked or displaced marks). Only those clusters carry it, so a reader still finds
// every other glyph of the line where it is drawn. Readers put right-to-left text drawn in visual order back in reading
// order themselves, glyph by glyph; replacement text would be turned round with it, so right-to-left runs carry none.
std::vector<GlyphGroup> ReadingGroups(const std::u16string& line, const TpqPDFRun& run,
                                      const std::vector<uint16_t>& codes, const TpqPDFExtendedFont& font) {
  const size_t n = run.Glyphs.size();
  const size_t runEnd = run.From + run.Count;
  if (run.RightToLeft || n == 0) return {{0, n, run.From, runEnd}};
  std::vector<GlyphGroup> groups;
  for (size_t g = 0; g < n; ++g)
    if (groups.empty() || run.Glyphs[g].Cluster != run.Glyphs[groups.back().From].Cluster)
      groups.push_back({g, g + 1, run.Glyphs[g].Cluster});
    else
      groups.back().To = g + 1;
  // Clusters come in logical order in a left-to-right run; if the shaper gave one
  // cluster's glyphs apart, the run is one group.
  for (size_t k = 1; k < groups.size(); ++k)
    if (groups[k].TextFrom <= groups[k - 1].TextFrom) {
      groups.assign(1, {0, n, run.From});
      break;
    }
  groups.front().TextFrom = run.From;
  const RunPlacement place(run, codes, font);
  for (size_t k = 0; k < groups.size(); ++k) {
    groups[k].TextTo = k + 1 < groups.size() ? groups[k + 1].TextFrom : runEnd;
    const std::u16string text = PDFComposedText(line.substr(groups[k].TextFrom, groups[k].TextTo - groups[k].TextFrom));
    groups[k].Actual = place.ReadsApart(groups[k], text);
  }
  WidenToThePen(place, groups);
  for (GlyphGroup& group : groups)
    if (group.Actual) group.Text = PDFComposedText(line.substr(group.TextFrom, group.TextTo - group.TextFrom));
  return groups;
}

}  // namespace

std::pair<TpqPDFExtendedFont*, int> TpqCustomPDFEngine::GlyphFontResource(const TFont& font) {
  WriterState& s = *fState;
  const TFontLocation where = LocateFont(font);
  const std::string key = where.FileName + '\x1f' + std::to_string(where.FaceIndex) + '\x1f' +
                          (font.Bold() ? "b" : "") + (font.Italic() ? "i" : "");
  if (auto it = s.glyphFonts.find(key); it != s.glyphFonts.end()) return {s.fonts[it->second].get(), it->second};
  const bool subset = PDFPreferences().EmbedTrueTypeFonts() == etfSubset;
  // A face that is not installed is drawn with a stand-in: the font is named after the
  // family whose file goes in.
  TFont drawn(font);
  if (where.Substituted && !where.Family.empty()) drawn.SetName(where.Family);
  s.fonts.push_back(std::make_unique<TpqPDFExtendedFont>(drawn, subset, NextObjectNumber(), true));
  TpqPDFExtendedFont* made = s.fonts.back().get();
  const int index = static_cast<int>(s.fonts.size() - 1);
  s.glyphFonts.emplace(key, index);
  static const std::vector<uint8_t> none;
  s.shapingFaces.emplace(index, std::make_unique<TpqPDFShapingFace>(made->Info().Kind == 0 ? made->FontData() : none));
  return {made, index};
}

const TpqPDFShapingFace* TpqCustomPDFEngine::ShapingFace(int fontIndex) const {
  auto it = fState->shapingFaces.find(fontIndex);
  return it == fState->shapingFaces.end() ? nullptr : it->second.get();
}

TpqPDFShapedText TpqCustomPDFEngine::ShapeItemText(const TpqTextItem& item) {
  TpqPDFShapedText out;
  for (size_t i = 0; i < item.Lines.size(); ++i)
    for (char16_t u : LineText(item, i))
      if (u >= 0x20 && u != 0x7F) out.Text += u;
  const int own = GlyphFontResource(item.Font).second;
  std::vector<const TpqPDFShapingFace*> faces{ShapingFace(own)};
  std::map<const TpqPDFShapingFace*, int> indexOfFace{{faces[0], own}};
  const std::vector<int> faceOf = AssignFaces(out.Text, faces, [&](const std::u16string& missing) {
    const std::string name = FallbackFaceFor(item.Font, missing);
    if (name.empty()) return static_cast<const TpqPDFShapingFace*>(nullptr);
    TFont other(item.Font);
    other.SetName(name);
    const int index = GlyphFontResource(other).second;
    indexOfFace.emplace(ShapingFace(index), index);
    return ShapingFace(index);
  });
  for (const TpqPDFShapingFace* face : faces) out.FontIndexes.push_back(indexOfFace[face]);
  out.Runs = ShapeLine(out.Text, faceOf, faces);
  for (const TpqPDFRun& run : out.Runs)
    for (const TpqPDFGlyph& g : run.Glyphs) out.Width += g.Advance;
  return out;
}

std::string TpqCustomPDFEngine::ShapedTextOperators(const TpqPDFShapedText& shaped, int firstFont, int size) {
  std::string out;
  int current = firstFont;
  double rise = 0;
  double pen = 0, cursor = 0;  // where the next glyph goes, and where the reader stands
  std::string shown;
  auto flush = [&] {
    if (!shown.empty()) out += "[" + shown + "] TJ\r\n";
    shown.clear();
  };
  for (const TpqPDFRun& run : shaped.Runs) {
    const int index = shaped.FontIndexes[static_cast<size_t>(run.Face)];
    TpqPDFExtendedFont& font = *fState->fonts[static_cast<size_t>(index)];
    const TpqPDFShapingFace* face = ShapingFace(index);
    if (!face || !face->Valid()) continue;
    // Each glyph's characters go into the ToUnicode map. A right-to-left glyph of several
    // characters (lam-alef) is turned round with the rest of the run by readers, so it
    // maps to them in visual order.
    std::vector<std::u16string> chars = GlyphCharacters(shaped.Text, run, *face);
    std::vector<uint16_t> codes(run.Glyphs.size(), 0);
    for (size_t g = 0; g < run.Glyphs.size(); ++g) {
      if (run.RightToLeft) chars[g] = VisualOrder(chars[g]);
      if (run.Glyphs[g].Glyph != 0) codes[g] = font.DrawnCode(run.Glyphs[g].Glyph, chars[g]);
    }
    if (index != current) {
      out += "/F" + std::to_string(index) + " " + std::to_string(size) + " Tf\r\n";
      current = index;
    }
    for (const GlyphGroup& group : ReadingGroups(shaped.Text, run, codes, font)) {
      if (group.Actual) {
        flush();
        out += "/Span <</ActualText " + Utf16HexString(group.Text) + ">> BDC\r\n";
      }
      for (size_t k = group.From; k < group.To; ++k) {
        const TpqPDFGlyph& g = run.Glyphs[k];
        if (g.Glyph != 0) {
          const double y = g.YOffset * size / 1000.0;
          if (std::abs(y - rise) > 1e-4) {
            flush();
            out += N(y) + " Ts\r\n";
            rise = y;
          }
          const double target = pen + g.XOffset;
          if (std::abs(target - cursor) > 1e-3) shown += N(cursor - target);
          shown += GlyphCode(codes[k]);
          cursor = target + font.WrittenGlyphWidth(codes[k]);
        }
        pen += g.Advance;
      }
      if (group.Actual) {
        flush();
        out += "EMC\r\n";
      }
    }
    flush();
  }
  if (rise != 0) out += "0 Ts\r\n";
  return out;
}

std::pair<TpqPDFExtendedFont*, int> TpqCustomPDFEngine::FontResource(const TFont& font) {
  auto& fonts = fState->fonts;
  for (size_t i = 0; i < fonts.size(); ++i)
    if (!fonts[i]->GlyphCoded() && fonts[i]->SameFont(font)) return {fonts[i].get(), static_cast<int>(i)};
  const bool subset = PDFPreferences().EmbedTrueTypeFonts() == etfSubset;
  fonts.push_back(std::make_unique<TpqPDFExtendedFont>(font, subset, NextObjectNumber()));
  return {fonts.back().get(), static_cast<int>(fonts.size() - 1)};
}

std::pair<TpqPDFExtendedFont*, int> TpqCustomPDFEngine::CodePageFontResource(const TpqTextItem& item) {
  auto& fonts = fState->fonts;
  for (size_t i = 0; i < fonts.size(); ++i)
    if (!fonts[i]->GlyphCoded() && fonts[i]->SameFont(item.Font)) {
      if (!DrawsCodePageText(*fonts[i], item)) return {nullptr, -1};
      return {fonts[i].get(), static_cast<int>(i)};
    }
  // A font not yet in the file is tried first and numbered only when it is used, so the
  // numbering is what it was before composite text could be shaped.
  auto& tried = fState->triedFonts;
  auto it = std::find_if(tried.begin(), tried.end(), [&](const auto& f) { return f->SameFont(item.Font); });
  if (it == tried.end()) {
    const bool subset = PDFPreferences().EmbedTrueTypeFonts() == etfSubset;
    tried.push_back(std::make_unique<TpqPDFExtendedFont>(item.Font, subset, 0));
    it = tried.end() - 1;
  }
  if (!DrawsCodePageText(**it, item)) return {nullptr, -1};
  (*it)->Info().ObjectNumber = NextObjectNumber();
  fonts.push_back(std::move(*it));
  tried.erase(it);
  return {fonts.back().get(), static_cast<int>(fonts.size() - 1)};
}

bool TpqCustomPDFEngine::DrawsCodePageText(const TpqPDFExtendedFont& font, const TpqTextItem& item) {
  if (!font.IsComposite()) return true;
  if (font.Info().Kind != 0) return false;
  const std::u16string text = CodePageToUtf16(ItemText(item), CharsetToCodePage(item.Font.Charset()));
  if (PDFNeedsShaping(text)) return false;
  for (char16_t u : text)
    if (u >= 0x20 && !font.CharMap().GlyphOf(u)) return false;
  return true;
}

void TpqCustomPDFEngine::RenderText(TpqTextItem& item) {
  if (!fState || item.Lines.empty()) return;
  // Text of the font's code page goes in as its codes (a simple font) or its glyphs looked
  // up one by one (a composite font), as long as that draws it whole; anything else is
  // shaped.
  auto [font, index] = HasWideLines(item)                         ? std::pair<TpqPDFExtendedFont*, int>{nullptr, -1}
                       : IsSimpleFontCharset(item.Font.Charset()) ? FontResource(item.Font)
                                                                  : CodePageFontResource(item);
  const bool glyphCoded = font == nullptr;
  TpqPDFShapedText shaped;
  if (glyphCoded) {
    shaped = ShapeItemText(item);
    index = shaped.FontIndexes[0];
    font = fState->fonts[static_cast<size_t>(index)].get();
  }
  const TpqPDFFontInfo& info = font->Info();
  const std::string text = ItemText(item);
  const double k = PointsPerPixel();
  const TSize extent = TextSize(text, item.Font);
  const int size = item.Font.Size();
  double width = (item.Advance > 0 ? item.Advance : extent.cx) * k;
  const double height = extent.cy * k;
  // Shaped text is as wide as its glyphs, or is scaled to the width its source gave it.
  double scale = 100;
  const double natural = shaped.Width * size / 1000.0;
  if (glyphCoded && item.Advance <= 0) width = natural;
  if (glyphCoded && item.Advance > 0 && natural > 0) scale = std::clamp(100 * width / natural, 50.0, 200.0);

  // Stretch the PDF text to the width the source gave it, else to the width the platform
  // measured. Control characters have no
  // entry in the width table and add nothing to the sum.
  // Glyphs the source narrowed or widened are scaled (Tz), and the spacing, which the scale
  // also stretches, makes up the rest.
  const double widthScale = item.WidthScale > 0 && std::isfinite(item.WidthScale) ? item.WidthScale : 1;
  const std::string tz = widthScale != 1 ? N(100 * widthScale) + " Tz\r\n" : "";
  double sum = 0;
  for (unsigned char b : text) sum += info.Width(b);
  double tc = width / widthScale - sum * size / 1000.0;
  if (tc != 0 && !text.empty()) tc /= static_cast<double>(text.size());

  const double theta = DegToRad(item.Rotation);
  const Vec u{std::cos(theta), std::sin(theta)}, v{std::sin(theta), -std::cos(theta)};
  const double x0 = item.X * k, top = YToPDF(item.Y);
  const double baseline = top - size + info.UnderlineSize;
  const Vec tl{x0, top}, tr = tl + width * u, bl = tl + height * v, br = tr + height * v;
  const Vec origin = tl + (top - baseline) * v;

  std::string background;
  const TBrush& brush = item.Brush;
  const std::string bc = ColorToUnitRGB(brush.Color());
  if (brush.Style() == bsSolid && item.Rotation != 0) {
    background = "\r\n 0 w\r\n" + bc + " rg \r\n" + bc + " RG " + PairText(bl) + " m " + PairText(br) + " l " +
                 PairText(tr) + " l " + PairText(tl) + " l " + " B ";
  } else if (brush.Style() == bsSolid) {
    background = "\r\n 0 w\r\n" + bc + " rg\r\n" + PairText(bl) + " " + N(width) + " " + N(height) + " re\r\nf";
  } else if (IsHatchBrush(&brush) && item.Rotation == 0) {
    // Hatched backgrounds: the item's own brush colour, lines clipped to the text box whose
    // outline is not stroked.
    TPen noPen;
    noPen.SetStyle(psClear);
    background = "\r\n" + PairText(bl) + " " + N(width) + " " + N(height) + " re\r\n" +
                 HatchText(brush, noPen, bl.X, bl.Y, bl.X + width, bl.Y + height);
  }
  AppendContent("\r\n\r\n q \r\n" + background + " Q \r\n\r\n");

  const std::string fc = ColorToUnitRGB(item.Font.Color());
  std::string block;
  const std::string head =
      "\r\n q BT\r\n" + fc + " rg\r\n/F" + std::to_string(index) + " " + std::to_string(size) + " Tf\r\n";
  if (!font->IsComposite()) {
    // The codes of the font's encoding; symbol fonts take the bytes as they are.
    const std::string codes = font->IsSymbolic() ? text : EncodeSimpleFontText(text, fFontEncoding);
    block = head + " " + N(tc) + " Tc 0 Tw\r\n" + tz;
    if (item.Rotation != 0)
      block += N(u.X) + " " + N(u.Y) + " " + N(-u.Y) + " " + N(u.X) + " " + PairText(origin) + " Tm \r\n(" +
               EscapeString(codes) + ") Tj";
    else
      block += PairText(origin) + " Td\r\n(" + EscapeString(codes) + ") Tj";
    block += "\r\nET Q ";
    if (font->Subset()) font->RegisterUsedCharacters(text, item.Font.Charset());
  } else if (!glyphCoded) {
    // Text of a code page other than the system's is spaced to the width its source gave it,
    // as simple-font text is (the source laid its words out to those widths).
    std::string spacing = "0 Tc";
    if (item.Advance > 0 && vcl::TextCodePageOf(item.Font) != SystemCodePage()) {
      const auto [units, count] = font->GlyphStringWidth(text, item.Font.Charset());
      // A correction of the spacing only: a source that measured the text in a face without
      // its characters (a width far from the glyphs') is no measure of it.
      const double natural = units * size / 1000.0, scaled = width / widthScale;
      if (count > 0 && natural > 0 && scaled > 0.85 * natural && scaled < 1.15 * natural) {
        const double extra = (scaled - natural) / count;
        if (std::abs(extra) > 1e-4) spacing = N(extra) + " Tc";
      }
    }
    block = head + "0 Tw\r\n" + spacing + "\r\n" + tz + PairText(origin) + " Td <" +
            font->GlyphHexString(text, item.Font.Charset()) + "> Tj\r\nET Q ";
  } else {
    block = head + "0 Tw\r\n0 Tc\r\n" + (scale != 100 ? N(scale) + " Tz\r\n" : "");
    if (item.Rotation != 0)
      block += N(u.X) + " " + N(u.Y) + " " + N(-u.Y) + " " + N(u.X) + " " + PairText(origin) + " Tm\r\n";
    else
      block += PairText(origin) + " Td\r\n";
    block += ShapedTextOperators(shaped, index, size) + "ET Q ";
  }

  if (item.Font.Underline() || item.Font.StrikeOut()) {
    auto& cached = fState->decorations[DecorationKey(item.Font)];
    if (cached[0] == 0 && cached[1] == 0 && cached[2] == 0 && cached[3] == 0) {
      TpqPDFFont probe(item.Font, false, 0);
      cached = {probe.Info().UnderlineSize, probe.Info().UnderlinePosition, probe.Info().StrikeoutSize,
                probe.Info().StrikeoutPosition};
    }
    auto decoration = [&](int thickness, int position) {
      const Vec start = tl + (top - (baseline + position)) * v, end = start + width * u;
      block += "\r\nq\r\n" + fc + " RG \r\n" + N(thickness) + " w\r\n" + PairText(start) + " m\r\n" + PairText(end) +
               " l\r\nS\r\nQ";
    };
    if (item.Font.Underline()) decoration(cached[0], cached[1]);
    if (item.Font.StrikeOut()) decoration(cached[2], cached[3]);
  }
  AppendContent(block + "\r\n");

  if (PDFPreferences().ActiveHyperLinks() && item.Rotation == 0) RenderTextLinks(item, text, x0, top, br.Y);
}

void TpqCustomPDFEngine::RenderTextLinks(const TpqTextItem& item, const std::string& text, double x0, double top,
                                         double bottom) {
  const double k = PointsPerPixel();
  std::string rest = text;
  double x = x0;
  for (;;) {
    int pos = 0;
    std::string link;
    FindHyperlink(rest, pos, link);
    if (link.empty() || pos < 1) return;
    const int n = NextObjectNumber();
    fState->annotations += " " + ObjectRef(n);
    const double x1 = x + TextSize(rest.substr(0, pos - 1), item.Font).cx * k;
    const double x2 = x1 + TextSize(link, item.Font).cx * k;
    std::string uri;
    EncryptString(link, n, uri, 0);
    const WriterState& st = *fState;
    WriteObject("/Type/Annot/Border []/H/I/Subtype/Link/F 0/C [11 00 01]/Rect [" + N(x1 * st.sx) + " " +
                    N(top * st.sy + st.ty) + " " + N(x2 * st.sx) + " " + N(bottom * st.sy + st.ty) +
                    "]\r\n/A\r\n<<\r\n/S/URI/URI<" + PDFHexBytes(uri) + ">\r\n>>",
                n, true);
    x = x2;
    const size_t after = static_cast<size_t>(pos - 1) + link.size();
    rest = after < rest.size() ? rest.substr(after) : std::string();
  }
}

}  // namespace quill
