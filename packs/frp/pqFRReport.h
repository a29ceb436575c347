// The FastReport pack: prepared reports (.frp, docs/formats/frp.md), the report object
// that loads them and runs an export through a filter, the filter base class and the
// pack's list of registered export filters.
//
// A prepared page has a page rectangle (0, 0, width, height) and a margin rectangle whose
// four fields are the left, top, right and bottom margins, all in pixels at 96 per inch,
// and a list of report objects, each of which draws itself onto a canvas in page pixels.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packs/common/pqPageFile.h"
#include "platform/Classes.h"
#include "platform/Metafile.h"

namespace quill::packs {

constexpr TpqPageFileKind kFRFileKind{{'V', 'F', 'R', 'P'}, 2, "FastReport prepared report"};

class TfrObject {
public:
  explicit TfrObject(std::unique_ptr<vcl::TMetafile> drawing, vcl::TRect pageRect)
      : fDrawing(std::move(drawing)), fPageRect(pageRect) {}
  // Draws the object onto canvas in page pixels.
  void Draw(vcl::TCanvas& canvas) const;
  // Draws it with the page mapped onto dest.
  void Draw(vcl::TCanvas& canvas, const vcl::TRect& dest) const;
  // The object's drawing in page pixels (nil: it draws nothing).
  const vcl::TMetafile* Drawing() const { return fDrawing.get(); }

private:
  std::unique_ptr<vcl::TMetafile> fDrawing;
  vcl::TRect fPageRect;
};

struct TfrPreparedPage {
  vcl::TRect PageRect;
  vcl::TRect MarginRect;  // left, top, right, bottom margins
  std::vector<TfrObject> Objects;
};

class TfrReport;

// The pack's export-filter base: the report calls OnBeforeExport, OnBeginDoc, per page
// OnBeginPage, OnData for each object and OnEndPage, then OnEndDoc and OnAfterExport with
// the output file name.
class TfrExportFilter : public vcl::TComponent {
public:
  explicit TfrExportFilter(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  ~TfrExportFilter() override;
  virtual std::string ClassName() const { return "TfrExportFilter"; }

  std::function<void(TfrExportFilter& sender)> OnBeforeExport;
  std::function<void(TfrExportFilter& sender, const std::string& fileName)> OnAfterExport;

  virtual void OnBeginDoc() {}
  virtual void OnEndDoc() {}
  virtual void OnBeginPage() {}
  virtual void OnEndPage() {}
  virtual void OnData(const TfrObject& object) {}

  // The report running the export (set by the report; nil otherwise).
  TfrReport* Report = nullptr;
};

struct TfrFilterEntry {
  TfrExportFilter* Filter;
  std::string Description, Mask;
};
// Registers filter; a second filter of the same class name is ignored.
void frRegisterExportFilter(TfrExportFilter* filter, const std::string& description, const std::string& mask);
void frUnRegisterExportFilter(TfrExportFilter* filter);
const std::vector<TfrFilterEntry>& frFilters();

class TfrReport {
public:
  // Raises EpqReportFileError "FILE: problem".
  void LoadPreparedReport(const std::string& fileName);
  // Raises EpqReportFileError (without a file name).
  void LoadFromBytes(const uint8_t* data, size_t size);
  const std::string& Title() const { return fTitle; }  // UTF-8
  // The format version of the file read.
  uint16_t Version() const { return fVersion; }
  int PageCount() const { return static_cast<int>(fPages.size()); }
  const std::vector<TfrPreparedPage>& EMFPages() const { return fPages; }
  // A loaded report is prepared already; these keep the report's roles.
  void PrepareReport() {}
  void ShowPreparedReport() {}
  // Creates fileName (empty) and runs the export through filter. When an error escapes, the
  // file is removed if it is still empty.
  void ExportTo(TfrExportFilter& filter, const std::string& fileName);

private:
  std::string fTitle;
  std::vector<TfrPreparedPage> fPages;
  uint16_t fVersion = 0;
};

// Writes prepared reports: each page's objects are drawn one at a time.
class TfrWriter {
public:
  // title: UTF-8. version: 1, or 2 for a title kept as a wide string.
  explicit TfrWriter(std::string title = "", uint16_t version = 1) : fTitle(std::move(title)) {
    fContent.Version = version;
  }
  ~TfrWriter();
  // A page of width x height pixels with margins (left, top, right, bottom).
  void BeginPage(int width, int height, const vcl::TRect& margins);
  // An object's canvas, in page pixels; EndObject (or the next BeginObject) closes it.
  vcl::TCanvas& BeginObject();
  void EndObject();
  std::vector<uint8_t> Bytes();
  void SaveToFile(const std::string& fileName);

private:
  std::string fTitle;
  TpqPageFileContent fContent;
  int fWidth = 0, fHeight = 0;
  std::unique_ptr<TpqDrawingRecorder> fRecorder;
};

}  // namespace quill::packs
