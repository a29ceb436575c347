// Image preparation: bitmaps and metafiles of image items, JPEG/GIF/PNG bytes, rotated
// text, and the raster fallback of the shape renderers.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"
#include "engine/pqPNGWriter.h"
#include "platform/Codecs.h"
#include "platform/Hooks.h"
#include "platform/Images.h"
#include "tests/support/Readers.h"
#include "tests/support/TempPaths.h"

using namespace quill;

namespace {

// Opens the protected helpers to the tests and records what reaches RenderBitmap.
class TPrepEngine : public TpqCustomDocumentEngine {
public:
  // One recorded RenderBitmap call: the bitmap and the position given for its top-left.
  struct BitmapCall {
    TBitmap bitmap;
    double x, y;
  };

  // Measuring in pixels makes item coordinates equal bitmap pixels, so the expected numbers
  // compare directly with bitmap sizes.
  explicit TPrepEngine(TpqEngineCapabilities caps = {ecText, ecImage, ecShape}) {
    SetCapabilities(caps);
    SetMeasurementUnit(muPixels);
    Preferences().SetShowSetupDialog(false);
  }
  using TpqCustomDocumentEngine::BitmapToPNG;
  using TpqCustomDocumentEngine::BitmapToStream;
  using TpqCustomDocumentEngine::ImageToBitmap;
  using TpqCustomDocumentEngine::ImageToMetafile;
  using TpqCustomDocumentEngine::RenderArc;
  using TpqCustomDocumentEngine::RenderChord;
  using TpqCustomDocumentEngine::RenderEllipse;
  using TpqCustomDocumentEngine::RenderLine;
  using TpqCustomDocumentEngine::RenderPie;
  using TpqCustomDocumentEngine::RenderPolyBezier;
  using TpqCustomDocumentEngine::RenderPolygon;
  using TpqCustomDocumentEngine::RenderRectangle;
  using TpqCustomDocumentEngine::RenderRoundRect;
  using TpqCustomDocumentEngine::RotatedTextToBitmap;

  // Filled in call order by the RenderBitmap override; a test that needs exactly one shape uses a
  // fresh engine so only that call is here.
  std::vector<BitmapCall> bitmaps;
  // Bitmaps made from the image items as the page is output.
  std::vector<TBitmap> imageBitmaps;
  // The item's box, stored at the same index as its bitmap in imageBitmaps.
  std::vector<TpqRect> imageItemRects;

protected:
  // Records instead of drawing, so the tests see exactly what reaches output.
  void RenderBitmap(const TBitmap& bitmap, double x, double y) override { bitmaps.push_back({bitmap, x, y}); }
  // Converts each image item while the page is output, so a test sees the bitmap that the
  // placement rules and ImageToBitmap give together.
  void RenderImage(TpqImageItem& item) override {
    imageBitmaps.push_back(*ImageToBitmap(item));
    imageItemRects.push_back({item.X, item.Y, item.X + item.Width, item.Y + item.Height});
  }
};

// Yellow differs from all three image colours, so expectImageAt can tell fill from image at every
// pixel.
constexpr TColor kFill = clYellow;  // the item's brush
constexpr TColor kBody = clRed, kTopLeft = clBlue, kBottomRight = clLime;

// 40 x 20, red with a blue top-left and a green bottom-right pixel.
TBitmap markedImage(int w = 40, int h = 20) {
  // The two marked corners show whether the image was flipped, shifted or cut: any of these moves
  // or loses one of them.
  TBitmap g(w, h);
  g.SetPixelFormat(pf24bit);
  g.Fill(kBody);
  g.SetPixel(0, 0, kTopLeft);
  g.SetPixel(w - 1, h - 1, kBottomRight);
  return g;
}

TColor imagePixel(const TBitmap& g, int x, int y) { return g.Pixel(x, y); }

// Every pixel: g's where g was drawn with its top-left at (dx, dy), the fill elsewhere.
void expectImageAt(const TBitmap& bmp, const TBitmap& g, int dx, int dy) {
  // Stops after five wrong pixels, so a misplaced image gives a short report instead of thousands
  // of failures.
  int bad = 0;
  for (int y = 0; y < bmp.Height() && bad < 5; ++y)
    for (int x = 0; x < bmp.Width() && bad < 5; ++x) {
      // gx and gy are this pixel's coordinates in g; with dx = -5 bitmap column 0 shows image
      // column 5, the image being cut on the left.
      int gx = x - dx, gy = y - dy;
      bool inside = gx >= 0 && gy >= 0 && gx < g.Width() && gy < g.Height();
      TColor want = inside ? imagePixel(g, gx, gy) : kFill;
      if (bmp.Pixel(x, y) != want) {
        ++bad;
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << bmp.Pixel(x, y) << ", want " << want
                      << std::dec << " (image at " << dx << ", " << dy << ")";
      }
    }
}

// The item the placement rules make for box (0, 0, boxW, boxH) and a gw x gh image.
std::unique_ptr<TpqImageItem> placedItem(double boxW, double boxH, double w, double h) {
  // The box and the item size are set separately, so a case can give the size the placement rules
  // would leave inside the box.
  auto item = std::make_unique<TpqImageItem>(TpqRect{0, 0, boxW, boxH});
  item->Width = w;
  item->Height = h;
  item->Brush.SetColor(kFill);
  return item;
}

struct Chunk {
  std::string type;
  std::string data;
};

// Splits a PNG file into chunks, checking lengths and CRCs on the way.
std::vector<Chunk> pngChunks(const std::string& png) {
  std::vector<Chunk> out;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](size_t p) {
    return (uint32_t(uint8_t(png[p])) << 24) | (uint32_t(uint8_t(png[p + 1])) << 16) |
           (uint32_t(uint8_t(png[p + 2])) << 8) | uint32_t(uint8_t(png[p + 3]));
  };
  // Chunks start after the 8-byte signature; each has a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte CRC, hence 12 bytes besides the data.
  size_t p = 8;
  while (p + 12 <= png.size()) {
    uint32_t len = be32(p);
    // A length running past the end stops the walk, and the trailing-bytes check below then fails.
    if (p + 12 + len > png.size()) break;
    Chunk c{png.substr(p + 4, 4), png.substr(p + 8, len)};
    // The CRC covers the type and the data but not the length, as the PNG format defines.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + p + 4), 4 + len);
    EXPECT_EQ(be32(p + 8 + len), crc) << c.type;
    out.push_back(std::move(c));
    p += 12 + len;
  }
  EXPECT_EQ(p, png.size()) << "trailing bytes";
  return out;
}

