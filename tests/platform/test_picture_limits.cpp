// Pictures that claim more than they hold: the pixel budget, claims beyond what the data can
// fill, files cut short, and TIFF directory chains that loop. Every file is crafted here,
// a few bytes each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Codecs.h"
#include "platform/Graphics.h"

using namespace vcl;

namespace {

using Bytes = std::vector<uint8_t>;

void le16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
}

// An 8-bit RLE BMP of w x h with a two-colour palette and the given stream.
Bytes rle8Bmp(int w, int h, const Bytes& stream) {
  Bytes b{'B', 'M'};
  le32(b, static_cast<uint32_t>(14 + 40 + 8 + stream.size()));
  le32(b, 0);
  le32(b, 14 + 40 + 8);
  for (uint32_t v : {40u, static_cast<uint32_t>(w), static_cast<uint32_t>(h)}) le32(b, v);
  le16(b, 1);
  le16(b, 8);
  for (uint32_t v : {1u, static_cast<uint32_t>(stream.size()), 0u, 0u, 2u, 0u}) le32(b, v);
  for (uint32_t v : {0x000000u, 0xFFFFFFu}) le32(b, v);
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// The same bitmap with its rows stored as they are.
Bytes uncompressed(Bytes bmp) {
  bmp[30] = 0;
  return bmp;
}

// A PNG of w x h, 8-bit RGBA, whose image data is `idat` (header only: no reader gets to
// inflate it before the size is judged).
Bytes pngHeader(uint32_t w, uint32_t h, size_t idat) {
  auto crc = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    be32(b, static_cast<uint32_t>(data.size()));
    const size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(b, crc(&b[at], 4 + data.size()));
  };
  Bytes ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", Bytes(idat, 0));
  chunk("IEND", {});
  return b;
}

// A GIF whose screen and frame are w x h, padded with image data to `size` bytes.
Bytes gifHeader(int w, int h, size_t size) {
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  le16(b, w);
  le16(b, h);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
  le16(b, 0);
  le16(b, 0);
  le16(b, w);
  le16(b, h);
  b.insert(b.end(), {0, 2});
  while (b.size() + 256 < size) {
    b.push_back(255);
    b.insert(b.end(), 255, 0);
  }
  b.insert(b.end(), {0, ';'});
  return b;
}

// A baseline JPEG header of w x h (one component, one-bit Huffman codes) padded to size.
Bytes jpegHeader(int w, int h, size_t size) {
  Bytes b{0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  b.insert(b.end(), 64, 1);
  b.insert(b.end(), {0xFF, 0xC0, 0, 11, 8, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 1, 1, 0x11, 0});
  for (uint8_t table : {0x00, 0x10}) {
    b.insert(b.end(), {0xFF, 0xC4, 0, 20, table, 1});
    b.insert(b.end(), 15, 0);
    b.push_back(0);
  }
  b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
  b.resize(size, 0);
  return b;
}

// A little-endian TIFF of `pages` bilevel pages of w x h sharing one strip (compression 1,
// or 4 for G4). loopTo >= 0 makes the last directory point back at that page.
Bytes tiff(int pages, uint32_t w, uint32_t h, uint16_t compression = 1, int loopTo = -1) {
  const uint32_t strip = ((w + 7) / 8) * h > 4096 ? 4096 : ((w + 7) / 8) * h;
  Bytes b{'I', 'I', 42, 0};
  le32(b, 8 + strip);
  b.insert(b.end(), strip, 0);
  const uint32_t ifdSize = 2 + 8 * 12 + 4, first = 8 + strip;
  for (int i = 0; i < pages; ++i) {
    le16(b, 8);
    const uint32_t entries[8][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 1}, {259, 3, compression},
                                    {262, 3, 0}, {273, 4, 8}, {278, 4, h}, {279, 4, strip}};
    for (const auto& e : entries) {
      le16(b, e[0]);
      le16(b, e[1]);
      le32(b, 1);
      le32(b, e[2]);
    }
    const bool last = i == pages - 1;
    le32(b, !last ? first + (i + 1) * ifdSize : loopTo >= 0 ? first + loopTo * ifdSize : 0);
  }
  return b;
}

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
      {"RLE8 BMP, 64 bytes", rle8Bmp(16384, 16384, {0, 1}), budget.c_str()},
      {"PNG", pngHeader(16384, 16384, 1 << 20), budget.c_str()},
      {"GIF, 200 KB", gifHeader(16384, 16384, 200000), budget.c_str()},
      {"G4 TIFF", tiff(1, 16384, 16384, 4), budget.c_str()},
      {"JPEG", jpegHeader(16384, 16384, 1 << 20), budget.c_str()},
      {"JPEG, 338 bytes", jpegHeader(8000, 8000, 338), "is larger than its data allows"},
      {"uncompressed BMP of two bytes", uncompressed(rle8Bmp(8000, 8000, {0, 0})), "the pixel data is truncated"},
  };
  ASSERT_EQ(ImageReaderPixelLimit(), kDefaultImagePixelLimit);
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(refusal(c.data).find(c.message), std::string::npos) << refusal(c.data);
  }
}

// The budget is a setting: raised, a picture just over the default decodes.
TEST(PictureLimits, TheBudgetCanBeRaised) {
  const Bytes justOver = rle8Bmp(8200, 8200, {0, 1});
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
  const Bytes good = rle8Bmp(4, 2, whole);
  ASSERT_NO_THROW(ReadBMP(good.data(), good.size(), bmp));
  EXPECT_EQ(bmp.Pixel(0, 0), clWhite);
  for (size_t keep : {2u, 4u}) {
    SCOPED_TRACE(keep);
    EXPECT_NE(refusal(rle8Bmp(4, 2, Bytes(whole.begin(), whole.begin() + keep))).find("RLE data is truncated"),
              std::string::npos);
  }
  // Three pages; cut inside the strip, the directories or the last one.
  const Bytes pages = tiff(3, 64, 64);
  ASSERT_EQ(ReadTIFF(pages.data(), pages.size()).size(), 3u);
  for (int percent : {30, 60, 90}) {
    SCOPED_TRACE(percent);
    const Bytes cut(pages.begin(), pages.begin() + pages.size() * percent / 100);
    EXPECT_NE(refusal(cut), "(accepted)");
  }
}

TEST(PictureLimits, TiffDirectoryChainsThatLoopOrRunOnAreRefused) {
  EXPECT_NE(refusal(tiff(5, 8, 8, 1, 2)).find("looping"), std::string::npos) << refusal(tiff(5, 8, 8, 1, 2));
  const Bytes many = tiff(kMaxTiffPages + 1, 8, 8);
  EXPECT_NE(refusal(many).find("the page limit"), std::string::npos);
  // Each page is found without decoding any, and decoded alone from its offset.
  const Bytes ten = tiff(10, 8, 8);
  const std::vector<uint64_t> offsets = ReadTIFFPageOffsets(ten.data(), ten.size());
  ASSERT_EQ(offsets.size(), 10u);
  EXPECT_EQ(ReadTIFFPage(ten.data(), ten.size(), offsets[7], 7).Width(), 8);
}
