#include "sheets/pqCstXLSEng.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/pqDocItems.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"
#include "platform/Screen.h"

namespace quill {

namespace {

constexpr uint16_t kBOF = 0x0809, kEOF = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D, kFont = 0x0031, kXF = 0x00E0,
                   kStyle = 0x0293, kPalette = 0x0092, kBoundSheet = 0x0085, kColInfo = 0x007D, kDimensions = 0x0200,
                   kWindow2 = 0x023E, kPrintGridLines = 0x002B, kNumber = 0x0203, kLabel = 0x0204;
// Build 4715 of 1993: readers take a later year for the 95 variant of the format.
constexpr uint16_t kBuild = 4715, kYear = 1993;
constexpr uint16_t kSheetBOFVersion = 0x0000;
constexpr size_t kMaxLabel = 255;
// Longer sheet names are refused by the spreadsheet programs, and the name's length is a byte.
constexpr size_t kMaxSheetName = 31;

uint16_t formatIndexOf(TpqCellDataType t) {
  switch (t) {
    case cdtText: return 0;
    case cdtInteger: return 1;
    case cdtDecimal: return 2;
    case cdtCurrency: return 5;
    case cdtTime: return 19;
    case cdtDate: return 15;
    case cdtDateTime: return 22;
  }
  return 0;
}

// The character set a font of the default set gets on a system with this code page: readers
// decode the texts of a cell by its font's character set.
uint8_t CharsetOfCodePage(int cp) {
  switch (cp) {
    case 874: return THAI_CHARSET;
    case 932: return SHIFTJIS_CHARSET;
    case 936: return GB2312_CHARSET;
    case 949: return HANGEUL_CHARSET;
    case 950: return CHINESEBIG5_CHARSET;
    case 1250: return EASTEUROPE_CHARSET;
    case 1251: return RUSSIAN_CHARSET;
    case 1253: return GREEK_CHARSET;
    case 1254: return TURKISH_CHARSET;
    case 1255: return HEBREW_CHARSET;
    case 1256: return ARABIC_CHARSET;
    case 1257: return BALTIC_CHARSET;
    case 1258: return VIETNAMESE_CHARSET;
    default: return ANSI_CHARSET;
  }
}

bool isNumeric(TpqCellDataType t) { return t == cdtInteger || t == cdtDecimal || t == cdtCurrency; }

bool beyondAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}
bool beyondAscii(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c >= 0x80; });
}