std::string chunkTypes(const std::vector<Chunk>& chunks) {
  std::string s;
  // Joins the types with single spaces, for example "IHDR tRNS IDAT IEND".
  for (const auto& c : chunks) s += (s.empty() ? "" : " ") + c.type;
  return s;
}

std::string asString(const TMemoryStream& m) { return m.AsString(); }

std::filesystem::path tempFile(const std::string& name) { return testsupport::TempPath(name); }

// A fixed seed gives the same image on every run; mask keeps only chosen bits, so 0x0F0F0F leaves
// the low four bits of each channel.
TBitmap noiseBitmap(int w, int h, unsigned seed, uint32_t mask = 0xFFFFFF) {
  TBitmap b(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, static_cast<TColor>(rng() & mask));
  return b;
}

}  // namespace

// ---- PNG writer ----------------------------------------------------------------------------

TEST(PngWriter, OnePixelBitmapGivesTheFiveParts) {
  TBitmap b(1, 1);
  b.SetPixel(0, 0, RGB(10, 20, 30));
  TPrepEngine e;
  auto png = e.BitmapToPNG(b, RGB(0x12, 0x34, 0x56));
  std::string bytes = asString(*png);
  auto chunks = pngChunks(bytes);
  EXPECT_EQ(chunkTypes(chunks), "IHDR tRNS IDAT IEND");
  // The IHDR bytes fix the 1 x 1 size, bit depth and colour type; tRNS holds the key colour 0x12,
  // 0x34, 0x56 as three two-byte samples.
  EXPECT_EQ(chunks[0].data, std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
  EXPECT_EQ(chunks[1].data, std::string("\0\x12\0\x34\0\x56", 6));
  // The IEND chunk's CRC is a constant of the format.
  EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
  // Filter byte 0, then R G B, through zlib at level 9 (header 78 DA).
  EXPECT_EQ(chunks[2].data.substr(0, 2), "\x78\xda");
  // The 16-byte buffer has room beyond the four expected bytes; uncompress sets n to the count
  // actually written.
  uLongf n = 16;
  Bytef raw[16];
  ASSERT_EQ(uncompress(raw, &n, reinterpret_cast<const Bytef*>(chunks[2].data.data()), chunks[2].data.size()), Z_OK);
  // One filter byte 0, then 10, 20 and 30, the red, green and blue of the pixel.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), n), std::string("\0\x0a\x14\x1e", 4));
}

TEST(PngWriter, ImageDataIsCutIntoChunksOfAtMost10240Bytes) {
  struct Case {
    size_t size;
    std::vector<size_t> chunks;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {10239, {10239}},
      {10240, {10240}},
      {10241, {10240, 1}},
      {20480, {10240, 10240}},
      {25000, {10240, 10240, 4520}},
  };
  // Each case writes only the signature and the image data, so every chunk found must be IDAT;
  // 25000 bytes split as 10240 + 10240 + 4520, and 0 bytes gives no chunk.
  for (const auto& c : cases) {
    TpqExtMemStream out;
    out.WriteBuffer("\x89PNG\r\n\x1a\n", 8);
    WritePNGImageData(out, std::string(c.size, 'x'));
    std::vector<size_t> sizes;
    for (const auto& ch : pngChunks(out.AsString())) {
      EXPECT_EQ(ch.type, "IDAT");
      sizes.push_back(ch.data.size());
    }
    EXPECT_EQ(sizes, c.chunks) << c.size << " bytes";
  }
}

// A whole file whose compressed data is an exact multiple of 10240 bytes. Pixels of four
// random bits a channel compress to about 1.7 bytes each, so walking the width moves the
// compressed size a byte or two at a time until it lands on the boundary.
TEST(PngWriter, ExactMultipleOfTheChunkSizeLeavesNoEmptyChunk) {
  // The first seed and width whose compressed scanlines are exactly 10240 bytes is checked and the
  // test returns; if none is found the test is skipped, since the sizes depend on the zlib build.
  for (unsigned seed = 7; seed < 11; ++seed)
    for (int w = 5700; w < 6100; ++w) {
      TBitmap b = noiseBitmap(w, 1, seed, 0x0F0F0F);
      // Only the compressed size is computed here, to pick the width before the whole file is
      // written.
      if (PNGCompress(PNGScanlines(b)).size() != 10240) continue;
      auto chunks = pngChunks(WritePNG(b, clWhite)->AsString());
      EXPECT_EQ(chunkTypes(chunks), "IHDR tRNS IDAT IEND") << w << " pixels wide";
      EXPECT_EQ(chunks[2].data.size(), 10240u);
      return;
    }
  GTEST_SKIP() << "no image width gave exactly 10240 compressed bytes with this zlib";
}

TEST(PngWriter, EmptyBitmapIsRefused) {
  // Zero width is refused even with a height of 5.
  TBitmap b(0, 5);
  EXPECT_THROW(WritePNG(b, clWhite), EInvalidGraphic);
}

// libpng reads our file back to the very pixels, with the tRNS colour transparent, and
// pngcheck accepts it; the big image spans several IDAT chunks.
TEST(PngWriter, LibpngAndPngcheckReadTheFile) {
  // The key colour is put into some pixels of the second and third images; libpng must read
  // exactly those pixels with alpha 0 and all others with 255.
  const TColor key = RGB(200, 100, 50);
  std::vector<TBitmap> images;
  images.push_back(noiseBitmap(3, 2, 1));
  images.push_back(noiseBitmap(300, 200, 2));  // about 180 KB of noise: many IDAT chunks
  images.back().SetPixel(5, 5, key);
  images.push_back(markedImage());
  images.back().SetPixel(1, 1, key);
  for (const TBitmap& b : images) {
    SCOPED_TRACE(std::to_string(b.Width()) + " x " + std::to_string(b.Height()));
    std::string bytes = WritePNG(b, key)->AsString();

    // libpng's simplified API needs the version set before reading; asking for RGBA gives four
    // bytes a pixel, with the tRNS colour turned into alpha.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) << img.message;
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) << img.message;
    ASSERT_EQ(int(img.width), b.Width());
    ASSERT_EQ(int(img.height), b.Height());
    int bad = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        // Pixels are read row by row, four bytes each.
        const uint8_t* p = &px[(size_t(y) * b.Width() + x) * 4];
        uint32_t rgb = ColorToRGB(b.Pixel(x, y));
        bool transparent = b.Pixel(x, y) == key;
        if (p[0] != GetRValue(rgb) || p[1] != GetGValue(rgb) || p[2] != GetBValue(rgb) ||
            p[3] != (transparent ? 0 : 255))
          ++bad;
      }
    EXPECT_EQ(bad, 0);

    REQUIRE_READER("pngcheck");
    auto path = tempFile("check.png");
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), bytes.size());
    m.SaveToFile(path.string());
    // The check passes only if the pngcheck command returns status 0.
    EXPECT_EQ(std::system(("pngcheck -q " + path.string()).c_str()), 0);
    std::filesystem::remove(path);
  }
}

