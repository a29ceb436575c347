// The QuickReport pack: saved QuickReport reports (.qrp, docs/formats/qrp.md), the report
// printer object that loads them, the filter library of export-filter classes and the
// report object whose own export runs a filter.
//
// A saved report has one paper size (tenths of a millimetre) and one enhanced metafile per
// page; a page may be left out (its metafile is missing). Pages are numbered from 1.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packs/common/pqPageFile.h"
#include "platform/Classes.h"
#include "platform/Metafile.h"

namespace quill::packs {

constexpr TpqPageFileKind kQRFileKind{{'V', 'Q', 'R', 'P'}, 2, "QuickReport report"};

class TQRPrinter {
public:
  // Loads a saved report. False when the file is not a valid saved report: nothing is
  // loaded then, and LastError says why ("FILE: problem").
  bool Load(const std::string& fileName);
  // Raises EpqReportFileError (without a file name).
  void LoadFromBytes(const uint8_t* data, size_t size);
  const std::string& LastError() const { return fLastError; }
  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& s) { fFileName = s; }

  int PageCount() const { return static_cast<int>(fPages.size()); }
  const std::string& Title() const { return fTitle; }  // UTF-8
  // The paper in tenths of a millimetre.
  int PaperWidth() const { return fPaperWidth; }
  int PaperLength() const { return fPaperLength; }
  // Tenths of a millimetre to pixels at 96 per inch.
  double XSize(double tenthsMM) const { return tenthsMM * 96.0 / 254.0; }
  double YSize(double tenthsMM) const { return tenthsMM * 96.0 / 254.0; }
  // Page i's metafile (a copy for the caller), or nil for a page left out or outside 1..count.
  std::unique_ptr<vcl::TMetafile> GetPage(int i) const;
  // Page i's metafile without copying; nil as above.
  const vcl::TMetafile* PageMetafile(int i) const;

private:
  std::string fFileName, fLastError, fTitle;
  int fPaperWidth = 0, fPaperLength = 0;
  std::vector<std::unique_ptr<vcl::TMetafile>> fPages;
};

// Writes saved reports: draw each page on the canvas BeginPage returns (its pixels are the
// paper's at 96 per inch).
class TQRWriter {
public:
  // title: UTF-8. version: 1, or 2 for a title kept as a wide string.
  TQRWriter(int paperWidthTenthsMM, int paperLengthTenthsMM, std::string title = "", uint16_t version = 1);
  ~TQRWriter();
  vcl::TCanvas& BeginPage();
  void EndPage();
  // A page whose metafile the file leaves out.
  void AddMissingPage();
  std::vector<uint8_t> Bytes();
  void SaveToFile(const std::string& fileName);

private:
  int fWidth, fLength;
  std::string fTitle;
  TpqPageFileContent fContent;
  std::unique_ptr<TpqDrawingRecorder> fRecorder;
};

class TQuickRep;

// The pack's export-filter base. The pack's own export of a report calls Start, then
// Finish when the report has been run; the filter's Owner is the report and Printer its
// report printer object.
class TQRExportFilter {
public:
  virtual ~TQRExportFilter() = default;
  virtual std::string FileExtension() const { return ""; }
  virtual std::string FilterName() const { return ""; }
  virtual std::string Description() const { return FilterName(); }
  virtual std::string VendorName() const { return ""; }
  virtual void Start(double paperWidthPx, double paperHeightPx) {}
  virtual void Finish() {}

  TQuickRep* Owner = nullptr;
  TQRPrinter* Printer = nullptr;
  std::string FileName;
};

// A class reference of a filter: its name and how to make one.
struct TQRExportFilterClass {
  std::string ClassName;
  std::function<std::unique_ptr<TQRExportFilter>()> Create;
};

// The library of filter classes the pack offers in its save dialogs.
class TQRExportFilterLibrary {
public:
  void AddFilter(const TQRExportFilterClass* filterClass);
  void RemoveFilter(const TQRExportFilterClass* filterClass);
  bool Contains(const TQRExportFilterClass* filterClass) const;
  const std::vector<const TQRExportFilterClass*>& Filters() const { return fFilters; }

private:
  std::vector<const TQRExportFilterClass*> fFilters;
};

TQRExportFilterLibrary& QRExportFilterLibrary();

// A report that has been run: its pages are in its report printer object.
class TQuickRep {
public:
  explicit TQuickRep(TQRPrinter& printer) : fPrinter(printer) {}
  TQRPrinter& QRPrinter() { return fPrinter; }
  // Runs the pack's export through filter into fileName.
  void ExportToFilter(TQRExportFilter& filter, const std::string& fileName);

private:
  TQRPrinter& fPrinter;
};

}  // namespace quill::packs
