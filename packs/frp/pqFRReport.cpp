/*
 * Loads FastReport prepared page files into TfrReport, runs an export through a filter, and writes
 * such files with TfrWriter. LoadFromBytes lets ReadPageFile check the file's layout, then reads
 * the header's title and each page's info block (eight i32s: the page rectangle, then the margins)
 * and turns every drawing into a TfrObject on that page's rectangle. TfrWriter fills one
 * TpqPageFileContent: BeginPage adds a page, each object records one drawing, and an open object
 * is closed by the next BeginObject, BeginPage or Bytes. Registered filters live in one
 * function-local list that each filter's destructor removes itself from.
 */
#include "packs/frp/pqFRReport.h"

#include <algorithm>
#include <filesystem>

namespace quill::packs {

namespace {
// More than 20000 pixels (about 5 m) is damage.
constexpr int32_t kMaxPagePx = 20000;

// Built on its first call, so a registration made during static initialisation still finds the
// list.
std::vector<TfrFilterEntry>& filters() {
  static std::vector<TfrFilterEntry> list;
  return list;
}
}  // namespace

void TfrObject::Draw(vcl::TCanvas& canvas) const { Draw(canvas, fPageRect); }

void TfrObject::Draw(vcl::TCanvas& canvas, const vcl::TRect& dest) const {
  if (fDrawing) PlayDrawing(*fDrawing, canvas, dest);
}

// ---- Filters -------------------------------------------------------------------------------
TfrExportFilter::~TfrExportFilter() { frUnRegisterExportFilter(this); }

void frRegisterExportFilter(TfrExportFilter* filter, const std::string& description, const std::string& mask) {
  if (!filter) return;
  // A filter is refused when it is the same object or has the same ClassName as one already
  // listed.
  for (const TfrFilterEntry& e : filters())
    if (e.Filter == filter || e.Filter->ClassName() == filter->ClassName()) return;
  filters().push_back({filter, description, mask});
}

// Removes every entry for this pointer; a filter that was never registered changes nothing.
void frUnRegisterExportFilter(TfrExportFilter* filter) {
  auto& list = filters();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const TfrFilterEntry& e) { return e.Filter == filter; }),
             list.end());
}

const std::vector<TfrFilterEntry>& frFilters() { return filters(); }

// ---- Report --------------------------------------------------------------------------------
void TfrReport::LoadFromBytes(const uint8_t* data, size_t size) {
  // Errors raised here carry no file name; LoadPreparedReport adds it.
  TpqPageFileContent c = ReadPageFile(data, size, kFRFileKind);
  TpqByteReader header(c.Header, "the header");
  std::string title = ReadTitle(header, c.Version);
  std::vector<TfrPreparedPage> pages(c.Pages.size());
  for (size_t i = 0; i < c.Pages.size(); ++i) {
    const std::string name = "page " + std::to_string(i + 1);
    TpqByteReader r(c.Pages[i].Info, "the record of " + name);
    TfrPreparedPage& p = pages[i];
    // A braced list evaluates left to right, so the four reads fill Left, Top, Right and Bottom in
    // file order. A block shorter than 32 bytes raises "cut short"; any extra bytes are ignored.
    p.PageRect = {r.I32(), r.I32(), r.I32(), r.I32()};
    p.MarginRect = {r.I32(), r.I32(), r.I32(), r.I32()};
    const vcl::TRect& pr = p.PageRect;
    const vcl::TRect& m = p.MarginRect;
    if (pr.Left != 0 || pr.Top != 0 || pr.Right <= 0 || pr.Bottom <= 0 || pr.Right > kMaxPagePx ||
        pr.Bottom > kMaxPagePx)
      throw EpqReportFileError(name + " has an impossible page rectangle");
    // At 96 pixels per inch, 200 inches is 19200 pixels, so a page of 19201 to 20000 pixels passes
    // the check above and is refused here.
    CheckPageSize(name, pr.Right / 96.0, pr.Bottom / 96.0);
    // The sums are taken in int64 so that two large margins cannot overflow. For a page 800 wide,
    // left 400 plus right 400 gives 800 >= 800, which is refused.
    if (m.Left < 0 || m.Top < 0 || m.Right < 0 || m.Bottom < 0 || int64_t(m.Left) + m.Right >= pr.Right ||
        int64_t(m.Top) + m.Bottom >= pr.Bottom)
      throw EpqReportFileError(name + " has margins that do not fit the page");
    // Every drawing becomes an object, including one the file leaves out; that object has no
    // metafile and draws nothing.
    for (const std::vector<uint8_t>& d : c.Pages[i].Drawings) p.Objects.emplace_back(DrawingToMetafile(d), pr);
  }
  // The members change only once every page has passed, so a failed load leaves the previous
  // report as it was.
  fTitle = std::move(title);
  fPages = std::move(pages);
  fVersion = c.Version;
}