// ---- JPEG and GIF bytes --------------------------------------------------------------------

namespace {
// Width and height from the first start-of-frame marker of a JPEG file.
std::pair<int, int> jpegFrameSize(const std::string& j) {
  // A JPEG file begins with a two-byte marker, so the walk starts at offset 2; each segment is FF,
  // a marker byte and a big-endian length that counts itself but not the two marker bytes, hence p
  // += 2 + len.
  size_t p = 2;
  while (p + 9 < j.size()) {
    // A byte other than FF where a marker should be gives (-1, -1), which matches no expected
    // size.
    if (uint8_t(j[p]) != 0xFF) return {-1, -1};
    uint8_t marker = uint8_t(j[p + 1]);
    int len = (uint8_t(j[p + 2]) << 8) | uint8_t(j[p + 3]);
    // Markers C0 to CF start a frame except C4, C8 and CC; the frame header stores height before
    // width, so the pair is returned as width, height.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return {(uint8_t(j[p + 7]) << 8) | uint8_t(j[p + 8]), (uint8_t(j[p + 5]) << 8) | uint8_t(j[p + 6])};
    p += 2 + len;
  }
  return {-1, -1};
}
}  // namespace

TEST(BitmapToStream, JpegOfOneRowIsEncodedTwoRowsHigh) {
  TPrepEngine e;
  TBitmap row(7, 1);
  row.Fill(clNavy);
  // A 7 x 1 bitmap must come out as a 7 x 2 frame while the caller's bitmap keeps height 1.
  auto s = e.BitmapToStream(row, true, 75);
  EXPECT_EQ(s->Position(), 0);
  std::string j = asString(*s);
  ASSERT_GE(j.size(), 4u);
  EXPECT_EQ(j.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(jpegFrameSize(j), std::make_pair(7, 2));
  EXPECT_EQ(row.Height(), 1) << "the caller's bitmap is left alone";

  TBitmap two(7, 2);
  // A two-row bitmap keeps its own size, so only the one-row case grows.
  EXPECT_EQ(jpegFrameSize(asString(*e.BitmapToStream(two, true, 75))), std::make_pair(7, 2));
}

TEST(BitmapToStream, QualityReachesTheEncoder) {
  TPrepEngine e;
  TBitmap b = noiseBitmap(64, 64, 3);
  auto low = e.BitmapToStream(b, true, 5), high = e.BitmapToStream(b, true, 100);
  // Random noise compresses poorly, so quality shows directly in size: quality 100 must give more
  // than twice the bytes of quality 5.
  EXPECT_LT(low->Size() * 2, high->Size());
}

TEST(BitmapToStream, GifWhenNotJpeg) {
  TPrepEngine e;
  TBitmap b = markedImage();
  auto s = e.BitmapToStream(b, false, 75);
  EXPECT_EQ(s->Position(), 0);
  std::string g = asString(*s);
  // The bytes are read back with ReadGIF; the size and both corner colours must survive exactly.
  EXPECT_EQ(g.substr(0, 4), "GIF8");
  TBitmap back;
  ReadGIF(reinterpret_cast<const uint8_t*>(g.data()), g.size(), back);
  EXPECT_EQ(back.Width(), 40);
  EXPECT_EQ(back.Height(), 20);
  EXPECT_EQ(back.Pixel(0, 0), kTopLeft);
  EXPECT_EQ(back.Pixel(39, 19), kBottomRight);
}

TEST(BitmapToStream, DjpegAndGiftextReadTheBytes) {
  REQUIRE_READER("djpeg");
  REQUIRE_READER("giftext");
  TPrepEngine e;
  // A 33 x 1 image tries an odd width and the one-row JPEG case at once.
  TBitmap b = markedImage(33, 1);
  struct Out {
    bool jpeg;
    std::string cmd;
  } outs[] = {{true, "djpeg -outfile /dev/null "}, {false, "giftext "}};
  for (const auto& o : outs) {
    auto path = tempFile(o.jpeg ? "b.jpg" : "b.gif");
    e.BitmapToStream(b, o.jpeg, 90)->SaveToFile(path.string());
    // For the GIF, grep -q returns nonzero when the error text is absent, so a nonzero status
    // means giftext reported no error; for the JPEG, djpeg's own status must be 0.
    std::string cmd = o.cmd + path.string() + " 2>&1 | grep -q 'GIF-LIB error'";
    if (o.jpeg)
      EXPECT_EQ(std::system((o.cmd + path.string()).c_str()), 0);
    else
      EXPECT_NE(std::system(cmd.c_str()), 0) << "giftext reported an error";
    std::filesystem::remove(path);
  }
}

// ---- ImageToBitmap -------------------------------------------------------------------------

namespace {
// scaling and natural add ecImageScaling and ecImageNaturalSize to the engine; bmpW, bmpH, dx and
// dy are what ImageToBitmap must give for the 40 x 20 image.
struct ImageCase {
  const char* name;
  bool center, stretch, actual;
  bool scaling, natural;
  double boxW, boxH, itemW, itemH;  // the item as the placement rules leave it
  int bmpW, bmpH;
  int dx, dy;      // where g's top-left lands (unstretched cases)
  bool stretched;  // g is stretched over the whole bitmap
};

// g is 40 x 20 throughout.
const ImageCase kImageCases[] = {
    // name                              C  S  A  scl nat  box        item         bitmap  at
    {"plain, item size", 0, 0, 0, 0, 0, 100, 100, 100, 100, 100, 100, 0, 0, false},
    {"plain, natural, box larger", 0, 0, 0, 0, 1, 100, 100, 40, 20, 40, 20, 0, 0, false},
    {"plain, natural, box narrower", 0, 0, 0, 0, 1, 30, 100, 30, 20, 30, 20, 0, 0, false},
    {"plain, natural, box lower", 0, 0, 0, 0, 1, 100, 10, 40, 10, 40, 10, 0, 0, false},
    {"plain, natural, box smaller", 0, 0, 0, 0, 1, 30, 10, 30, 10, 30, 10, 0, 0, false},
    {"center, item size", 1, 0, 0, 0, 0, 100, 100, 100, 100, 100, 100, 30, 40, false},
    {"center, smaller item", 1, 0, 0, 0, 0, 30, 10, 30, 10, 30, 10, -5, -5, false},
    {"center, natural, box larger", 1, 0, 0, 0, 1, 100, 100, 40, 20, 40, 20, 0, 0, false},
    {"center, natural, box narrower", 1, 0, 0, 0, 1, 30, 100, 30, 20, 30, 20, -5, 0, false},
    {"center, natural, box lower", 1, 0, 0, 0, 1, 100, 10, 40, 10, 40, 10, 0, -5, false},
    {"center, natural, box smaller", 1, 0, 0, 0, 1, 30, 10, 30, 10, 30, 10, -5, -5, false},
    {"center, natural, box equal", 1, 0, 0, 0, 1, 40, 20, 40, 20, 40, 20, 0, 0, false},
    {"center, natural, odd offsets", 1, 0, 0, 0, 1, 35, 15, 35, 15, 35, 15, -2, -2, false},
    {"stretch", 0, 1, 0, 0, 0, 80, 40, 80, 40, 80, 40, 0, 0, true},
    {"stretch wins over center", 1, 1, 0, 0, 1, 80, 40, 80, 40, 80, 40, 0, 0, true},
    {"stretch, format scales", 0, 1, 0, 1, 0, 80, 40, 80, 40, 40, 20, 0, 0, false},
    {"actual size, rounded half even", 0, 0, 1, 0, 0, 80.5, 40.5, 80.5, 40.5, 80, 40, 0, 0, true},
    {"actual size, format scales", 0, 1, 1, 1, 1, 80, 40, 80, 40, 80, 40, 0, 0, true},
};
}  // namespace

TEST(ImageToBitmap, SizeAndPlacementByTheSettings) {
  const TBitmap g = markedImage();
  // Worked cases: "center, smaller item" puts the 40 x 20 image in a 30 x 10 item at (30 - 40) / 2
  // = -5 and (10 - 20) / 2 = -5; "odd offsets" gives -2.5, shown as -2; "actual size, rounded half
  // even" turns 80.5 x 40.5 into 80 x 40.
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(c.name);
    // Every engine has text, image and shape; each case adds only the capabilities it names, with
    // a fresh engine so none carry over.
    TpqEngineCapabilities caps{ecText, ecImage, ecShape};
    if (c.scaling) caps.Include(ecImageScaling);
    if (c.natural) caps.Include(ecImageNaturalSize);
    TPrepEngine e(caps);
    e.BeginDoc();
    auto owned = placedItem(c.boxW, c.boxH, c.itemW, c.itemH);
    TpqImageItem& item = *owned;
    item.ImageIndex = e.AddImage(g);
    item.Settings.Center = c.center;
    item.Settings.Stretch = c.stretch;
    item.Settings.ActualSize = c.actual;
    auto bmp = e.ImageToBitmap(item);
    EXPECT_EQ(bmp->Width(), c.bmpW);
    EXPECT_EQ(bmp->Height(), c.bmpH);
    // Every stretched case gives an 80 x 40 bitmap, exactly twice the image each way.
    if (c.stretched) {
      // Twice the size each way: every image pixel becomes a 2 x 2 block.
      EXPECT_EQ(bmp->Pixel(0, 0), kTopLeft);
      EXPECT_EQ(bmp->Pixel(1, 1), kTopLeft);
      EXPECT_EQ(bmp->Pixel(2, 2), kBody);
      EXPECT_EQ(bmp->Pixel(c.bmpW - 1, c.bmpH - 1), kBottomRight);
      EXPECT_EQ(bmp->Pixel(c.bmpW - 2, c.bmpH - 2), kBottomRight);
    } else {
      expectImageAt(*bmp, g, c.dx, c.dy);
    }
    // Without the Transparent setting no case marks its bitmap transparent.
    EXPECT_FALSE(bmp->Transparent());
    e.EndDoc();
  }
}

