#include "images/pqTIFFEng.h"

#include <algorithm>
#include <cstring>

#include "engine/pqFilters.h"
#include "images/pqImgDeflate.h"
#include "platform/SysUtils.h"

namespace quill {

namespace {

constexpr uint16_t kASCII = 2, kSHORT = 3, kLONG = 4, kRATIONAL = 5;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;
// TIFF rows carry no row filter (no predictor: the directory stays as it is), so the level
// alone decides the size. On dense pages level 7 is within 2% of the best level (the report
// page) in less than half its time; mostly blank pages keep the best (ImageDeflatePageLevel):
// there level 7 came out up to 11% larger.
constexpr int kTIFFDeflateLevel = 7;

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// One directory entry: its value's bytes lie in the entry when they fit in 4, otherwise in
// the value block.
struct Entry {
  uint16_t tag, type;
  uint32_t count;
  std::string value;
};

Entry shortOrLong(uint16_t tag, uint32_t v) {
  std::string b;
  if (v <= 0xFFFF) {
    put16(b, v);
    return {tag, kSHORT, 1, b};
  }
  put32(b, v);
  return {tag, kLONG, 1, b};
}
Entry shortValue(uint16_t tag, uint16_t v) {
  std::string b;
  put16(b, v);
  return {tag, kSHORT, 1, b};
}
Entry longValue(uint16_t tag, uint32_t v) {
  std::string b;
  put32(b, v);
  return {tag, kLONG, 1, b};
}
Entry asciiValue(uint16_t tag, const std::string& text) {
  std::string b = text;
  b.push_back('\0');
  return {tag, kASCII, static_cast<uint32_t>(b.size()), b};
}
Entry resolution(uint16_t tag) {
  std::string b;
  put32(b, 96);
  put32(b, 1);
  return {tag, kRATIONAL, 1, b};
}

}  // namespace

// The open file image: where it goes, where it began, and one entry a page.
struct TpqTIFFEngine::Output {
  TStream* stream = nullptr;
  std::unique_ptr<TFileStream> file;
  int64_t base = 0;      // stream position of the header: offsets count from here
  uint64_t written = 0;  // bytes of the file image so far
  std::vector<uint32_t> widths, heights, stripSizes;
  int pages = 0;

  void write(const std::string& bytes) {
    if (written + bytes.size() > kMaxOffset)
      throw EOutOfResources("The TIFF file would pass 4 GB, more than its 32-bit offsets can address");
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    written += bytes.size();
  }
};

TpqTIFFEngine::TpqTIFFEngine(TComponent* owner) : TpqCustomGraphicsEngine(owner) {
  SetFileExtension("tif");
  SetFileDescription("Tagged Image File Format");
}

TpqTIFFEngine::~TpqTIFFEngine() = default;

bool TpqTIFFEngine::chained() { return fMultiPage || Preferences().OutputToUserStream(); }

int TpqTIFFEngine::DirectoryEntryCount() {
  const TpqDocInfo& info = DocInfo();
  return 14 - (fCompression == ctNone) - fGrayscale - info.Author().empty() - info.Subject().empty() -
         info.Creator().empty();
}

std::string TpqTIFFEngine::EncodeStrip(const TBitmap& bitmap) {
  const size_t w = static_cast<size_t>(bitmap.Width()), h = static_cast<size_t>(bitmap.Height());
  const size_t rowBytes = w * (fGrayscale ? 1 : 3);
  std::string row(rowBytes, '\0');
  // Deflate takes the rows as one buffer; PackBits codes them one by one.
  std::string& strip = fRows;
  strip.clear();
  strip.reserve(fCompression == ctPackBits ? rowBytes / 4 : rowBytes * h);
  TpqRLEFilter rle;
  size_t repeated = 0;  // rows equal to the row above
  for (size_t y = 0; y < h; ++y) {
    const uint32_t* src = bitmap.ScanLine(static_cast<int>(y));
    auto* out = reinterpret_cast<uint8_t*>(row.data());
    for (size_t x = 0; x < w; ++x) {
      const uint32_t p = src[x];
      const uint8_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (fGrayscale)
        *out++ = static_cast<uint8_t>((r + g + b) / 3);
      else
        *out++ = r, *out++ = g, *out++ = b;
    }
    if (fCompression == ctPackBits) {
      strip += rle.EncodeString(row);
      continue;
    }
    if (y > 0 && std::memcmp(strip.data() + strip.size() - rowBytes, row.data(), rowBytes) == 0) ++repeated;
    strip += row;
  }
  if (fCompression == ctZip) return ImageDeflate(strip, ImageDeflatePageLevel(repeated, h, kTIFFDeflateLevel));
  return strip;
}

void TpqTIFFEngine::startTIFFFile(bool perPage) {
  auto out = std::make_unique<Output>();
  if (Preferences().OutputToUserStream()) {
    out->stream = UserStream();
    if (!out->stream) throw EStreamError("OutputToUserStream is on but no UserStream is set");
  } else {
    std::string name = FileName();
    if (perPage) name += std::to_string(CurrentPage());
    if (OnNeedFileName) OnNeedFileName(*this, name, CurrentPage());
    out->file = CreateOutputFile(name + "." + FileExtension());
    out->stream = out->file.get();
  }
  out->base = out->stream->Position();
  std::string header = "II";
  put16(header, 42);
  put32(header, 0);  // first directory: patched by writeDirectories
  fOut = std::move(out);
  fOut->write(header);
}

void TpqTIFFEngine::RenderDocBegin() {
  TpqCustomGraphicsEngine::RenderDocBegin();
  fOut.reset();
  if (chained()) startTIFFFile(false);
}

void TpqTIFFEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  TBitmap* page = &RasterizePage();
  if (page->Width() <= 0 || page->Height() <= 0)
    throw EInvalidGraphic("A TIFF page cannot be " + std::to_string(page->Width()) + " x " +
                          std::to_string(page->Height()) + " pixels");
  if (!chained()) startTIFFFile(true);
  Output& o = *fOut;
  const std::string strip = EncodeStrip(*page);
  o.write(strip);
  ++o.pages;
  o.widths.push_back(static_cast<uint32_t>(page->Width()));
  o.heights.push_back(static_cast<uint32_t>(page->Height()));
  o.stripSizes.push_back(static_cast<uint32_t>(strip.size()));
  if (!chained()) {
    writeDirectories();
    closeTIFFFile();
  }
}

