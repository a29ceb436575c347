#include "documents/pqGraphicDocument.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "engine/pqCstDocEng.h"
#include "platform/Classes.h"
#include "platform/Codecs.h"
#include "platform/EmfReader.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"

namespace quill {

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readImageFile(const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw vcl::Exception(file + ": no such file");
  std::vector<uint8_t> bytes;
  try {
    bytes = vcl::ReadFileBytes(file);
  } catch (const vcl::Exception& e) {
    throw vcl::Exception(file + ": cannot be read");
  }
  if (bytes.empty()) throw vcl::Exception(file + ": the file is empty");
  return bytes;
}

bool isMetafileFormat(vcl::TImageFormat f) { return f == vcl::TImageFormat::EMF || f == vcl::TImageFormat::WMF; }

// The rectangle an image of w x h takes on a page of pw x ph: stretched over the page,
// centred at its own size, or at the top-left corner.
TpqRect placeOnPage(const TGraphicSettings& s, double w, double h, double pw, double ph) {
  if (s.Center && !s.Stretch) {
    const double left = std::nearbyint((pw - w) / 2), top = std::nearbyint((ph - h) / 2);
    return TpqRect{left, top, left + w, top + h};
  }
  if (s.Stretch) return TpqRect{0, 0, pw, ph};
  return TpqRect{0, 0, w, h};
}

// The part of a metafile's plane its page shows, in 0.01 mm: the frame, unless what the
// file drew (the header's bounds, in reference-device pixels) lies mostly outside it and
// leaves most of it empty, as in diagrams drawn upwards from the frame's corner; then the
// bounds, so that the drawing is seen rather than an empty frame.
struct TShownArea {
  double Left, Top, Right, Bottom;  // 0.01 mm
  bool Bounds;                      // the drawing's bounds rather than the frame
};

TShownArea shownArea(const vcl::TMetafile& mf) {
  const vcl::EmfHeader h = mf.Header();
  const double fl = std::min(h.frame.Left, h.frame.Right), ft = std::min(h.frame.Top, h.frame.Bottom);
  const double fr = std::max(h.frame.Left, h.frame.Right), fb = std::max(h.frame.Top, h.frame.Bottom);
  const double mx = 100 / h.PixelsPerMMX(), my = 100 / h.PixelsPerMMY();
  // Inclusive device pixels: the right and bottom pixels are drawn too.
  const double bl = std::min(h.bounds.Left, h.bounds.Right) * mx, bt = std::min(h.bounds.Top, h.bounds.Bottom) * my;
  const double br = (std::max(h.bounds.Left, h.bounds.Right) + 1.0) * mx;
  const double bb = (std::max(h.bounds.Top, h.bounds.Bottom) + 1.0) * my;
  const double drawn = (br - bl) * (bb - bt);
  const double inFrame =
      std::max(0.0, std::min(br, fr) - std::max(bl, fl)) * std::max(0.0, std::min(bb, fb) - std::max(bt, ft));
  const double frame = (fr - fl) * (fb - ft);
  // Bounds that merely stray past the frame, or hold it whole, leave the frame in charge.
  if (drawn > 0 && inFrame < drawn / 2 && inFrame < frame / 2) return {bl, bt, br, bb, true};
  return {fl, ft, fr, fb, false};
}

}  // namespace

vcl::TMetafile LoadWholeMetafile(const std::string& file) {
  std::vector<uint8_t> bytes = readImageFile(file);
  vcl::TMetafile mf;
  try {
    vcl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    mf.LoadFromStream(stream);
    vcl::EmfReader reader = vcl::EmfReader::Parse(mf.Data());
    if (!reader.Complete()) {
      const size_t good = reader.Records().empty() ? 0 : reader.Records().back().offset + reader.Records().back().size;
      throw vcl::Exception(file + ": the metafile is truncated or damaged (no valid record at byte " +
                           std::to_string(good) + ")");
    }
  } catch (const vcl::EInvalidGraphic& e) {
    throw vcl::EInvalidGraphic(file + ": " + e.Message());
  } catch (const vcl::EStreamError& e) {
    throw vcl::EInvalidGraphic(file + ": " + e.Message());
  }
  if (mf.Width() <= 0 || mf.Height() <= 0) throw vcl::EInvalidGraphic(file + ": the metafile has no size");
  if (mf.Width() > kMaxPageSidePx || mf.Height() > kMaxPageSidePx) {
    throw vcl::EInvalidGraphic(file + ": the picture is " + std::to_string(mf.Width() / 96) + " x " +
                               std::to_string(mf.Height() / 96) +
                               " inches; pages larger than 200 inches a side cannot be written");
  }
  // Pictures recorded on other devices are mapped to the page by the metafile processor
  // (and by the player on screen), with no precision lost to a screen-pixel copy.
  return mf;
}

