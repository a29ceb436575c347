// The GUI-free documents of the report kinds (ACE, QuickReport, FastReport, Rave,
// ReportBuilder): what the report
// viewer windows show and what Save As and vistrane-convert write through the adapters.
//
// Each document loads its file at construction (raising EpqReportFileError "FILE: problem"
// for a file its pack cannot read), answers page count and page sizes, draws any page onto
// a canvas, and exports through its adapter the way the report viewer does: the engine gets
// ProcessAfterEachPage and ShowSetupDialog on, OutputFile as its FileName, and left and top
// margins 0 before the adapter runs (the Rave document leaves the margins as they are). The
// FastReport and ReportBuilder adapters then take every page's own margins from the report.
#pragma once

#include <memory>
#include <string>

#include "documents/pqDocument.h"

namespace quill {

namespace packs {
class TAceFile;
class TQRPrinter;
class TfrReport;
class TRaveSnapshot;
class TppArchiveReader;
class TppPage;
}  // namespace packs

class TpqAceExportInterface;
class TpqRBExportInterface;

class TpqAceDocument : public TpqDocument {
public:
  explicit TpqAceDocument(const std::string& fileName);
  // A file of more pages than options.MaxPages is refused before its pages are read.
  TpqAceDocument(const std::string& fileName, const TpqOpenOptions& options);
  ~TpqAceDocument() override;
  int PageCount() const override;
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;
  // The output name of the last export (the viewer's SetExportFileName).
  const std::string& ExportFileName() const { return fExportFileName; }
  // The adapter component of the window (registered in the ACE save formats while it has
  // an engine).
  TpqAceExportInterface& ExportInterface() { return *fAdapter; }
  const packs::TAceFile& File() const { return *fFile; }

private:
  std::unique_ptr<packs::TAceFile> fFile;
  std::unique_ptr<TpqAceExportInterface> fAdapter;
  std::string fExportFileName;
};

class TpqQRDocument : public TpqDocument {
public:
  explicit TpqQRDocument(const std::string& fileName);
  ~TpqQRDocument() override;
  int PageCount() const override;
  // Every page has the report's paper size.
  TpqDocPageSize PageSize(int page) const override;
  // A page the report leaves out draws nothing.
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;
  const packs::TQRPrinter& Printer() const { return *fPrinter; }

private:
  std::unique_ptr<packs::TQRPrinter> fPrinter;
};

class TpqFRDocument : public TpqDocument {
public:
  explicit TpqFRDocument(const std::string& fileName);
  ~TpqFRDocument() override;
  int PageCount() const override;
  // The page rectangle's right and bottom.
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;
  packs::TfrReport& Report() { return *fReport; }

private:
  std::unique_ptr<packs::TfrReport> fReport;
};

class TpqRaveDocument : public TpqDocument {
public:
  explicit TpqRaveDocument(const std::string& fileName);
  ~TpqRaveDocument() override;
  int PageCount() const override;
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;
  const packs::TRaveSnapshot& Snapshot() const { return *fSnapshot; }

private:
  std::unique_ptr<packs::TRaveSnapshot> fSnapshot;
};

// Pages are the archive's report pages (message pages are not shown).
class TpqRBDocument : public TpqDocument {
public:
  explicit TpqRBDocument(const std::string& fileName);
  ~TpqRBDocument() override;
  int PageCount() const override;
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;
  packs::TppArchiveReader& Reader() { return *fReader; }
  TpqRBExportInterface& ExportInterface() { return *fAdapter; }

private:
  const packs::TppPage& page(int n) const;
  std::unique_ptr<packs::TppArchiveReader> fReader;
  std::unique_ptr<TpqRBExportInterface> fAdapter;
};

}  // namespace quill