void TpqTIFFEngine::RenderDocEnd() {
  if (fOut) {
    if (fOut->pages == 0) {
      // No page reached the file: a TIFF without a directory is no image at all.
      closeTIFFFile();
      if (!Preferences().OutputToUserStream()) DiscardOutput();
    } else {
      writeDirectories();
      closeTIFFFile();
    }
  }
  TpqCustomGraphicsEngine::RenderDocEnd();
}

void TpqTIFFEngine::writeDirectories() {
  Output& o = *fOut;
  const TpqDocInfo& info = DocInfo();
  const uint32_t n = static_cast<uint32_t>(DirectoryEntryCount());
  const uint64_t p = o.written;
  const uint64_t v = p + static_cast<uint64_t>(o.pages) * (12 * n + 6);
  std::string dirs, values;
  uint64_t stripOffset = 8;
  for (int i = 0; i < o.pages; ++i) {
    const size_t k = static_cast<size_t>(i);
    std::vector<Entry> entries;
    entries.push_back(shortOrLong(256, o.widths[k]));
    entries.push_back(shortOrLong(257, o.heights[k]));
    if (fGrayscale) {
      entries.push_back(shortValue(258, 8));
    } else {
      std::string bits;
      put16(bits, 8), put16(bits, 8), put16(bits, 8);
      entries.push_back({258, kSHORT, 3, bits});
    }
    if (fCompression != ctNone) entries.push_back(shortValue(259, fCompression == ctPackBits ? 32773 : 32946));
    entries.push_back(shortValue(262, fGrayscale ? 1 : 2));
    if (!info.Subject().empty()) entries.push_back(asciiValue(270, info.Subject()));
    entries.push_back(longValue(273, static_cast<uint32_t>(stripOffset)));
    if (!fGrayscale) entries.push_back(shortValue(277, 3));
    entries.push_back(shortOrLong(278, o.heights[k] + 1));
    entries.push_back(longValue(279, o.stripSizes[k]));
    entries.push_back(resolution(282));
    entries.push_back(resolution(283));
    if (!info.Creator().empty()) entries.push_back(asciiValue(305, info.Creator()));
    if (!info.Author().empty()) entries.push_back(asciiValue(315, info.Author()));
    stripOffset += o.stripSizes[k];

    put16(dirs, n);
    for (const Entry& e : entries) {
      put16(dirs, e.tag);
      put16(dirs, e.type);
      put32(dirs, e.count);
      if (e.value.size() <= 4) {
        std::string field = e.value;
        field.resize(4, '\0');
        dirs += field;
      } else {
        const uint64_t at = v + values.size();
        if (at > kMaxOffset)
          throw EOutOfResources("The TIFF file would pass 4 GB, more than its 32-bit offsets can address");
        put32(dirs, static_cast<uint32_t>(at));
        values += e.value;
      }
    }
    // The next directory follows at once; 0 after the last.
    put32(dirs, i + 1 < o.pages ? static_cast<uint32_t>(p + dirs.size() + 4) : 0);
  }
  o.write(dirs);
  o.write(values);
  // The header's first-directory offset, then back to the end of the file image.
  std::string first;
  put32(first, static_cast<uint32_t>(p));
  o.stream->SetPosition(o.base + 4);
  o.stream->WriteBuffer(first.data(), 4);
  o.stream->SetPosition(o.base + static_cast<int64_t>(o.written));
}

void TpqTIFFEngine::closeTIFFFile() {
  if (!fOut) return;
  if (fOut->file) fOut->file->Close();
  fOut.reset();
}

}  // namespace quill
