// Image XObjects of the PDF engine: the written variants of each image of the engine's
// image list, their reuse rule, their resource names and the bytes of their objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/pqDocItems.h"
#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

// One written variant of an image: the settings it was prepared with and its drawn size.
struct TpqPDFImageVariant {
  bool Center = false, ActualSize = false, Stretch = false, Transparent = false, KeepAspectRatio = false,
       DrawFrame = false;
  TpqOutputImageFormat OutputImageFormat = ifBMP;
  TPixelFormat ImagePixelFormat = pf24bit;
  int JPEGQuality = 100;
  int SourceDPI = 96;
  int ObjectNumber = 0;
  double ItemWidth = 0, ItemHeight = 0;  // pixels: the item's drawn size
  double BoxWidth = 0, BoxHeight = 0;    // pixels: the item's box

  static TpqPDFImageVariant FromItem(const TpqImageItem& item, int objectNumber);
  // Whether an item drawn with these settings can use this variant's pixels.
  bool Matches(const TpqImageItem& item) const;
};

// The resource name (without "/") of variant j of image i. Two decimal numbers run
// together are ambiguous once j has two digits (image 1 variant 12 against image 11
// variant 2), so from variant 10 on the numbers are kept apart by an underscore:
// Img30, Img39, Img3_10. The background image is Img0, which no variant can be.
std::string PDFImageName(int imageIndex, int variant);

// The graphic drawn on a 24-bit bitmap of w x h pixels over white.
std::unique_ptr<TBitmap> PDFImageBitmap(const TGraphic& graphic, int w, int h);
// Width x height x 3 bytes, red, green, blue, rows top to bottom, no padding.
std::string PDFImageRGB(const TBitmap& bitmap);
// The complete image object "n 0 obj ... endobj\r\n" for a bitmap in the output format;
// dictOpen is "<< " for drawn images and "<<\r\n" for the background image (whose
// dictionary also ends its line before ">>"). encrypt runs over the data (may be empty).
struct TpqPDFImageData {
  std::string Data;    // the stream bytes (deflated RGB or JPEG)
  std::string Filter;  // "/Filter/FlateDecode" or "/Filter/DCTDecode"
};
TpqPDFImageData PDFImageData(const TBitmap& bitmap, bool asJPEG, int jpegQuality);
// What makes two image objects the same: the size, the SHA-256 of the pixels and how the data
// is encoded ("flate", "jpeg80"). Equal keys give equal object bytes.
std::string PDFImageKey(const TBitmap& bitmap, const std::string& encoding);

// PDFImageKey that remembers the last picture it hashed: a report places the same logo on
// every page, and comparing its pixels with the last ones costs a fraction of hashing them.
// Pictures of more than kMaxKeptPixels are hashed each time rather than kept.
class TpqPDFImageKeys {
public:
  static constexpr size_t kMaxKeptPixels = size_t(1) << 20;
  std::string KeyFor(const TBitmap& bitmap, const std::string& encoding);

private:
  int fWidth = 0, fHeight = 0;
  std::string fEncoding, fKey;
  std::vector<uint32_t> fPixels;  // rows of the last picture, without padding
};

}  // namespace quill