TEST(ImageToBitmap, TransparentUsesTheBrushColourAndPixelFormatIsTheItems) {
  TPrepEngine e;
  e.BeginDoc();
  auto owned = placedItem(50, 30, 50, 30);
  TpqImageItem& item = *owned;
  item.ImageIndex = e.AddImage(markedImage());
  item.Settings.Transparent = true;
  // The item's pixel format must come through to the bitmap; pixel (45, 25) lies outside the 40 x
  // 20 image, so it shows the brush colour, which is also the transparent colour.
  item.Settings.SetImagePixelFormat(pf8bit);
  auto bmp = e.ImageToBitmap(item);
  EXPECT_TRUE(bmp->Transparent());
  EXPECT_EQ(bmp->TransparentMode(), tmFixed);
  EXPECT_EQ(bmp->TransparentColor(), kFill);
  EXPECT_EQ(bmp->PixelFormat(), pf8bit);
  EXPECT_EQ(bmp->Pixel(45, 25), kFill);
  e.EndDoc();
}

TEST(ImageToBitmap, MissingImageIsAGraphicsError) {
  TPrepEngine e;
  auto owned = placedItem(10, 10, 10, 10);
  TpqImageItem& item = *owned;
  // No image was ever added, so index 3 is missing and both conversions must throw.
  item.ImageIndex = 3;
  EXPECT_THROW(e.ImageToBitmap(item), EInvalidGraphic);
  EXPECT_THROW(e.ImageToMetafile(item), EInvalidGraphic);
}

