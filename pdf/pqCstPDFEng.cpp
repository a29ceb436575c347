#include "pdf/pqCstPDFEng.h"

#include <cmath>

#include "engine/pqFilters.h"
#include "engine/pqUtils.h"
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
  std::vector<std::unique_ptr<TpqPageInfo>> pages;  // index = page number - 1; gaps are nil
  std::vector<std::unique_ptr<TpqPDFExtendedFont>> fonts;
  TMemoryStream content;
  TMemoryStream pending;
  std::vector<std::pair<int64_t, int>> pendingOffsets;
  int contentObject = 0, lengthObject = 0;
  std::string annotations;                  // " n 0 R" per link annotation of the page
  std::vector<std::vector<int>> imageVariants;  // per image index: variant object numbers
  int backgroundImageObject = -1;
  std::string date;
  TpqPageInfo* currentPage = nullptr;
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

// ---- Page sizes ----------------------------------------------------------------------------

void TpqCustomPDFEngine::BeginDoc() {
  if (DocumentOpen()) return;
  fPageSizes.clear();
  TpqCustomPlainsheetEngine::BeginDoc();
  RecordPageSize();
}

void TpqCustomPDFEngine::NewPage() {
  TpqCustomPlainsheetEngine::NewPage();
  RecordPageSize();
}

void TpqCustomPDFEngine::RecordPageSize() {
  if (!DocumentOpen() || PageCount() < 1) return;
  const TpqPageItem* page = GetPageItem(PageCount() - 1);
  if (!page) return;
  if (fPageSizes.size() < static_cast<size_t>(PageCount())) fPageSizes.resize(PageCount());
  fPageSizes[PageCount() - 1] = {page->Page.WidthPx(), page->Page.HeightPx()};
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
  return fState->pages[pageNo - 1].get();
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
  const double ppi = ScreenPixelsPerInch();
  AppendContent("q " + FormatNumber(ppi / InputXRes()) + " 0 0 " + FormatNumber(ppi / InputYRes()) + " 0 0 cm\r\n");

  auto info = std::make_unique<TpqPageInfo>();
  info->PageObject = NextObjectNumber();
  const int pageNo = std::max(CurrentPage(), 1);
  if (static_cast<size_t>(pageNo) <= fPageSizes.size()) {
    info->Width = fPageSizes[pageNo - 1].first * PointsPerPixel();
    info->Height = fPageSizes[pageNo - 1].second * PointsPerPixel();
  }
  if (s.pages.size() < static_cast<size_t>(pageNo)) s.pages.resize(pageNo);
  s.currentPage = info.get();
  s.pages[pageNo - 1] = std::move(info);

  s.contentObject = NextObjectNumber();
  s.annotations.clear();
  s.lengthObject = NextObjectNumber();
  // The page background (colour, image tiling) is drawn into the content buffer here.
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
  for (const auto& page : fState->pages) {
    if (!page) continue;
    if (count++) refs += " ";
    refs += ObjectRef(page->PageObject);
  }
  WriteObject("/Type/Pages/Count " + std::to_string(count) + "/Kids [" + refs + "]\r\n", 2, true);
}

void TpqCustomPDFEngine::WriteResources() {
  WriterState& s = *fState;
  std::string text;
  // The background tiling pattern joins here once the background image is written.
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
        text += "/Img" + std::to_string(i) + std::to_string(j) + " " + ObjectRef(s.imageVariants[i][j]);
    if (s.backgroundImageObject >= 0) text += " /Img0 " + ObjectRef(s.backgroundImageObject);
    text += " >>";
  }
  WriteObject(text + "\r\n", 5, true);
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
  std::string encrypted;
  EncryptString(value, 3, encrypted, 0);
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
  optional("Title", info.Title());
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

// ---- Text ----------------------------------------------------------------------------------

std::pair<TpqPDFExtendedFont*, int> TpqCustomPDFEngine::FontResource(const TFont& font) {
  auto& fonts = fState->fonts;
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i]->SameFont(font)) return {fonts[i].get(), static_cast<int>(i)};
  const bool subset = PDFPreferences().EmbedTrueTypeFonts() == etfSubset;
  fonts.push_back(std::make_unique<TpqPDFExtendedFont>(font, subset, NextObjectNumber()));
  return {fonts.back().get(), static_cast<int>(fonts.size() - 1)};
}

void TpqCustomPDFEngine::RenderText(TpqTextItem& item) {
  if (!fState || item.Lines.empty()) return;
  auto [font, index] = FontResource(item.Font);
  const TpqPDFFontInfo& info = font->Info();
  // The font's em in points; the text's top is at Y, its baseline one ascent lower.
  const double size = std::abs(item.Font.Height()) * PointsPerPixel();
  const double lineHeight = std::abs(item.Font.Height()) * 1.15;
  const bool composite = font->IsComposite();
  if (composite && info.Kind != 0) return;  // a composite font that is not TrueType draws nothing
  for (size_t n = 0; n < item.Lines.size(); ++n) {
    const std::string& line = item.Lines[n];
    std::string shown;
    if (composite) {
      shown = "<" + font->GlyphHexString(line, item.Font.Charset()) + ">";
    } else {
      if (font->Subset()) font->RegisterUsedCharacters(line, item.Font.Charset());
      shown = "(" + EscapeString(line) + ")";
    }
    const double x = XToPDF(item.X);
    const double y = YToPDF(item.Y + n * lineHeight) - info.Ascent * size / 1000.0;
    AppendContent("BT\r\n/F" + std::to_string(index) + " " + FormatNumber(size) + " Tf\r\n" +
                  ColorToUnitRGB(item.Font.Color()) + " rg\r\n" + FormatNumber(x) + " " + FormatNumber(y) +
                  " Td\r\n" + shown + " Tj\r\nET\r\n");
  }
}

}  // namespace quill
