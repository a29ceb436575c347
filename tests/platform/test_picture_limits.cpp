// Pictures that claim more than they hold: the pixel budget, claims beyond what the data can
// fill, files cut short, and TIFF directory chains that loop. Every file is crafted here,
// a few bytes each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Codecs.h"
#include "platform/Graphics.h"
#include "support/CraftedPictures.h"

using namespace vcl;

namespace {

using namespace testsupport;

// Reads a picture of any kind as the readers' callers do.
void read(const Bytes& b) {
  TBitmap bmp;
  switch (SniffImageFormat(b.data(), b.size())) {
    case TImageFormat::BMP: ReadBMP(b.data(), b.size(), bmp); break;
    case TImageFormat::PNG: ReadPNG(b.data(), b.size(), bmp); break;
    case TImageFormat::GIF: ReadGIF(b.data(), b.size(), bmp); break;
    case TImageFormat::JPEG: ReadJPEG(b.data(), b.size(), bmp); break;
    case TImageFormat::TIFF: ReadTIFF(b.data(), b.size()); break;
    default: FAIL() << "not recognised";
  }
}

std::string refusal(const Bytes& b) {
  try {
    read(b);
  } catch (const EInvalidGraphic& e) {
    return e.Message();
  }
  return "(accepted)";
}

struct Claim {
  const char* name;
  Bytes data;
  const char* message;  // part of the one line that refuses it
};

}  // namespace

// Tiny files claiming 16384 x 16384 (a gigabyte decoded) are refused before anything of
// that size is allocated: over the budget, or over what their bytes can fill.
TEST(PictureLimits, HugeClaimsAreRefusedNamingTheLimit) {
  const std::string budget = "over the picture limit of " + std::to_string(kDefaultImagePixelLimit) + " pixels";
  const Claim claims[] = {
      {"RLE8 BMP, 64 bytes", Rle8Bmp(16384, 16384, {0, 1}), budget.c_str()},
      {"PNG", PngHeader(16384, 16384, 1 << 20), budget.c_str()},
      {"GIF, 200 KB", GifHeader(16384, 16384, 200000), budget.c_str()},
      {"G4 TIFF", Tiff(1, 16384, 16384, 4), budget.c_str()},
      {"JPEG", JpegHeader(16384, 16384, 1 << 20), budget.c_str()},
      {"JPEG, 338 bytes", JpegHeader(8000, 8000, 338), "is larger than its data allows"},
      {"uncompressed BMP of two bytes", StoredRows(Rle8Bmp(8000, 8000, {0, 0})), "the pixel data is truncated"},
  };
  ASSERT_EQ(ImageReaderPixelLimit(), kDefaultImagePixelLimit);
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(refusal(c.data).find(c.message), std::string::npos) << refusal(c.data);
  }
}

// The budget is a setting: raised, a picture just over the default decodes.
TEST(PictureLimits, TheBudgetCanBeRaised) {
  const Bytes justOver = Rle8Bmp(8200, 8200, {0, 1});
  EXPECT_NE(refusal(justOver).find("picture limit"), std::string::npos);
  SetImageReaderPixelLimit(kDefaultImagePixelLimit * 2);
  TBitmap bmp;
  EXPECT_NO_THROW(ReadBMP(justOver.data(), justOver.size(), bmp));
  EXPECT_EQ(bmp.Width(), 8200);
  SetImageReaderPixelLimit(kDefaultImagePixelLimit);
  EXPECT_NE(refusal(justOver).find("picture limit"), std::string::npos);
}

// Damage that loses pixels is an error, never a picture with a blank part.
TEST(PictureLimits, CutFilesAreRefused) {
  // Two rows of four pixels: a run, an end of line, a run, the end of the bitmap.
  const Bytes whole{4, 1, 0, 0, 4, 1, 0, 1};
  TBitmap bmp;
  const Bytes good = Rle8Bmp(4, 2, whole);
  ASSERT_NO_THROW(ReadBMP(good.data(), good.size(), bmp));
  EXPECT_EQ(bmp.Pixel(0, 0), clWhite);
  for (size_t keep : {2u, 4u}) {
    SCOPED_TRACE(keep);
    EXPECT_NE(refusal(Rle8Bmp(4, 2, Bytes(whole.begin(), whole.begin() + keep))).find("RLE data is truncated"),
              std::string::npos);
  }
  // Three pages; cut inside the strip, the directories or the last one.
  const Bytes pages = Tiff(3, 64, 64);
  ASSERT_EQ(ReadTIFF(pages.data(), pages.size()).size(), 3u);
  for (int percent : {30, 60, 90}) {
    SCOPED_TRACE(percent);
    const Bytes cut(pages.begin(), pages.begin() + pages.size() * percent / 100);
    EXPECT_NE(refusal(cut), "(accepted)");
  }
}

TEST(PictureLimits, TiffDirectoryChainsThatLoopOrRunOnAreRefused) {
  EXPECT_NE(refusal(Tiff(5, 8, 8, 1, 2)).find("looping"), std::string::npos) << refusal(Tiff(5, 8, 8, 1, 2));
  const Bytes many = Tiff(kMaxTiffPages + 1, 8, 8);
  EXPECT_NE(refusal(many).find("the page limit"), std::string::npos);
  // Each page is found without decoding any, and decoded alone from its offset.
  const Bytes ten = Tiff(10, 8, 8);
  const std::vector<uint64_t> offsets = ReadTIFFPageOffsets(ten.data(), ten.size());
  ASSERT_EQ(offsets.size(), 10u);
  EXPECT_EQ(ReadTIFFPage(ten.data(), ten.size(), offsets[7], 7).Width(), 8);
}