// Through the drawing operations: a 40 x 20 image in a 100 x 100 box, centred, not
// stretched, as the placement rules and the bitmap rules together make it.
TEST(ImageToBitmap, CentredImageInALargerBoxThroughThePipeline) {
  const TBitmap g = markedImage();
  struct Case {
    bool natural;
    int w, h, dx, dy;
    TpqRect itemRect;
  } cases[] = {
      {true, 40, 20, 0, 0, {30, 40, 70, 60}},
      {false, 100, 100, 30, 40, {0, 0, 100, 100}},
  };
  // With ecImageNaturalSize the item shrinks to 40 x 20 and moves to (100 - 40) / 2 = 30, (100 -
  // 20) / 2 = 40, holding the image at offset 0; without it the item stays 100 x 100 and the
  // bitmap centres the image at (30, 40).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.natural ? "ecImageNaturalSize" : "without ecImageNaturalSize");
    TpqEngineCapabilities caps{ecText, ecImage, ecShape};
    if (c.natural) caps.Include(ecImageNaturalSize);
    TPrepEngine e(caps);
    e.SetOriginMode(omPage);
    // Center and the brush are set on the engine before drawing, so the item made by DrawImageRect
    // carries them.
    e.ImageSettings().Center = true;
    e.Brush().SetColor(kFill);
    e.BeginDoc();
    e.DrawImageRect({0, 0, 100, 100}, g);
    e.EndDoc();
    ASSERT_EQ(e.imageBitmaps.size(), 1u);
    const TBitmap& bmp = e.imageBitmaps[0];
    EXPECT_EQ(bmp.Width(), c.w);
    EXPECT_EQ(bmp.Height(), c.h);
    expectImageAt(bmp, g, c.dx, c.dy);
    // Only the left and top of the recorded box are compared.
    EXPECT_EQ(e.imageItemRects[0].Left, c.itemRect.Left);
    EXPECT_EQ(e.imageItemRects[0].Top, c.itemRect.Top);
  }
}

// ---- ImageToMetafile -----------------------------------------------------------------------

