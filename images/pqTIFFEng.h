// TpqTIFFEngine: the pages as baseline TIFF images, with our own encoder. Either one
// multi-page file for the whole document (MultiPage, the default) or one file a page.
//
// Layout (little-endian, no padding): the header "II", 42 and the offset of the first
// directory; the strip of every page, in page order, from offset 8; one directory a page,
// each right after the previous one; then the block of values too long for a directory
// entry. Each page is one strip of 8-bit grey or 24-bit RGB rows, raw, PackBits (each row
// on its own, ending with the end byte 128) or one zlib stream.
//
// Choices of our own, where a plain reading would write files readers reject:
// - Widths, heights and RowsPerStrip that do not fit 16 bits are written as LONG values
//   (readers accept either type), so pages of 65535 pixels and more stay readable.
// - With OutputToUserStream the pages always go into the stream as one multi-page file, also
//   when MultiPage is off: pages appended as separate files would leave every page but the
//   first unreachable. Offsets count from the stream's position when the document began,
//   so the file image may follow other data in the stream.
// - A file that would pass 4 GB, which 32-bit offsets cannot address, is refused with
//   EOutOfResources; a multi-page file that ends with no page (every page filtered out) is
//   removed rather than left without a directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "images/pqCstGfxEng.h"

namespace quill {

enum TpqTIFFCompressionType : uint8_t { ctNone, ctPackBits, ctZip };

class TpqTIFFEngine : public TpqCustomGraphicsEngine {
public:
  explicit TpqTIFFEngine(TComponent* owner = nullptr);
  ~TpqTIFFEngine() override;
  std::string ClassName() const override { return "TpqTIFFEngine"; }

  bool Grayscale() const { return fGrayscale; }
  void SetGrayscale(bool v) { fGrayscale = v; }
  TpqTIFFCompressionType CompressionType() const { return fCompression; }
  void SetCompressionType(TpqTIFFCompressionType v) { fCompression = v; }
  bool MultiPage() const { return fMultiPage; }
  void SetMultiPage(bool v) { fMultiPage = v; }

  // The number of directory entries a page gets with the current settings.
  int DirectoryEntryCount();
  // The strip of a bitmap with the current settings (rows, then PackBits or zlib).
  std::string EncodeStrip(const TBitmap& bitmap);

protected:
  void RenderDocBegin() override;
  void RenderPageEnd() override;
  void RenderDocEnd() override;

private:
  struct Output;
  // Whether the whole document goes into one file image.
  bool chained();
  void startTIFFFile(bool perPage);
  void writeDirectories();
  void closeTIFFFile();

  bool fGrayscale = false;
  TpqTIFFCompressionType fCompression = ctZip;
  bool fMultiPage = true;
  std::unique_ptr<Output> fOut;
  std::string fRows;  // the rows of the last strip, kept for the next one's memory
};

}  // namespace quill
