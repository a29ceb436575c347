// TpqCustomExcelEngine: writes the laid-out cells as a workbook of the Excel 5.0/95 record
// format (BIFF5) inside a compound document of our own making (TpqExcelOLEStream).
//
// Pages collect into worksheets, a new one every PagesPerWorksheet pages (0: one sheet), and
// also whenever the next page would not fit in the worksheet's 16384 rows.
// While a worksheet is open its cell records wait in a memory buffer, which goes to the
// output at the end of a page once it holds kSpillBytes; when the worksheet is finished its
// header and objects are put in front of those records (which move up to make room), so
// memory holds about kSpillBytes of records and one page's, however long the sheet. The
// formatting tables (fonts, colours, cell formats) and the sheet names belong to the
// workbook's global records, which come first in the file: at document end they are put
// in front of the worksheets and the compound document is built around both, moving the
// worksheets' bytes within the output instead of reading them back into memory.
//
// Records are little-endian: record number (word), data length (word), data. Texts are
// bytes of the workbook's code page, which the CODEPAGE record names: of the system code
// page and those that the texts it cannot hold ask for (their fonts', or those of the
// character sets their characters need), the one that leaves the fewest characters out,
// chosen as the first page is output (with ProcessAfterEachPage, a text of a later page that
// it cannot hold may still change it while no text beyond ASCII was written). A font of the default character set is
// written with the set of the workbook's code page; a symbol font's bytes beyond ASCII are '?' in a double-byte code
// page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sheets/pqCstSpdEng.h"

namespace quill {

class TpqCustomExcelEngine;

using TpqOnNeedSheetName = std::function<void(TpqCustomExcelEngine& sender, std::string& sheetName, int sheetNo)>;

class TpqExcelPreferences : public TpqSpreadSheetPreferences {
public:
  using TpqSpreadSheetPreferences::TpqSpreadSheetPreferences;
  void Assign(const TpqPreferences& src) override;
  // Pages per worksheet; 0 = every page in one worksheet.
  int PagesPerWorksheet() const { return fPagesPerWorksheet; }
  void SetPagesPerWorksheet(int n) { fPagesPerWorksheet = n < 0 ? 0 : n; }
  bool PrintGridLines = false;   // write the print-gridlines record
  bool PageMargins = false;      // write the four page margin records
  bool MetafileAsImage = false;  // a played metafile becomes one picture

private:
  int fPagesPerWorksheet = 0;
};

// Little-endian record bytes.
class TpqRecordBuffer {
public:
  std::vector<uint8_t> Bytes;
  void Byte(uint8_t v) { Bytes.push_back(v); }
  void Word(uint16_t v) { Byte(static_cast<uint8_t>(v)), Byte(static_cast<uint8_t>(v >> 8)); }
  void Long(uint32_t v) { Word(static_cast<uint16_t>(v)), Word(static_cast<uint16_t>(v >> 16)); }
  void Double(double v);
  void Text(const std::string& s) { Bytes.insert(Bytes.end(), s.begin(), s.end()); }
  void Zeros(size_t n) { Bytes.insert(Bytes.end(), n, 0); }
  // Record header: number and data length.
  void Record(uint16_t id, uint16_t length) { Word(id), Word(length); }
  size_t Size() const { return Bytes.size(); }
};

// The compound document around a workbook stream: the sector plan and the bytes that go
// before and after the stream.
class TpqExcelOLEStream {
public:
  static constexpr int kSector = 512;
  // Plans the file for a workbook stream of streamSize bytes.
  explicit TpqExcelOLEStream(int64_t streamSize);
  int64_t BookSectors() const { return fB; }
  int64_t FATSectors() const { return fF; }
  int64_t DIFSectors() const { return fD; }
  int64_t FirstDIFSector() const { return fFirstDIF; }
  int64_t DirectorySector() const { return fT; }
  // Total file size: header plus every sector.
  int64_t FileSize() const { return kSector * (fT + 2); }
  // The 512-byte header.
  std::vector<uint8_t> Header() const;
  // Everything after the workbook's sectors: the two summary streams, the DIF and FAT
  // sectors and the directory.
  std::vector<uint8_t> Trailer() const;

private:
  int64_t fB = 0, fF = 0, fD = 0, fFirstDIF = -2, fT = 0;
};

class TpqCustomExcelEngine : public TpqCustomSpreadSheetEngine {
public:
  // Rows of a worksheet in this format version; readers drop the cells below it.
  static constexpr int kMaxRows = 16384;

  explicit TpqCustomExcelEngine(TComponent* owner = nullptr);
  ~TpqCustomExcelEngine() override;
  std::string ClassName() const override { return "TpqCustomExcelEngine"; }

  TpqExcelPreferences& ExcelPreferences() { return static_cast<TpqExcelPreferences&>(Preferences()); }
  TpqOnNeedSheetName OnNeedSheetName;

  // Names of the worksheets written so far in this document (kept after EndDoc).
  std::vector<std::string> SheetNames() const;
  // The code page of the workbook's texts (kept after EndDoc).
  int WorkbookCodePage() const { return fCodePage; }

protected:
  void RenderDocBegin() override;
  // A page that would reach past the worksheet's last row starts a new worksheet.
  void RenderPageBegin() override;
  void RenderPageEnd() override;
  void RenderDocEnd() override;
  void RenderText(TpqTextItem& item) override;
  std::string LineBytes(const TpqTextItem& item, size_t i) override;
  std::unique_ptr<TpqPreferences> GetPreferencesClass() const override;
  // While a worksheet is written, before its cell records. Base: nothing.
  virtual void WriteSheetObjects() {}

  // The records of the current worksheet's cells and objects.
  TpqRecordBuffer& CellBuffer() { return fCells; }
  // Writes a record (id, length, then the given words); the caller adds the rest of the data.
  static void WriteRecord(uint16_t id, uint16_t length, std::initializer_list<uint16_t> data, bool writeData,
                          TpqRecordBuffer& out);
  // XF data for a cell: font, format, alignment and an optional background brush.
  void WriteCellXF(TpqRecordBuffer& out, uint16_t font, uint16_t format, TpqHAlignment alignment, const TBrush* brush);
  static uint8_t PatternOf(TBrushStyle style);

private:
  struct TpqSheetItem {
    std::string Name;
    int64_t End = 0;  // output size after the sheet's last record (relative to the start)
  };
  // Records of the open worksheet kept in memory before they go to the output.
  static constexpr size_t kSpillBytes = size_t(1) << 20;
  void spillCells();
  void moveUp(int64_t from, int64_t size, int64_t distance);
  void writeWorksheet();
  int chooseCodePage() const;
  std::vector<uint8_t> buildGlobals();
  void writeCompoundDocument(const std::vector<uint8_t>& globals);

  TStream* fOut = nullptr;  // the user stream or fFile
  std::unique_ptr<TFileStream> fFile;
  int64_t fStart = 0;  // where the workbook starts in fOut
  TpqRecordBuffer fCells;
  int64_t fSpillStart = 0;  // where the open worksheet's records in the output begin
  int64_t fSpilled = 0;     // how many of its records are there
  int fSheetCount = 0;
  std::vector<TpqSheetItem> fSheets;
  int fCodePage = 0;
  bool fCodePageChosen = false;  // chooseCodePage was asked, as the first page was output
  bool fCodePageFixed = false;   // a text beyond ASCII was written in fCodePage
};

}  // namespace quill