TEST(ImageToMetafile, SizeAndPlacementByTheSettings) {
  const TBitmap g = markedImage();
  struct Case {
    const char* name;
    bool center, stretch, actual, scaling;
    double itemW, itemH;
    int w, h, dx, dy;
    bool stretched;
  } cases[] = {
      {"plain", 0, 0, 0, 0, 100, 60, 100, 60, 0, 0, false},
      {"center", 1, 0, 0, 0, 100, 60, 100, 60, 30, 20, false},
      {"stretch", 0, 1, 0, 0, 80, 40, 80, 40, 0, 0, true},
      {"stretch, format scales", 0, 1, 0, 1, 80, 40, 40, 20, 0, 0, false},
      {"actual size", 0, 0, 1, 1, 80.4, 39.6, 80, 40, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TpqEngineCapabilities caps{ecText, ecImage, ecShape};
    if (c.scaling) caps.Include(ecImageScaling);
    TPrepEngine e(caps);
    e.BeginDoc();
    auto owned = placedItem(c.itemW, c.itemH, c.itemW, c.itemH);
    TpqImageItem& item = *owned;
    item.ImageIndex = e.AddImage(g);
    item.Settings.Center = c.center;
    item.Settings.Stretch = c.stretch;
    item.Settings.ActualSize = c.actual;
    auto mf = e.ImageToMetafile(item);
    EXPECT_TRUE(mf->Enhanced());
    EXPECT_EQ(mf->Width(), c.w);
    EXPECT_EQ(mf->Height(), c.h);
    // Played back at its own size it shows the fill and the image where they belong.
    TBitmap shown(c.w, c.h);
    // Black is neither the fill nor an image colour, so any pixel the metafile leaves unpainted
    // fails the checks.
    shown.Fill(clBlack);
    shown.Canvas().StretchDraw(Rect(0, 0, c.w, c.h), *mf);
    if (c.stretched) {
      EXPECT_EQ(shown.Pixel(0, 0), kTopLeft);
      EXPECT_EQ(shown.Pixel(c.w / 2, c.h / 2), kBody);
      EXPECT_EQ(shown.Pixel(c.w - 1, c.h - 1), kBottomRight);
    } else {
      expectImageAt(shown, g, c.dx, c.dy);
    }
    e.EndDoc();
  }
}

// ---- Rotated text --------------------------------------------------------------------------

namespace {
// Counts the pixels that differ from the bitmap's transparent colour, that is, the ink.
int inkPixels(const TBitmap& b) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.Pixel(x, y) != b.TransparentColor();
  return n;
}
}  // namespace

TEST(RotatedTextToBitmap, BitmapSizeAndMovedPositionByAngle) {
  TPrepEngine e;
  TFont font;
  font.SetName("Arial");
  font.SetSize(20);
  font.SetColor(clBlack);
  const std::string text = "Rotated text";
  TSize ext = e.TextSize(text, font);
  const int w = ext.cx, h = ext.cy;
  // Width must exceed height so the 0 and 90 degree sizes differ.
  ASSERT_GT(w, h);
  // At 45 degrees the turned box is w sin 45 + h cos 45 square, each term rounded on its own, as
  // the case table expects.
  const int s45w = int(std::nearbyint(std::sin(M_PI / 4) * w)), s45h = int(std::nearbyint(std::cos(M_PI / 4) * h));
  struct Case {
    int rotation;
    int bw, bh;
    int sx, sy;  // start point = how far X and Y move back
  } cases[] = {
      {0, w, h, 0, 0},
      {90, h, w, 0, w},
      {180, w, h, w, h},
      {270, h, w, h, 0},
      {-90, h, w, h, 0},  // a negative rotation is the same turn
      {45, s45w + s45h, s45w + s45h, 0, s45w},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    // Each case starts the item at (100, 200); the call must move X and Y back by the start-point
    // amounts.
    TpqTextItem item(100, 200, text, font, TBrush(), c.rotation);
    auto bmp = e.RotatedTextToBitmap(item);
    EXPECT_EQ(bmp->Width(), c.bw);
    EXPECT_EQ(bmp->Height(), c.bh);
    EXPECT_EQ(item.X, 100 - c.sx);
    EXPECT_EQ(item.Y, 200 - c.sy);
    EXPECT_TRUE(bmp->Transparent());
    EXPECT_GT(inkPixels(*bmp), 50) << "the text was drawn";
  }
}

// At 90 degrees the text runs upwards from the bottom-left: the ink of the first letters
// is in the lower part of the bitmap.
TEST(RotatedTextToBitmap, NinetyDegreesRunsUpwards) {
  TPrepEngine e;
  TFont font;
  font.SetSize(20);
  font.SetColor(clBlack);
  // The trailing spaces add width without ink, so all the ink of "MMMM" falls in one half: at 90
  // degrees the lower half, none above.
  TpqTextItem item(0, 0, "MMMM            ", font, TBrush(), 90);
  auto bmp = e.RotatedTextToBitmap(item);
  int lower = 0, upper = 0;
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x)
      if (bmp->Pixel(x, y) == clBlack) (y >= bmp->Height() / 2 ? lower : upper)++;
  EXPECT_GT(lower, 0);
  EXPECT_EQ(upper, 0);
}