void TfrReport::LoadPreparedReport(const std::string& fileName) {
  std::vector<uint8_t> bytes = ReadReportFileBytes(fileName);
  try {
    LoadFromBytes(bytes.data(), bytes.size());
  } catch (const EpqReportFileError& e) {
    RaiseForFile(fileName, e);
  }
}

void TfrReport::ExportTo(TfrExportFilter& filter, const std::string& fileName) {
  {
    // The file is created empty and closed before any filter callback runs, so a name that cannot
    // be created fails first.
    vcl::TFileStream created(fileName, vcl::fmCreate);
    created.Close();
  }
  try {
    if (filter.OnBeforeExport) filter.OnBeforeExport(filter);
    filter.Report = this;
    filter.OnBeginDoc();
    for (const TfrPreparedPage& page : fPages) {
      filter.OnBeginPage();
      for (const TfrObject& object : page.Objects) filter.OnData(object);
      filter.OnEndPage();
    }
    filter.OnEndDoc();
    if (filter.OnAfterExport) filter.OnAfterExport(filter, fileName);
    filter.Report = nullptr;
  } catch (...) {
    filter.Report = nullptr;
    std::error_code ec;
    if (std::filesystem::is_regular_file(fileName, ec) && std::filesystem::file_size(fileName, ec) == 0)
      std::filesystem::remove(fileName, ec);
    throw;
  }
}

// ---- Writer --------------------------------------------------------------------------------
TfrWriter::~TfrWriter() = default;

void TfrWriter::BeginPage(int width, int height, const vcl::TRect& margins) {
  // Closes any open object first, so its drawing goes to the page it was drawn on and not to the
  // new one.
  EndObject();
  TpqByteWriter info;
  // The same eight values LoadFromBytes reads back. No checks are made here, so a width of 0
  // writes a page the reader rejects.
  for (int v : {0, 0, width, height, margins.Left, margins.Top, margins.Right, margins.Bottom}) info.I32(v);
  fContent.Pages.push_back({std::move(info.Data()), {}});
  fWidth = width;
  fHeight = height;
}

vcl::TCanvas& TfrWriter::BeginObject() {
  EndObject();
  if (fContent.Pages.empty()) throw vcl::Exception("TfrWriter: an object needs a page (BeginPage)");
  // The recording's frame is the size given to the latest BeginPage.
  fRecorder = std::make_unique<TpqDrawingRecorder>(fWidth, fHeight);
  return fRecorder->Canvas();
}

void TfrWriter::EndObject() {
  if (!fRecorder) return;
  fContent.Pages.back().Drawings.push_back(fRecorder->Finish());
  fRecorder.reset();
}

std::vector<uint8_t> TfrWriter::Bytes() {
  EndObject();
  TpqByteWriter h;
  WriteTitle(h, fContent.Version, fTitle);
  // The header is rebuilt from the title on each call; the pages are kept, so Bytes can be called
  // more than once.
  fContent.Header = std::move(h.Data());
  return WritePageFile(kFRFileKind, fContent);
}

void TfrWriter::SaveToFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = Bytes();
  vcl::TFileStream f(fileName, vcl::fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  f.Close();
}

}  // namespace quill::packs