bool isDoubleByte(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

// Whether the code page holds every character.
bool holds(int codePage, std::u16string_view chars) {
  const std::string bytes = Utf16ToCodePage(chars, codePage);
  return std::count(bytes.begin(), bytes.end(), '?') == std::count(chars.begin(), chars.end(), u'?');
}

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

void putLong(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

void writeDirEntry(std::vector<uint8_t>& v, size_t at, const std::u16string& name, uint8_t type, int32_t left,
                   int32_t right, int32_t child, int32_t start, uint32_t size, const uint8_t* clsid) {
  for (size_t i = 0; i < name.size() && i < 31; ++i) {
    v[at + 2 * i] = static_cast<uint8_t>(name[i]);
    v[at + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
  uint16_t len = static_cast<uint16_t>((name.size() + 1) * 2);
  v[at + 64] = static_cast<uint8_t>(len);
  v[at + 65] = static_cast<uint8_t>(len >> 8);
  v[at + 66] = type;
  v[at + 67] = 1;  // black
  putLong(v, at + 68, static_cast<uint32_t>(left));
  putLong(v, at + 72, static_cast<uint32_t>(right));
  putLong(v, at + 76, static_cast<uint32_t>(child));
  if (clsid) std::memcpy(&v[at + 80], clsid, 16);
  putLong(v, at + 116, static_cast<uint32_t>(start));
  putLong(v, at + 120, size);
}

}  // namespace

void TpqRecordBuffer::Double(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  Long(static_cast<uint32_t>(bits));
  Long(static_cast<uint32_t>(bits >> 32));
}

void TpqExcelPreferences::Assign(const TpqPreferences& src) {
  TpqSpreadSheetPreferences::Assign(src);
  if (auto* s = dynamic_cast<const TpqExcelPreferences*>(&src)) {
    fPagesPerWorksheet = s->fPagesPerWorksheet;
    PrintGridLines = s->PrintGridLines;
    PageMargins = s->PageMargins;
    MetafileAsImage = s->MetafileAsImage;
  }
}

// ---- Compound document -------------------------------------------------------------------
// Sectors: the workbook stream (at least 8), 8 + 8 for the two summary streams, the DIF
// sectors, the FAT sectors, then the directory. One FAT sector maps 128 sectors; the
// header lists the first 109 FAT sectors and each DIF sector 127 more (its last long links
// to the next DIF sector).
TpqExcelOLEStream::TpqExcelOLEStream(int64_t streamSize) {
  fB = std::max<int64_t>(streamSize / kSector + 1, 8);
  fF = 1;
  fT = fB + 16 + fF;
  if (fT > 128) {
    int64_t c = ceilDiv(fT, 128);
    fF += c;
    fT += c;
  }
  // Grow until every sector, the FAT and DIF sectors themselves included, has a FAT entry
  // and every FAT sector beyond the 109th is listed in a DIF sector.
  for (;;) {
    int64_t needF = ceilDiv(fT + 1, 128);
    int64_t needD = fF > 109 ? ceilDiv(fF - 109, 127) : 0;
    if (fF >= needF && fD >= needD) break;
    if (fD < needD) ++fD, ++fT;
    if (fF < needF) ++fF, ++fT;
  }
  fFirstDIF = fD > 0 ? fB + 16 : -2;
}

std::vector<uint8_t> TpqExcelOLEStream::Header() const {
  std::vector<uint8_t> h(kSector, 0);
  static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h.data(), sig, 8);
  auto word = [&](size_t at, uint16_t v) { h[at] = static_cast<uint8_t>(v), h[at + 1] = static_cast<uint8_t>(v >> 8); };
  word(24, 0x003B);
  word(26, 3);
  word(28, 0xFFFE);
  word(30, 9);
  word(32, 6);
  putLong(h, 44, static_cast<uint32_t>(fF));
  putLong(h, 48, static_cast<uint32_t>(fT));
  putLong(h, 56, 4096);
  putLong(h, 60, static_cast<uint32_t>(-2));
  putLong(h, 64, 0);  // no mini FAT: every stream is at least 4096 bytes
  putLong(h, 68, static_cast<uint32_t>(fFirstDIF));
  putLong(h, 72, static_cast<uint32_t>(fD));
  const int64_t firstFAT = fT - fF;
  for (int64_t i = 0; i < 109; ++i)
    putLong(h, 76 + 4 * static_cast<size_t>(i), i < fF ? static_cast<uint32_t>(firstFAT + i) : 0xFFFFFFFFu);
  return h;
}

std::vector<uint8_t> TpqExcelOLEStream::Trailer() const {
  const int64_t sectors = 16 + fD + fF + 1;
  std::vector<uint8_t> t(static_cast<size_t>(sectors * kSector), 0);
  const int64_t base = fB;  // sector number of t's first byte
  auto at = [&](int64_t sector) { return static_cast<size_t>((sector - base) * kSector); };
  const int64_t firstFAT = fT - fF;

  // DIF sectors: FAT sectors 110, 111, ... 127 to a sector, then the link to the next.
  if (fD > 0) {
    std::fill(t.begin() + static_cast<std::ptrdiff_t>(at(fFirstDIF)),
              t.begin() + static_cast<std::ptrdiff_t>(at(fFirstDIF + fD)), 0xFF);
    for (int64_t i = 109; i < fF; ++i) {
      int64_t k = i - 109;
      putLong(t, at(fFirstDIF + k / 127) + 4 * static_cast<size_t>(k % 127), static_cast<uint32_t>(firstFAT + i));
    }
    for (int64_t d = 0; d < fD; ++d)
      putLong(t, at(fFirstDIF + d) + 127 * 4, d + 1 < fD ? static_cast<uint32_t>(fFirstDIF + d + 1) : 0xFFFFFFFEu);
  }

  // FAT.
  const size_t fat = at(firstFAT);
  std::fill(t.begin() + static_cast<std::ptrdiff_t>(fat), t.begin() + static_cast<std::ptrdiff_t>(fat + fF * kSector),
            0xFF);
  auto entry = [&](int64_t sector, uint32_t v) { putLong(t, fat + 4 * static_cast<size_t>(sector), v); };
  for (int64_t k = 0; k < fB + 16; ++k) {
    bool end = k == fB - 1 || k == fB + 7 || k == fB + 15;
    entry(k, end ? 0xFFFFFFFEu : static_cast<uint32_t>(k + 1));
  }
  for (int64_t d = 0; d < fD; ++d) entry(fFirstDIF + d, 0xFFFFFFFCu);
  for (int64_t f = 0; f < fF; ++f) entry(firstFAT + f, 0xFFFFFFFDu);
  entry(fT, 0xFFFFFFFEu);

  // Directory: root, the workbook stream and the two summary streams.
  static const uint8_t workbookClass[16] = {0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const size_t dir = at(fT);
  writeDirEntry(t, dir, u"Root Entry", 5, -1, -1, 2, -2, 0, workbookClass);
  writeDirEntry(t, dir + 128, u"Book", 2, -1, -1, -1, 0, static_cast<uint32_t>(fB * kSector), nullptr);
  writeDirEntry(t, dir + 256, u"\x05SummaryInformation", 2, 1, 3, -1, static_cast<int32_t>(fB), 4096, nullptr);
  writeDirEntry(t, dir + 384,
                u"\x05"
                u"DocumentSummaryInformation",
                2, -1, -1, -1, static_cast<int32_t>(fB + 8), 4096, nullptr);
  return t;
}

// ---- Engine ------------------------------------------------------------------------------
TpqCustomExcelEngine::TpqCustomExcelEngine(TComponent* owner) : TpqCustomSpreadSheetEngine(owner) {
  RecreatePreferences();
  SetFileExtension("xls");
  SetFileDescription("Microsoft Excel Workbook");
  SetItemsToRender({irText, irImage});
  ImageSettings().SetOutputImageFormat(ifMetafile);
}

TpqCustomExcelEngine::~TpqCustomExcelEngine() = default;

std::unique_ptr<TpqPreferences> TpqCustomExcelEngine::GetPreferencesClass() const {
  return std::make_unique<TpqExcelPreferences>();
}

std::vector<std::string> TpqCustomExcelEngine::SheetNames() const {
  std::vector<std::string> names;
  for (const TpqSheetItem& s : fSheets) names.push_back(s.Name);
  return names;
}

void TpqCustomExcelEngine::WriteRecord(uint16_t id, uint16_t length, std::initializer_list<uint16_t> data,
                                       bool writeData, TpqRecordBuffer& out) {
  out.Record(id, length);
  if (writeData)
    for (uint16_t w : data) out.Word(w);
}

void TpqCustomExcelEngine::RenderDocBegin() {
  TpqCustomSpreadSheetEngine::RenderDocBegin();
  fFile.reset();
  if (Preferences().OutputToUserStream()) {
    fOut = UserStream();
    if (!fOut) throw EFileCreateError(FileName() + "." + FileExtension(), "no output stream was given");
  } else {
    fFile = CreateOutputFile(FileName() + "." + FileExtension());
    fOut = fFile.get();
  }
  fStart = fOut->Position();
  fCells.Bytes.clear();
  fSpilled = 0;
  fSheets.clear();
  fSheetCount = 0;
  fCodePage = SystemCodePage();
  fCodePageChosen = fCodePageFixed = false;
  InitSheetTables();
}

// The code page that leaves the fewest of the document's characters out: the system one, or
// one that a text it lacks asks for (its font's, or the one of the character set its
// characters need). Asked as the first page is output, it sees the pages recorded by then
// (with ProcessAfterEachPage, that page alone, and texts of later pages may still change the
// choice until a text beyond ASCII is written: LineBytes).
int TpqCustomExcelEngine::chooseCodePage() const {
  const int system = SystemCodePage();
  std::vector<int> candidates{system};
  std::vector<std::u16string> texts;
  const auto visit = [&](const TpqDocumentItem* p) {
    auto* t = dynamic_cast<const TpqTextItem*>(p);
    if (!t) return;
    for (size_t i = 0; i < t->Lines.size(); ++i) {
      const bool wide = i < t->Wide.size() && !t->Wide[i].empty();
      if ((!wide && !beyondAscii(t->Lines[i])) || (!wide && t->Font.Charset() == SYMBOL_CHARSET)) continue;
      std::u16string chars = LineText(*t, i);
      if (!holds(system, chars)) {
        TFont probe(t->Font);
        EncodeFontText(chars, probe);
        for (int cp : {TextCodePageOf(t->Font), TextCodePageOf(probe)})
          if (std::find(candidates.begin(), candidates.end(), cp) == candidates.end()) candidates.push_back(cp);
      }
      texts.push_back(std::move(chars));
    }
  };
  const auto visitList = [&](const TpqItemList& list) {
    for (const auto& p : list) {
      visit(p.get());
      if (auto* table = dynamic_cast<const TpqTableItem*>(p.get()))
        for (const TpqItemList& row : table->RowCells)
          for (const auto& cell : row) visit(cell.get());
    }
  };
  if (const TpqPageItem* page = OutputPageItem()) visitList(page->ItemList), visitList(page->TextList);
  for (int i = 0; i < PageCount(); ++i) {
    const TpqPageItem* page = GetPageItem(i);
    if (page && page != OutputPageItem()) visitList(page->ItemList), visitList(page->TextList);
  }
  for (TpqBand band : {bdHeader, bdFooter, bdWatermark}) {
    if (const TpqBandItem* b = GetBandItem(band)) visitList(b->ItemList), visitList(b->TextList);
  }
  if (candidates.size() == 1) return system;
  int best = system;
  long long fewest = -1;
  for (int cp : candidates) {
    long long unheld = 0;
    for (const std::u16string& t : texts) {
      const std::string bytes = Utf16ToCodePage(t, cp);
      unheld += std::count(bytes.begin(), bytes.end(), '?') - std::count(t.begin(), t.end(), u'?');
    }
    if (fewest < 0 || unheld < fewest) best = cp, fewest = unheld;
  }
  return best;
}

std::string TpqCustomExcelEngine::LineBytes(const TpqTextItem& item, size_t i) {
  const bool wide = i < item.Wide.size() && !item.Wide[i].empty();
  const std::string raw = i < item.Lines.size() ? item.Lines[i] : std::string();
  if (!wide && item.Font.Charset() == SYMBOL_CHARSET) {
    // A symbol font's bytes are its own positions; in a double-byte code page those beyond
    // ASCII would read as lead bytes, so there they are '?'.
    if (!isDoubleByte(fCodePage)) return raw;
    std::string bytes = raw;
    for (char& b : bytes) {
      if (static_cast<unsigned char>(b) < 0x80) continue;
      b = '?';
      CountUnheld(1);
    }
    return bytes;
  }
  if (!wide && TextCodePageOf(item.Font) == fCodePage) {
    fCodePageFixed = fCodePageFixed || beyondAscii(raw);
    return raw;
  }
  const std::u16string chars = LineText(item, i);
  if (!beyondAscii(chars)) return EncodeCounted(chars, fCodePage);
  // Pages output one by one were not seen when the code page was chosen: a text of a later
  // one may still change it.
  if (!fCodePageFixed && Preferences().ProcessAfterEachPage() && !holds(fCodePage, chars)) {
    // The font's own code page, else the one of the character set that holds the text.
    TFont probe(item.Font);
    EncodeFontText(chars, probe);
    for (int cp : {TextCodePageOf(item.Font), TextCodePageOf(probe)}) {
      if (holds(cp, chars)) {
        fCodePage = cp;
        break;
      }
    }
  }
  fCodePageFixed = true;
  return EncodeCounted(chars, fCodePage);
}

void TpqCustomExcelEngine::RenderText(TpqTextItem& item) {
  CellInfo c = CellOf(item);
  std::string text = Trim(c.Line);
  if (text.empty()) return;
  if (!dynamic_cast<TpqSheetTextItem*>(&item)) c.DataType = CellType(text);
  const int font = GetFontIndex(item.Font);
  const int xf = GetCellAttribIndex(font + 5, c.Alignment, &item.Brush, formatIndexOf(c.DataType)) + 16;
  const auto row = static_cast<uint16_t>(c.Row);
  const auto col = static_cast<uint16_t>(c.Column);
  if (isNumeric(c.DataType)) {
    double value = CellValue(text);
    WriteRecord(kNumber, 14, {row, col, static_cast<uint16_t>(xf)}, true, fCells);
    fCells.Double(value);
    return;
  }
  if (text.size() > kMaxLabel) text.resize(kMaxLabel);
  const auto n = static_cast<uint16_t>(text.size());
  WriteRecord(kLabel, static_cast<uint16_t>(8 + n), {row, col, static_cast<uint16_t>(xf), n}, true, fCells);
  fCells.Text(text);
}

void TpqCustomExcelEngine::RenderPageBegin() {
  if (!fCodePageChosen) {
    fCodePage = chooseCodePage();
    fCodePageChosen = true;
  }
  const TpqPageItem* page = OutputPageItem();
  const double height = page ? std::nearbyint(page->Page.HeightPx()) : 0;
  const int pageRows = static_cast<int>(std::nearbyint(height / LetterHeightPx())) + 1;
  if (PageRowOffset() > 0 && PageRowOffset() + pageRows > kMaxRows) {
    ++fSheetCount;
    writeWorksheet();
  }
  TpqCustomSpreadSheetEngine::RenderPageBegin();
}

void TpqCustomExcelEngine::RenderPageEnd() {
  TpqCustomSpreadSheetEngine::RenderPageEnd();
  spillCells();
  const int per = ExcelPreferences().PagesPerWorksheet();
  if (per != 0 && CurrentPage() % per == 0) {
    ++fSheetCount;
    writeWorksheet();
  }
}

// A page's records are whole when it ends: past kSpillBytes they go to the output, where the
// worksheet's first records move up to make room for its header once the sheet is done.
void TpqCustomExcelEngine::spillCells() {
  if (fCells.Size() < kSpillBytes) return;
  if (fSpilled == 0) fSpillStart = fOut->Position();
  fOut->WriteBuffer(fCells.Bytes.data(), static_cast<int64_t>(fCells.Size()));
  fSpilled += static_cast<int64_t>(fCells.Size());
  fCells.Bytes.clear();
}

// Moves size bytes of the output at from up by distance, the last chunk first (the ranges
// overlap); the output's position is left after the moved bytes.
void TpqCustomExcelEngine::moveUp(int64_t from, int64_t size, int64_t distance) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
  for (int64_t end = size; end > 0;) {
    const int64_t n = std::min<int64_t>(end, static_cast<int64_t>(chunk.size()));
    end -= n;
    fOut->SetPosition(from + end);
    fOut->ReadBuffer(chunk.data(), n);
    fOut->SetPosition(from + distance + end);
    fOut->WriteBuffer(chunk.data(), n);
  }
  fOut->SetPosition(from + distance + size);
}

void TpqCustomExcelEngine::writeWorksheet() {
  TpqRecordBuffer r;
  WriteRecord(kBOF, 8, {kSheetBOFVersion, 0x0010, kBuild, kYear}, true, r);
  for (const auto& [column, width] : ColumnWidthTable()) {
    auto w = static_cast<uint16_t>(std::clamp<long long>(RoundHalfEven(width * 256), 0, 0xFFFF));
    WriteRecord(kColInfo, 11, {static_cast<uint16_t>(column), static_cast<uint16_t>(column), w, 15, 0}, true, r);
    r.Byte(0);
  }
  WriteRecord(kDimensions, 10, {0, 1, 0, 1, 0}, true, r);
  if (fSheetCount == 1) {
    WriteRecord(kWindow2, 10, {0x02B6, 0, 0}, true, r);
    r.Long(0);
  }
  if (ExcelPreferences().PageMargins) {
    const double ppi = ScreenPixelsPerInch();
    const TpqPageSettings& p = Page();
    const double margins[4] = {p.LeftMarginPx(), p.RightMarginPx(), p.TopMarginPx(), p.BottomMarginPx()};
    for (int i = 0; i < 4; ++i) {
      r.Record(static_cast<uint16_t>(0x0026 + i), 8);
      r.Double(margins[i] / ppi);
    }
  }
  if (ExcelPreferences().PrintGridLines) WriteRecord(kPrintGridLines, 4, {1, 0}, true, r);

  TpqRecordBuffer cells;
  std::swap(cells.Bytes, fCells.Bytes);  // objects of the sheet go before the cells
  WriteSheetObjects();
  r.Bytes.insert(r.Bytes.end(), fCells.Bytes.begin(), fCells.Bytes.end());
  fCells.Bytes.clear();
  if (fSpilled > 0) {
    moveUp(fSpillStart, fSpilled, static_cast<int64_t>(r.Size()));
    fOut->SetPosition(fSpillStart);
    fOut->WriteBuffer(r.Bytes.data(), static_cast<int64_t>(r.Size()));
    fOut->SetPosition(fSpillStart + static_cast<int64_t>(r.Size()) + fSpilled);
    fSpilled = 0;
  } else {
    fOut->WriteBuffer(r.Bytes.data(), static_cast<int64_t>(r.Size()));
  }
  fOut->WriteBuffer(cells.Bytes.data(), static_cast<int64_t>(cells.Size()));
  std::swap(cells.Bytes, fCells.Bytes);  // keeps the buffer's room for the next sheet
  fCells.Bytes.clear();
  TpqRecordBuffer eof;
  WriteRecord(kEOF, 0, {}, false, eof);
  fOut->WriteBuffer(eof.Bytes.data(), static_cast<int64_t>(eof.Size()));

  TpqSheetItem sheet;
  sheet.End = fOut->Position() - fStart;
  const std::string standard = "Sheet" + std::to_string(fSheetCount);
  sheet.Name = standard;
  if (OnNeedSheetName) {
    OnNeedSheetName(*this, sheet.Name, fSheetCount);
    if (sheet.Name.size() > kMaxSheetName) sheet.Name.resize(kMaxSheetName);
    bool taken = sheet.Name.empty();
    for (const TpqSheetItem& s : fSheets) taken = taken || s.Name == sheet.Name;
    if (taken) sheet.Name = standard;
  }
  fSheets.push_back(sheet);
  SetPageRowOffset(0);
  SetHighestRow(0);
}

uint8_t TpqCustomExcelEngine::PatternOf(TBrushStyle style) {
  switch (style) {
    case bsSolid: return 1;
    case bsClear: return 0;
    case bsHorizontal: return 11;
    case bsVertical: return 12;
    case bsFDiagonal: return 7;
    case bsBDiagonal: return 8;
    case bsCross: return 15;
    case bsDiagCross: return 9;
  }
  return 0;
}

void TpqCustomExcelEngine::WriteCellXF(TpqRecordBuffer& out, uint16_t font, uint16_t format, TpqHAlignment alignment,
                                       const TBrush* brush) {
  out.Record(kXF, 16);
  out.Word(font);
  out.Word(format);
  out.Word(0x0001);
  out.Byte(alignment == haRight ? 3 : alignment == haCenter ? 2 : 1);
  out.Byte(0);
  if (brush) {
    const int white = GetColorIndex(clWhite) + 8;
    const int color = GetColorIndex(brush->Color()) + 8;
    out.Word(static_cast<uint16_t>(white * 128 + color));
    out.Word(PatternOf(brush->Style()));
  } else {
    out.Word(0x00C0);
    out.Word(0);
  }
  out.Long(0);
}

std::vector<uint8_t> TpqCustomExcelEngine::buildGlobals() {
  TpqRecordBuffer g;
  WriteRecord(kBOF, 8, {0x0500, 0x0005, kBuild, kYear}, true, g);
  WriteRecord(kCodePage, 2, {static_cast<uint16_t>(fCodePage)}, true, g);
  WriteRecord(kWindow1, 18, {0, 105, 13215, 7005, 0x0038, 0, 0, 1, 600}, true, g);

  // A sheet name is system code page text, a face name bytes of its font's code page (as a
  // metafile gives it). A workbook that took another code page has them in that one.
  const auto inWorkbook = [&](const std::string& name, int codePage) {
    if (fCodePage == SystemCodePage() || fCodePage == codePage || !beyondAscii(name)) return name;
    return Utf16ToCodePage(CodePageToUtf16(name, codePage), fCodePage);
  };
  auto font = [&](const TFont& f) {
    std::string name = inWorkbook(f.Name(), TextCodePageOf(f)).substr(0, 255);
    g.Record(kFont, static_cast<uint16_t>(15 + name.size()));
    g.Word(static_cast<uint16_t>(std::clamp(f.Size() * 20, 0, 0xFFFF)));
    g.Word(static_cast<uint16_t>((f.Italic() ? 2 : 0) | (f.StrikeOut() ? 8 : 0)));
    int c = FindColorIndex(f.Color());
    g.Word(static_cast<uint16_t>(c < 0 ? 7 : c + 8));
    g.Word(f.Bold() ? 700 : 400);
    g.Word(0);
    g.Byte(f.Underline() ? 1 : 0);
    g.Byte(0);
    g.Byte(f.Charset() == DEFAULT_CHARSET ? CharsetOfCodePage(fCodePage) : f.Charset());
    g.Byte(0);
    g.Byte(static_cast<uint8_t>(name.size()));
    g.Text(name);
  };
  for (int i = 0; i < 4; ++i) font(DefaultFont());
  for (const TFont& f : FontTable()) font(f);

  static const uint8_t styleXF[16] = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0xF4, 0xC0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 15; ++i) {
    g.Record(kXF, 16);
    g.Bytes.insert(g.Bytes.end(), styleXF, styleXF + 16);
  }
  TBrush background;
  background.SetColor(BackgroundColor());
  background.SetStyle(bsSolid);
  const bool plain = ColorToRGB(BackgroundColor()) == ColorToRGB(clWindow);
  WriteCellXF(g, 0, 0, haLeft, plain ? nullptr : &background);
  // Copies: writing an XF may add colours, never attributes.
  const std::vector<TpqCellAttrib> attribs = CellAttribTable();
  for (const TpqCellAttrib& a : attribs)
    WriteCellXF(g, static_cast<uint16_t>(a.FontIndex), a.FormatIndex, static_cast<TpqHAlignment>(a.Alignment),
                a.Brush ? &*a.Brush : nullptr);

  g.Record(kStyle, 4);
  g.Byte(0x00), g.Byte(0x80), g.Byte(0x00), g.Byte(0xFF);

  const std::vector<TColor>& colors = ColorTable();
  g.Record(kPalette, static_cast<uint16_t>(4 * colors.size() + 2));
  g.Word(static_cast<uint16_t>(colors.size()));
  for (TColor c : colors) {
    uint32_t rgb = ColorToRGB(c);
    g.Byte(GetRValue(rgb)), g.Byte(GetGValue(rgb)), g.Byte(GetBValue(rgb)), g.Byte(0);
  }

  // The sheets follow the globals, whose size is known once the BOUNDSHEETs and EOF are
  // counted in.
  std::vector<std::string> names;
  size_t nameLength = 0;
  for (const TpqSheetItem& s : fSheets) {
    names.push_back(inWorkbook(s.Name, SystemCodePage()));
    if (names.back().size() > kMaxSheetName) names.back().resize(kMaxSheetName);
    nameLength += names.back().size();
  }
  const int64_t globalsSize =
      static_cast<int64_t>(g.Size()) + 11 * static_cast<int64_t>(fSheets.size()) + static_cast<int64_t>(nameLength) + 4;
  int64_t offset = 0;
  for (size_t i = 0; i < fSheets.size(); ++i) {
    const std::string& name = names[i];
    g.Record(kBoundSheet, static_cast<uint16_t>(7 + name.size()));
    g.Long(static_cast<uint32_t>(offset + globalsSize));
    g.Word(0);
    g.Byte(static_cast<uint8_t>(name.size()));
    g.Text(name);
    offset = fSheets[i].End;
  }
  WriteRecord(kEOF, 0, {}, false, g);
  return std::move(g.Bytes);
}

// The worksheets already in the output move up to make room for the header and the
// globals; the rest of the compound document follows them.
void TpqCustomExcelEngine::writeCompoundDocument(const std::vector<uint8_t>& globals) {
  const int64_t sheetsSize = fOut->Position() - fStart;
  const int64_t head = TpqExcelOLEStream::kSector + static_cast<int64_t>(globals.size());
  const TpqExcelOLEStream ole(static_cast<int64_t>(globals.size()) + sheetsSize);

  moveUp(fStart, sheetsSize, head);
  fOut->SetPosition(fStart);
  const std::vector<uint8_t> header = ole.Header();
  fOut->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  fOut->WriteBuffer(globals.data(), static_cast<int64_t>(globals.size()));
  fOut->SetPosition(fStart + head + sheetsSize);
  const int64_t pad = TpqExcelOLEStream::kSector * (1 + ole.BookSectors()) - head - sheetsSize;
  const std::vector<uint8_t> zeros(static_cast<size_t>(pad), 0);
  fOut->WriteBuffer(zeros.data(), pad);
  const std::vector<uint8_t> trailer = ole.Trailer();
  fOut->WriteBuffer(trailer.data(), static_cast<int64_t>(trailer.size()));
  if (fOut->Size() > fStart + ole.FileSize()) fOut->SetSize(fStart + ole.FileSize());
}

void TpqCustomExcelEngine::RenderDocEnd() {
  const int per = ExcelPreferences().PagesPerWorksheet();
  if (per == 0 || PageCount() % per != 0) {
    ++fSheetCount;
    writeWorksheet();
  }
  writeCompoundDocument(buildGlobals());
  if (fFile) {
    fFile->Close();
    fFile.reset();
  }
  fOut = nullptr;
  fCells.Bytes.clear();
  fCells.Bytes.shrink_to_fit();
  FreeSheetTables();
  TpqCustomSpreadSheetEngine::RenderDocEnd();
}

}  // namespace quill