// White text without a background keeps its letters, drawn crisp (smoothed against the key
// colour they would carry its fringe); with a background, the background is behind them,
// turned with them, and the letters are smoothed against it.
TEST(RotatedTextToBitmap, WhiteTextStaysVisibleWithItsBackground) {
  TPrepEngine e;
  TFont font;
  font.SetSize(14);
  font.SetColor(clWhite);
  TBrush clear;
  clear.SetStyle(bsClear);
  TpqTextItem bare(0, 0, "White", font, clear, 30);
  auto bmp = e.RotatedTextToBitmap(bare);
  // The key must differ from white, or the white letters would vanish as transparent.
  const uint32_t key = ColorToRGB(bmp->TransparentColor());
  EXPECT_NE(key, ColorToRGB(clWhite));
  EXPECT_GT(inkPixels(*bmp), 20);
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x) {
      const uint32_t p = ColorToRGB(bmp->Pixel(x, y));
      // Each pixel must be the key or pure white, so no blended fringe was drawn against the key.
      ASSERT_TRUE(p == key || p == ColorToRGB(clWhite)) << x << "," << y << ": " << std::hex << p;
    }

  TBrush red;
  red.SetColor(clRed);
  TpqTextItem boxed(0, 0, "White on red", font, red, 30);
  bmp = e.RotatedTextToBitmap(boxed);
  const uint32_t boxKey = ColorToRGB(bmp->TransparentColor());
  // The low byte, the red channel in this layout, must be 255 at the centre, which both red and
  // white give.
  EXPECT_EQ(ColorToRGB(bmp->Pixel(bmp->Width() / 2, bmp->Height() / 2)) & 0xFF, 0xFFu) << "red or white inside";
  int redPixels = 0;
  for (int y = 0; y < bmp->Height(); ++y)
    for (int x = 0; x < bmp->Width(); ++x) {
      const uint32_t p = ColorToRGB(bmp->Pixel(x, y));
      if (p == boxKey) continue;
      redPixels += p == ColorToRGB(clRed);
      // White smoothed into red: green and blue equal, never a tint of the key.
      const int g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
      ASSERT_LE(std::abs(g - b), 2) << x << "," << y << ": " << std::hex << p;
    }
  // More than an eighth of all pixels must be pure red: the turned background.
  EXPECT_GT(redPixels, bmp->Width() * bmp->Height() / 8) << "the background, turned";
}

// ---- Base shape renderers ------------------------------------------------------------------

namespace {
bool hasColor(const TBitmap& b, TColor c) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == c) return true;
  return false;
}
}  // namespace

TEST(ShapeRenderers, EachShapeReachesRenderBitmapAsItsBoundingBox) {
  TPen pen;
  pen.SetColor(clNavy);
  TBrush brush;
  brush.SetColor(clOlive);
  // Worked case: the reversed rectangle rounds to left 20, top 30, right 60, bottom 71 (30.5 goes
  // to 30, half to even), giving 40 x 41; the horizontal line keeps a height of 1, and the arc's
  // box is its ellipse, not its radial points.
  struct Case {
    const char* name;
    std::function<void(TPrepEngine&)> draw;
    int x, y, w, h;
    bool filled;
  } cases[] = {
      {"line", [&](TPrepEngine& e) { e.RenderLine(pen, 50, 10, 10, 40); }, 10, 10, 40, 30, false},
      {"rectangle, corners reversed", [&](TPrepEngine& e) { e.RenderRectangle(pen, &brush, 60.4, 70.6, 20.2, 30.5); },
       20, 30, 40, 41, true},
      {"round rectangle", [&](TPrepEngine& e) { e.RenderRoundRect(pen, &brush, 5, 5, 45, 35, 10, 10); }, 5, 5, 40, 30,
       true},
      {"ellipse, no brush", [&](TPrepEngine& e) { e.RenderEllipse(pen, nullptr, 0, 0, 30, 20); }, 0, 0, 30, 20, false},
      {"polygon",
       [&](TPrepEngine& e) {
         e.RenderPolygon({{10, 50}, {40, 10}, {70, 50}}, 3, true, pen, &brush);
       },
       10, 10, 60, 40, true},
      {"polyline, count limits the points",
       [&](TPrepEngine& e) {
         e.RenderPolygon({{10, 50}, {40, 10}, {70, 50}, {500, 500}}, 3, false, pen, &brush);
       },
       10, 10, 60, 40, false},
      {"arc: radial points outside the box do not count",
       [&](TPrepEngine& e) { e.RenderArc(pen, 10, 10, 50, 50, 100, 0, 0, 100); }, 10, 10, 40, 40, false},
      {"pie", [&](TPrepEngine& e) { e.RenderPie(pen, &brush, 10, 10, 50, 50, 50, 30, 30, 10); }, 10, 10, 40, 40, true},
      {"chord", [&](TPrepEngine& e) { e.RenderChord(pen, &brush, 10, 10, 50, 50, 50, 30, 10, 30); }, 10, 10, 40, 40,
       true},
      {"bezier",
       [&](TPrepEngine& e) {
         e.RenderPolyBezier({{0, 0}, {10, 40}, {30, 40}, {40, 0}}, 4, pen);
       },
       0, 0, 40, 40, false},
      {"horizontal line keeps one row", [&](TPrepEngine& e) { e.RenderLine(pen, 10, 20, 60, 20); }, 10, 20, 50, 1,
       false},
  };
  // Each case uses a fresh engine so exactly one call is recorded; the key must differ from both
  // pen and brush colours or their ink would vanish.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPrepEngine e;
    c.draw(e);
    ASSERT_EQ(e.bitmaps.size(), 1u);
    const auto& call = e.bitmaps[0];
    EXPECT_EQ(call.x, c.x);
    EXPECT_EQ(call.y, c.y);
    EXPECT_EQ(call.bitmap.Width(), c.w);
    EXPECT_EQ(call.bitmap.Height(), c.h);
    EXPECT_TRUE(call.bitmap.Transparent());
    EXPECT_EQ(call.bitmap.TransparentMode(), tmFixed);
    EXPECT_TRUE(hasColor(call.bitmap, clNavy)) << "pen drawn";
    EXPECT_EQ(hasColor(call.bitmap, clOlive), c.filled) << "brush";
    EXPECT_NE(ColorToRGB(call.bitmap.TransparentColor()), ColorToRGB(clNavy));
    EXPECT_NE(ColorToRGB(call.bitmap.TransparentColor()), ColorToRGB(clOlive));
  }
}

