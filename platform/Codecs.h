// Image codecs behind the graphic classes. Readers take the whole file's bytes, treat them
// as hostile (every length and dimension is checked against the data, sizes are capped) and
// raise EInvalidGraphic naming the problem; they never abort or read past the data.
//
// Pixels are TBitmap's 0xAARRGGBB words. Readers set PixelFormat to what the file holds
// (pf1bit .. pf32bit; pf32bit only when the file carries alpha) and keep a palette when the
// file has one. Writers honour PixelFormat where the format can: pf1bit gives black and
// white output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

namespace vcl {

// The pixel budget of a picture: the largest image, in pixels, a reader decodes. The default
// (kDefaultImagePixelLimit, 64 Mi pixels: 8192 x 8192, 256 MB decoded) keeps a picture of a
// few bytes that claims a huge size from taking gigabytes; a caller that needs larger
// pictures raises it, up to TBitmap::MaxBitmapPixels. Past it a reader raises
// EInvalidGraphic "... pixels is over the picture limit of N pixels". Fuzz targets lower it.
constexpr int64_t kDefaultImagePixelLimit = int64_t(1) << 26;
int64_t ImageReaderPixelLimit();
void SetImageReaderPixelLimit(int64_t pixels);
// Raises EInvalidGraphic(prefix + "the size W x H ...") when w x h is over the budget.
void CheckImagePixels(const std::string& prefix, int64_t width, int64_t height);

enum class TImageFormat { Unknown, BMP, PNG, JPEG, GIF, TIFF, ICO, EMF, WMF };
// Recognises a file by its first bytes.
TImageFormat SniffImageFormat(const uint8_t* data, size_t size);

// BMP (BitmapIO.cpp): 1, 4, 8, 16, 24, 32 bits, RLE4, RLE8, top-down, bit fields, OS/2 headers.
void ReadBMP(const uint8_t* data, size_t size, TBitmap& bmp);
// A device-independent bitmap without file header; icon = the height covers an AND mask too.
void ReadDIB(const uint8_t* data, size_t size, TBitmap& bmp, bool icon);
std::vector<uint8_t> WriteBMP(const TBitmap& bmp);

// PNG (libpng): every colour type and depth; alpha gives pf32bit.
void ReadPNG(const uint8_t* data, size_t size, TBitmap& bmp);

// JPEG (libjpeg-turbo).
struct TJPEGInfo {
  bool progressive = false;
  bool grayscale = false;
};
void ReadJPEG(const uint8_t* data, size_t size, TBitmap& bmp, TJPEGInfo* info = nullptr);
struct TJPEGOptions {
  int quality = 90;  // 1..100
  bool progressive = false;
  bool grayscale = false;
};
std::vector<uint8_t> WriteJPEG(const TBitmap& bmp, const TJPEGOptions& options);

// GIF (giflib): the first frame on the logical screen; a transparent index makes the
// bitmap Transparent with that colour fixed.
void ReadGIF(const uint8_t* data, size_t size, TBitmap& bmp);
// Up to 256 colours (fewer for pf4bit), two for pf1bit; a Transparent bitmap keeps its
// transparent colour as the transparent index.
std::vector<uint8_t> WriteGIF(const TBitmap& bmp);
// Pixels given as palette indices (one byte a pixel, rows top-down) and the palette
// (0x00RRGGBB, at most 256 entries); transparent: the transparent index, or -1.
std::vector<uint8_t> WriteGIF(int width, int height, const std::vector<uint32_t>& palette,
                              const std::vector<uint8_t>& indices, int transparent = -1);

// TIFF (libtiff). A file of more pages than kMaxTiffPages is refused (a crafted chain of
// tiny directories, not a scan); a directory chain that loops, or that is cut before its
// last page, raises EInvalidGraphic, as does a page whose strips are cut short.
constexpr int kMaxTiffPages = 100000;
// Where each page's directory starts, in file order, read without decoding any page.
std::vector<uint64_t> ReadTIFFPageOffsets(const uint8_t* data, size_t size);
// One page, decoded from its directory's offset; page (0-based) names it in messages.
TBitmap ReadTIFFPage(const uint8_t* data, size_t size, uint64_t offset, int page);
// Every page, decoded (within the pixel budget together).
std::vector<TBitmap> ReadTIFF(const uint8_t* data, size_t size);

// ICO/CUR: the largest image of the directory (BMP or PNG payload) as pf32bit with alpha.
void ReadICO(const uint8_t* data, size_t size, TBitmap& bmp);
// One 32-bit image with its AND mask (at most 256 x 256).
std::vector<uint8_t> WriteICO(const TBitmap& bmp);

// Colour reduction for palette formats: exact when the image has at most maxColors
// colours, otherwise quantised (libimagequant when available) with dithering.
// palette entries are 0x00RRGGBB; indices has one byte per pixel, rows top-down.
void ReduceColors(const TBitmap& bmp, int maxColors, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices);
// Black (0) and white (1) by luminance, the one-bit reduction of the writers.
void ReduceToMonochrome(const TBitmap& bmp, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices);

}  // namespace vcl