void AppendGraphicEntries(const std::string& file, std::vector<TGraphicSettings>& entries) {
  const std::vector<uint8_t> bytes = readImageFile(file);
  const vcl::TImageFormat f = vcl::SniffImageFormat(bytes.data(), bytes.size());
  if (f == vcl::TImageFormat::Unknown) {
    std::string ext = fs::path(file).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    throw vcl::EInvalidGraphic(file + (ext == ".emf" || ext == ".wmf"
                                           ? ": not a metafile (neither an EMF nor a WMF header)"
                                           : ": not a picture this program can read"));
  }
  std::vector<uint64_t> frames{0};
  if (f == vcl::TImageFormat::TIFF) {
    try {
      frames = vcl::ReadTIFFPageOffsets(bytes.data(), bytes.size());
    } catch (const vcl::Exception& e) {
      throw vcl::EInvalidGraphic(file + ": " + e.Message());
    }
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    TGraphicSettings s;
    s.FileName = file;
    s.Extension = fs::path(file).extension().string();
    s.Frame = static_cast<int>(i);
    s.FrameOffset = frames[i];
    entries.push_back(s);
  }
}

TpqGraphicDocument::TpqGraphicDocument(const std::vector<std::string>& files)
    : TpqDocument(files.empty() ? std::string() : files.front()) {
  for (const std::string& f : files) AppendGraphicEntries(f, fImages);
}

TpqGraphicDocument::~TpqGraphicDocument() = default;

TpqDocPageSize TpqGraphicDocument::PageSize(int page) const {
  if (page < 1 || page > PageCount()) return DefaultPaperSize();
  const std::string& file = fImages[page - 1].FileName;
  auto known = fMetafileSheets.find(file);
  if (known == fMetafileSheets.end()) {
    std::optional<TpqDocPageSize> sheet;
    try {
      const std::vector<uint8_t> bytes = readImageFile(file);
      if (isMetafileFormat(vcl::SniffImageFormat(bytes.data(), bytes.size()))) {
        const vcl::TMetafile mf = LoadWholeMetafile(file);
        sheet = TpqDocPageSize{double(mf.Width()), double(mf.Height())};
        // A drawing that lies outside its frame gets a sheet of its own bounds (the export plays
        // it from the shown area's corner), so that the page holds what was drawn.
        const TShownArea shown = shownArea(mf);
        if (shown.Bounds)
          sheet = TpqDocPageSize{std::nearbyint((shown.Right - shown.Left) * 96.0 / 2540),
                                 std::nearbyint((shown.Bottom - shown.Top) * 96.0 / 2540)};
      }
    } catch (const vcl::Exception&) {
      // Drawing the page reports what is wrong with the file; its sheet is the paper.
    }
    known = fMetafileSheets.emplace(file, sheet).first;
  }
  return known->second ? *known->second : DefaultPaperSize();
}

namespace {

// The engine's next page: exactly the document's sheet, without margins, in pixels.
void setEnginePage(TpqCustomDocumentEngine& Engine, const TpqDocPageSize& sheet) {
  TpqPageSettings& page = Engine.Page();
  page.SetPaperSize(psCustom);
  page.SetWidth(sheet.Width);
  page.SetHeight(sheet.Height);
  page.SetLeftMargin(0), page.SetTopMargin(0), page.SetRightMargin(0), page.SetBottomMargin(0);
}

}  // namespace

const std::vector<uint8_t>& TpqGraphicDocument::fileBytes(const std::string& file) const {
  if (fCachedFile != file || fCachedBytes.empty()) {
    fCachedFile.clear();
    fCachedBytes = readImageFile(file);
    fCachedFile = file;
  }
  return fCachedBytes;
}

std::unique_ptr<vcl::TGraphic> TpqGraphicDocument::LoadGraphic(int page) const {
  if (page < 1 || page > PageCount()) throw vcl::Exception(FileName() + ": no page " + std::to_string(page));
  const TGraphicSettings& s = fImages[page - 1];
  const std::vector<uint8_t>& bytes = fileBytes(s.FileName);
  const vcl::TImageFormat f = vcl::SniffImageFormat(bytes.data(), bytes.size());
  if (isMetafileFormat(f)) return std::make_unique<vcl::TMetafile>(LoadWholeMetafile(s.FileName));
  if (f == vcl::TImageFormat::TIFF) {
    try {
      return std::make_unique<vcl::TBitmap>(vcl::ReadTIFFPage(bytes.data(), bytes.size(), s.FrameOffset, s.Frame));
    } catch (const vcl::Exception& e) {
      throw vcl::EInvalidGraphic(s.FileName + ": " + e.Message());
    }
  }
  vcl::TPicture picture;
  picture.LoadFromFile(s.FileName);
  if (picture.Empty()) throw vcl::EInvalidGraphic(s.FileName + ": the picture is empty");
  return picture.Graphic()->Clone();
}

void TpqGraphicDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  std::unique_ptr<vcl::TGraphic> g = LoadGraphic(page);
  const TpqDocPageSize sheet = PageSize(page);
  const double fx = dest.Width() / sheet.Width, fy = dest.Height() / sheet.Height;
  const TpqRect r = placeOnPage(fImages[page - 1], g->Width(), g->Height(), sheet.Width, sheet.Height);
  canvas.StretchDraw(vcl::Rect(dest.Left + int(std::lround(r.Left * fx)), dest.Top + int(std::lround(r.Top * fy)),
                               dest.Left + int(std::lround(r.Right * fx)), dest.Top + int(std::lround(r.Bottom * fy))),
                     *g);
}

void TpqGraphicDocument::FitEngineToMetafiles(TpqCustomDocumentEngine& Engine) const {
  if (fImages.empty()) return;
  // The kinds are told by the files' first bytes; only the first picture is read whole.
  for (const TGraphicSettings& s : fImages) {
    const std::vector<uint8_t>& bytes = fileBytes(s.FileName);
    if (!isMetafileFormat(vcl::SniffImageFormat(bytes.data(), bytes.size()))) return;
  }
  const std::unique_ptr<vcl::TGraphic> first = LoadGraphic(1);
  double width = first->Width(), height = first->Height();
  if (auto* mf = dynamic_cast<vcl::TMetafile*>(first.get())) {
    const TShownArea shown = shownArea(*mf);
    if (shown.Bounds) {
      width = std::nearbyint((shown.Right - shown.Left) * 96.0 / 2540);
      height = std::nearbyint((shown.Bottom - shown.Top) * 96.0 / 2540);
    }
  }
  const TpqUnitType unit = Engine.MeasurementUnit();
  Engine.SetMeasurementUnit(muPixels);
  TpqPageSettings& page = Engine.Page();
  page.SetPaperSize(psCustom);
  page.SetWidth(width);
  page.SetHeight(height);
  page.SetLeftMargin(0), page.SetTopMargin(0), page.SetRightMargin(0), page.SetBottomMargin(0);
  Engine.SetMeasurementUnit(unit);
}

// Every image becomes one page on its own sheet (PageSize, as the window shows it): metafiles
// are played, pictures drawn stretched, centred or at the corner as their entry says.
void TpqGraphicDocument::ExportTo(const std::string&, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) {
  Engine.SetMeasurementUnit(muPixels);
  Engine.SetFileName(OutputFile);
  try {
    for (int i = 0; i < PageCount(); ++i) {
      std::unique_ptr<vcl::TGraphic> g = LoadGraphic(i + 1);
      setEnginePage(Engine, PageSize(i + 1));
      if (i == 0) {
        Engine.BeginDoc();
        if (!Engine.DocumentOpen()) return;  // the setup dialog was cancelled
      } else {
        Engine.NewPage();
      }
      const TGraphicSettings& s = fImages[i];
      if (auto* mf = dynamic_cast<vcl::TMetafile*>(g.get())) {
        // The shown area's corner at the page's: a picture whose frame does not start at its
        // device's origin is not shifted on the page, and one drawn outside its frame is
        // placed so that its drawing is seen.
        const TShownArea shown = shownArea(*mf);
        Engine.PlayMetafile(-shown.Left * 96.0 / 2540, -shown.Top * 96.0 / 2540, *mf);
        continue;
      }
      const double w = std::nearbyint(Engine.Page().Width()), h = std::nearbyint(Engine.Page().Height());
      Engine.ImageSettings().Stretch = s.Stretch;
      Engine.ImageSettings().Center = !s.Stretch && s.Center;
      if (s.Stretch || s.Center)
        Engine.DrawImageRect(TpqRect{0, 0, w, h}, *g);
      else
        Engine.DrawImage(0, 0, *g);
    }
    Engine.EndDoc();
  } catch (...) {
    Engine.DiscardOutput();
    throw;
  }
}

}  // namespace quill