TEST(ShapeRenderers, LineKeepsItsDirectionAndWhiteShapesStayVisible) {
  TPrepEngine e;
  TPen pen;
  pen.SetColor(clWhite);
  // Runs from (40, 0) to (0, 30), so the ink must lie in the top-right and bottom-left cells and
  // not be flipped.
  e.RenderLine(pen, 40, 0, 0, 30);  // from top-right to bottom-left
  ASSERT_EQ(e.bitmaps.size(), 1u);
  const TBitmap& b = e.bitmaps[0].bitmap;
  EXPECT_NE(ColorToRGB(b.TransparentColor()), ColorToRGB(clWhite));
  // On a 3 x 3 grid: ink in the top-right and bottom-left cells, none in the other corners.
  int ink[3][3] = {};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == clWhite) ++ink[y * 3 / b.Height()][x * 3 / b.Width()];
  EXPECT_GT(ink[0][2], 5);
  EXPECT_GT(ink[2][0], 5);
  EXPECT_EQ(ink[0][0], 0);
  EXPECT_EQ(ink[2][2], 0);
}

TEST(ShapeRenderers, TooFewPointsDrawNothing) {
  TPrepEngine e;
  TPen pen;
  // A polygon of no points and a bezier whose count is 0, though one point is given, must both
  // reach RenderBitmap with nothing.
  e.RenderPolygon({}, 0, true, pen, nullptr);
  e.RenderPolyBezier({{1, 1}}, 0, pen);
  EXPECT_TRUE(e.bitmaps.empty());
}

// A shape whose picture cannot be made is left out with a warning line, never wrapped, and
// the document goes on (one rule for every engine).
TEST(ShapeRenderers, AbsurdCoordinatesAreLeftOutWithAWarningNotWrapped) {
  std::vector<std::string> warnings;
  // The hook collects warning lines; it is reset before the checks so later tests do not write
  // into this local vector.
  vcl::SetWarningHook([&](const std::string& l) { warnings.push_back(l); });
  TPrepEngine e;
  TPen pen;
  // A width of 1e12, a NaN coordinate and a 100000 x 100000 ellipse: each call must return
  // normally, add a warning and count in PicturesSkipped.
  EXPECT_NO_THROW(e.RenderRectangle(pen, nullptr, 0, 0, 1e12, 10));
  EXPECT_NO_THROW(e.RenderLine(pen, 0, 0, std::nan(""), 10));
  EXPECT_NO_THROW(e.RenderEllipse(pen, nullptr, 0, 0, 100000, 100000));  // 10^10 pixels
  vcl::SetWarningHook(nullptr);
  EXPECT_TRUE(e.bitmaps.empty());
  EXPECT_EQ(e.PicturesSkipped(), 3);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "page 1: a picture was left out: Pixel size or position 1000000000000.0 is out of range");
  EXPECT_EQ(warnings[2], "page 1: a picture was left out: Bitmap size 100000 x 100000 is out of range");
}

// While a page is output, a shape reaching far off it (a damaged coordinate in a replayed
// metafile) gets a picture of its part on the page only, and one wholly off it none.
TEST(ShapeRenderers, ShapesAreCutToThePage) {
  TPrepEngine e;
  TPen pen;
  TBrush brush;
  // Shapes drawn from OnBeginPage are rendered while the page is output, where the cut to the page
  // applies.
  e.OnBeginPage = [&](vcl::TComponent&) {
    e.RenderPolygon({{266, -42950007}, {298, 234}, {270, 230}}, 3, true, pen, &brush);
    e.RenderLine(pen, -5000000, 10, 100, 10);
    e.RenderEllipse(pen, &brush, 5000000, 0, 5000100, 100);
  };
  e.BeginDoc();
  e.EndDoc();
  std::string drawn;
  for (const auto& b : e.bitmaps)
    drawn += std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.bitmap.Width()) + "x" +
             std::to_string(b.bitmap.Height()) + "; ";
  // The ellipse starting at x = 5000000 is wholly off the page and gives nothing; the polygon is
  // cut to top -3, height 237 (down to 234), and the line to left -3, width 103 (out to 100).
  ASSERT_EQ(e.bitmaps.size(), 2u) << drawn;
  EXPECT_EQ(e.bitmaps[0].y, -3);
  EXPECT_EQ(e.bitmaps[0].bitmap.Height(), 237);
  EXPECT_EQ(e.bitmaps[1].x, -3);
  EXPECT_EQ(e.bitmaps[1].bitmap.Width(), 103);
}

// Shapes drawn through the public operations reach RenderBitmap when the page is output.
TEST(ShapeRenderers, DrawingOperationsEndInRenderBitmap) {
  TPrepEngine e;
  e.SetOriginMode(omPage);
  e.BeginDoc();
  // The rectangle from (10, 20) to (110, 70) must reach RenderBitmap as 100 x 50 at (10, 20), and
  // the ellipse as 40 wide at x = 200, in drawing order.
  e.Rectangle(10, 20, 110, 70, true);
  e.Ellipse(200, 200, 240, 230, false);
  e.EndDoc();
  ASSERT_EQ(e.bitmaps.size(), 2u);
  EXPECT_EQ(e.bitmaps[0].x, 10);
  EXPECT_EQ(e.bitmaps[0].y, 20);
  EXPECT_EQ(e.bitmaps[0].bitmap.Width(), 100);
  EXPECT_EQ(e.bitmaps[0].bitmap.Height(), 50);
  EXPECT_EQ(e.bitmaps[1].x, 200);
  EXPECT_EQ(e.bitmaps[1].bitmap.Width(), 40);
}
