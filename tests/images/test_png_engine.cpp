// The PNG engine: chunk order and contents for every colour type and transparency setting,
// the IDAT slicing, the row filters, pHYs, the text chunks, scaling, stream output, pages of
// several sizes; pngcheck reads every file and ImageMagick (libpng) decodes pixels equal to
// our own rendering of the page.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "PictureTestSupport.h"
#include "engine/pqFilters.h"
#include "images/pqPNGEng.h"

using namespace picturetest;

namespace {

// One PNG chunk as chunksOf reads it: the four-character type, the data without its length and
// CRC, and whether the stored CRC matched.
struct Chunk {
  std::string type, data;
  bool crcOk = false;
};

// Reads a big-endian unsigned 32-bit value at the given offset; the caller must make sure four
// bytes are there. For example, the bytes 00 00 0E C4 read as 3780.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// The chunks of one PNG file starting at `at`; `at` ends after IEND.
std::vector<Chunk> chunksOf(const std::string& png, size_t& at) {
  std::vector<Chunk> out;
  // EXPECT rather than ASSERT, so the chunks are still parsed after a bad signature.
  EXPECT_EQ(png.substr(at, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  at += 8;
  // Each chunk carries 12 bytes of framing (length, type, CRC) around its data. Parsing stops at
  // IEND or when fewer than 12 bytes remain, so a second file in the same string is left for the
  // next call.
  while (at + 12 <= png.size()) {
    const uint32_t len = be32(png, at);
    Chunk c{png.substr(at + 4, 4), png.substr(at + 8, len)};
    // The CRC covers the type and the data, len + 4 bytes from the type, but not the length field.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4));
    c.crcOk = crc == be32(png, at + 8 + len);
    at += 12 + len;
    out.push_back(c);
    if (c.type == "IEND") break;
  }
  return out;
}
// A convenience overload for a string that holds one file starting at offset 0.
std::vector<Chunk> chunksOf(const std::string& png) {
  size_t at = 0;
  return chunksOf(png, at);
}

// Joins the chunk types with spaces and folds each run of IDAT into one word, so "IHDR IDAT IDAT
// IEND" reads "IHDR IDAT IEND" and the expected strings do not depend on how the data was sliced.
std::string types(const std::vector<Chunk>& cs) {
  std::string s;
  for (const Chunk& c : cs)
    if (s.empty() || c.type != "IDAT" || s.substr(s.size() - 4) != "IDAT") s += (s.empty() ? "" : " ") + c.type;
  return s;
}

// Concatenates the data of every IDAT chunk in order and inflates it, giving the filtered
// scanlines, each led by its filter byte.
std::string imageData(const std::vector<Chunk>& cs) {
  std::string z;
  for (const Chunk& c : cs)
    if (c.type == "IDAT") z += c.data;
  return TpqFlateFilter().DecodeString(z);
}

// The image data's rows without their filters (None and Up, the two the writer uses; any
// other filter byte fails the test) and the filter bytes, row by row.
std::string unfilter(const std::string& raw, size_t rowBytes, std::string* filters = nullptr) {
  // The row above the first row is all zeros, so Up on the first row gives the same bytes as None,
  // as PNG defines.
  std::string out, prev(rowBytes, '\0');
  // Each row is one filter byte plus rowBytes; a trailing partial row is ignored.
  for (size_t at = 0; at + 1 + rowBytes <= raw.size(); at += 1 + rowBytes) {
    const char filter = raw[at];
    if (filters) filters->push_back(filter);
    std::string row = raw.substr(at + 1, rowBytes);
    EXPECT_TRUE(filter == 0 || filter == 2) << "filter " << int(filter);
    if (filter == 2)
      for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<char>(uint8_t(row[i]) + uint8_t(prev[i]));
    out += row;
    prev = row;
  }
  return out;
}

// Returns the first chunk of the given type, or nullptr if there is none.
const Chunk* find(const std::vector<Chunk>& cs, const std::string& type) {
  for (const Chunk& c : cs)
    if (c.type == type) return &c;
  return nullptr;
}

// render reads back out1.png, the name the tests expect for the first page written into the
// fixture's directory.
class PNGEngineTest : public ::testing::Test {
protected:
  void SetUp() override { dir = TempDirFor("qs_png_"); }
  void TearDown() override { fs::remove_all(dir); }
  // One page of w x h drawn with the scene; returns the file's bytes.
  std::string render(TpqPNGEngine& e, double w = 300, double h = 200) {
    SetUpEngine(e, dir, w, h, &pictures);
    e.BeginDoc();
    DrawScene(e);
    e.EndDoc();
    return testsupport::ReadAll((dir / "out1.png").string());
  }
  fs::path dir;
  std::vector<TMetafile> pictures;
};

TEST(PNGChunks, ImageDataIsCutIntoSlicesOf10240WithTheRestLast) {
  struct Case {
    size_t size;
    std::vector<size_t> chunks;
  } cases[] = {
      {100, {100}}, {10239, {10239}}, {10240, {10240, 0}}, {20480, {10240, 10240, 0}}, {20481, {10240, 10240, 1}},
      {0, {0}}};
  for (const Case& c : cases) {
    std::string out;
    AppendPNGImageChunks(out, std::string(c.size, 'z'));
    std::vector<size_t> got;
    // Only the framing is walked here, and every chunk found must be IDAT.
    for (size_t at = 0; at + 12 <= out.size();) {
      const uint32_t len = be32(out, at);
      EXPECT_EQ(out.substr(at + 4, 4), "IDAT");
      got.push_back(len);
      at += 12 + len;
    }
    EXPECT_EQ(got, c.chunks) << c.size << " bytes";
  }
}

// Compressed data of exactly 20480 bytes ends in an empty IDAT chunk; readers take it.
TEST(PNGChunks, AnEmptyLastImageChunkIsReadable) {
  SKIP_WITHOUT("pngcheck");
  SKIP_WITHOUT("convert");
  // 3 rows of 2274 RGB pixels are 20469 bytes: one stored deflate block makes a zlib
  // stream of 2 + 5 + 20469 + 4 = 20480 bytes.
  const uint32_t w = 2274, h = 3;
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    // Filter byte None leads each row: 3 × (1 + 3 × 2274) = 3 × 6823 = 20469 bytes.
    raw.push_back('\0');
    for (uint32_t x = 0; x < w; ++x)
      raw += {static_cast<char>(x), static_cast<char>(y * 80), static_cast<char>(x >> 4)};
  }
  ASSERT_EQ(raw.size(), 20469u);
  // A zlib header, then one final stored deflate block: header byte 1, then LEN and its ones'
  // complement NLEN, both little-endian.
  std::string z = {'\x78',
                   '\x01',
                   '\x01',
                   static_cast<char>(raw.size() & 0xFF),
                   static_cast<char>(raw.size() >> 8),
                   static_cast<char>(~raw.size() & 0xFF),
                   static_cast<char>((~raw.size() >> 8) & 0xFF)};
  z += raw;
  // The Adler-32 of the uncompressed bytes follows the data, big-endian, as the zlib format
  // requires.
  const uint32_t adler = static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
  z += {static_cast<char>(adler >> 24), static_cast<char>(adler >> 16), static_cast<char>(adler >> 8),
        static_cast<char>(adler)};
  ASSERT_EQ(z.size(), 20480u);

  std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
  // IHDR holds width and height big-endian, then bit depth 8, colour type 2 (RGB), and zero
  // compression, filter and interlace methods.
  for (uint32_t v : {w, h})
    ihdr += {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  ihdr += {8, 2, 0, 0, 0};
  AppendPNGChunk(png, "IHDR", ihdr);
  AppendPNGImageChunks(png, z);
  AppendPNGChunk(png, "IEND", "");
  const auto cs = chunksOf(png);
  ASSERT_EQ(types(cs), "IHDR IDAT IEND");
  // Five chunks are expected: IHDR, IDAT slices of 10240, 10240 and 0 bytes, and IEND; the empty
  // slice is cs[3].
  EXPECT_EQ(cs.size(), 5u) << "three IDAT chunks";
  EXPECT_EQ(cs[3].data.size(), 0u);

  // This plain TEST has no fixture directory, so the file goes into the system temp directory with
  // the process id in its name and is removed at the end.
  const fs::path file = fs::temp_directory_path() / ("qs_png_empty_idat_" + std::to_string(::getpid()) + ".png");
  { std::ofstream(file, std::ios::binary) << png; }
  auto check = testsupport::Shell("pngcheck -q '" + file.string() + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  std::string want;
  // The expected pixels drop each row's filter byte; row y starts at y × (1 + 3w).
  for (uint32_t y = 0; y < h; ++y) want += raw.substr(y * (1 + 3 * w) + 1, 3 * w);
  EXPECT_EQ(DecodeWithImageMagick(file.string()), want);
  fs::remove(file);
}

TEST(PNGChunks, ImageAlphaIsHeldAsAByte) {
  struct Case {
    int set, stored, readBack;
  } cases[] = {{0, 0, 0}, {50, 127, 49}, {100, 255, 100}, {1, 2, 0}};
  for (const Case& c : cases) {
    TpqPNGTransparency t;
    t.SetImageAlpha(static_cast<TpqPercentage>(c.set));
    EXPECT_EQ(t.AlphaByte(), c.stored) << c.set;
    EXPECT_EQ(t.ImageAlpha(), c.readBack) << c.set;
  }
}

TEST_F(PNGEngineTest, ColourTypesAndTransparencyDecideTheChunksAndPixelBytes) {
  struct Case {
    const char* name;
    TpqPNGColorType type;
    bool enabled;
    TColor transColor;
    int alphaPercent;
    uint8_t ihdrType;
    std::string trns;  // empty: no tRNS chunk
    int bytesPerPixel;
    int alpha;  // -1: no alpha byte
  } cases[] = {
      {"RGB default", ctRGB, false, clWhite, 0, 2, "", 3, -1},
      {"RGB transparent white", ctRGB, true, clWhite, 0, 2, std::string("\0\xff\0\xff\0\xff", 6), 3, -1},
      {"RGB transparent $123456", ctRGB, true, 0x123456, 0, 2, std::string("\0\x56\0\x34\0\x12", 6), 3, -1},
      {"grey transparent red", ctGrayscale, true, clRed, 0, 0, std::string("\0\x55", 2), 1, -1},
      {"grey without transparency", ctGrayscale, false, clRed, 0, 0, "", 1, -1},
      {"RGBA alpha 0", ctRGBA, true, clWhite, 0, 6, "", 4, 0},
      {"RGBA alpha 100", ctRGBA, true, clWhite, 100, 6, "", 4, 255},
      {"RGBA without transparency", ctRGBA, false, clWhite, 0, 6, "", 4, 255},
      {"grey alpha 50", ctGrayAlpha, true, clWhite, 50, 4, "", 2, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TpqPNGEngine e;
    e.SetColorType(c.type);
    e.Transparency().Enabled = c.enabled;
    e.Transparency().TransColor = c.transColor;
    e.Transparency().SetImageAlpha(static_cast<TpqPercentage>(c.alphaPercent));
    // The small 30 by 20 page keeps the image data short.
    const auto cs = chunksOf(render(e, 30, 20));
    for (const Chunk& ch : cs) EXPECT_TRUE(ch.crcOk) << ch.type;
    EXPECT_EQ(types(cs),
              std::string("IHDR") + (c.trns.empty() ? "" : " tRNS") + " IDAT zTXt zTXt zTXt zTXt zTXt zTXt IEND");
    ASSERT_EQ(cs[0].data.size(), 13u);
    EXPECT_EQ(be32(cs[0].data, 0), 30u);
    EXPECT_EQ(be32(cs[0].data, 4), 20u);
    // After width and height come bit depth 8, the colour type, and three zero bytes.
    EXPECT_EQ(cs[0].data.substr(8), std::string({8, static_cast<char>(c.ihdrType), 0, 0, 0}));
    if (!c.trns.empty()) {
      EXPECT_EQ(find(cs, "tRNS")->data, c.trns);
    }
    const std::string filtered = imageData(cs);
    // Twenty rows, each a filter byte plus 30 pixels of bytesPerPixel; for RGBA that is 20 × (1 +
    // 120) = 2420 bytes.
    ASSERT_EQ(filtered.size(), 20u * (1 + 30u * c.bytesPerPixel));
    const std::string raw = unfilter(filtered, 30u * c.bytesPerPixel);
    // Every page pixel is white here except where the scene drew; the first pixel is white.
    EXPECT_EQ(uint8_t(raw[0]), 255);
    if (c.alpha >= 0) {
      // The alpha is the last byte of each pixel and must be the same across the whole first row;
      // with transparency disabled, RGBA stays opaque at 255.
      for (int x = 0; x < 30; ++x) EXPECT_EQ(uint8_t(raw[x * c.bytesPerPixel + c.bytesPerPixel - 1]), c.alpha);
    }
  }
}

TEST_F(PNGEngineTest, PhysicalPixelSizeFollowsTheHeader) {
  TpqPNGEngine e;
  e.PixelDimensions().Enabled = true;
  // 3780 pixels per metre is about 96 per inch, since 3780 / 39.37 ≈ 96.
  e.PixelDimensions().XPixelsPerUnit = 3780;
  e.PixelDimensions().YPixelsPerUnit = 3780;
  e.PixelDimensions().UnitSpecifier = usMeter;
  const auto cs = chunksOf(render(e, 10, 10));
  ASSERT_GE(cs.size(), 2u);
  EXPECT_EQ(cs[1].type, "pHYs");
  // The pHYs bytes are 3780 (0x0EC4) big-endian for X and for Y, then unit byte 1, which stands
  // for the metre.
  EXPECT_EQ(cs[1].data, std::string("\x00\x00\x0e\xc4\x00\x00\x0e\xc4\x01", 9));
}

TEST_F(PNGEngineTest, TextChunksCarryTheDocumentInformation) {
  TpqPNGEngine e;
  e.DocInfo().SetTitle("Quarterly report");
  e.DocInfo().SetAuthor("A. Writer");
  e.DocInfo().SetCreator("Ledger 7");
  e.DocInfo().SetSubject("");  // empty texts are written too
  e.DocInfo().SetKeywords("sales, north");
  std::vector<std::pair<std::string, std::string>> got;
  for (const Chunk& c : chunksOf(render(e, 10, 10))) {
    if (c.type != "zTXt") continue;
    const size_t nul = c.data.find('\0');
    ASSERT_NE(nul, std::string::npos);
    // zTXt holds the keyword, a NUL, compression method 0, then the deflated text.
    EXPECT_EQ(c.data[nul + 1], 0) << "compression method";
    got.emplace_back(c.data.substr(0, nul), TpqFlateFilter().DecodeString(c.data.substr(nul + 2)));
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Title", "Quarterly report"},     {"Author", "A. Writer"}, {"Software", "Ledger 7"},
      {"Copyright", PNGCopyrightNotice}, {"Description", ""},     {"Comment", "sales, north"}};
  EXPECT_EQ(got, want);
}

TEST_F(PNGEngineTest, ScaleMultipliesThePixelSize) {
  TpqPNGEngine e;
  e.SetScaleX(2);
  e.SetScaleY(0.5);
  // 794 × 2 = 1588 pixels wide and 40 × 0.5 = 20 pixels high.
  const auto cs = chunksOf(render(e, 794, 40));
  EXPECT_EQ(be32(cs[0].data, 0), 1588u);
  EXPECT_EQ(be32(cs[0].data, 4), 20u);
  // The default RGB colour type gives 20 rows of 1 + 1588 × 3 bytes.
  EXPECT_EQ(imageData(cs).size(), 20u * (1 + 1588u * 3));
}

TEST_F(PNGEngineTest, PagesInAUserStreamAreCompleteFilesOneAfterAnother) {
  TpqPNGEngine e;
  SetUpEngine(e, dir, 40, 30);
  TMemoryStream stream;
  e.Preferences().SetOutputToUserStream(true);
  e.SetUserStream(&stream);
  e.BeginDoc();
  DrawScene(e);
  e.NewPage();
  DrawScene(e, "second");
  e.EndDoc();
  EXPECT_TRUE(e.CreatedFiles().empty());
  // Stream output must leave the fixture's directory empty.
  EXPECT_TRUE(fs::is_empty(dir));
  const std::string all(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  size_t at = 0;
  // chunksOf moves `at` past the first file's IEND, so the second call reads the second page, and
  // at the end `at` must reach exactly the end of the stream.
  EXPECT_EQ(types(chunksOf(all, at)), "IHDR IDAT zTXt zTXt zTXt zTXt zTXt zTXt IEND");
  EXPECT_EQ(types(chunksOf(all, at)), "IHDR IDAT zTXt zTXt zTXt zTXt zTXt zTXt IEND");
  EXPECT_EQ(at, all.size());
}

TEST_F(PNGEngineTest, RealReadersAcceptEveryColourTypeAndDecodeOurPixels) {
  SKIP_WITHOUT("pngcheck");
  SKIP_WITHOUT("convert");
  for (auto type : {ctRGB, ctRGBA, ctGrayscale, ctGrayAlpha}) {
    SCOPED_TRACE(static_cast<int>(type));
    pictures.clear();
    TpqPNGEngine e;
    e.SetColorType(type);
    e.Transparency().Enabled = true;
    // Full image alpha makes every pixel opaque, so the decoded pixels can be compared with the
    // page without blending.
    e.Transparency().SetImageAlpha(100);
    e.PixelDimensions().Enabled = true;
    e.PixelDimensions().XPixelsPerUnit = e.PixelDimensions().YPixelsPerUnit = 3780;
    e.PixelDimensions().UnitSpecifier = usMeter;
    render(e);
    const std::string file = (dir / "out1.png").string();
    auto check = testsupport::Shell("pngcheck -q '" + file + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    ASSERT_EQ(pictures.size(), 1u);
    const std::string ours = RGBBytes(Rasterize(pictures[0], 300, 200));
    std::string want = ours;
    // For the grey types the expected pixel is the integer mean of R, G and B, so pure red becomes
    // (255 + 0 + 0) / 3 = 85 in all three channels.
    if (type == ctGrayscale || type == ctGrayAlpha)
      for (size_t i = 0; i < want.size(); i += 3) {
        const char g = static_cast<char>((uint8_t(want[i]) + uint8_t(want[i + 1]) + uint8_t(want[i + 2])) / 3);
        want[i] = want[i + 1] = want[i + 2] = g;
      }
    EXPECT_EQ(DifferingBytes(DecodeWithImageMagick(file), want), 0u);
  }
}

// Rows that repeat the row above (a picture stretched downwards) are stored as differences
// (Up), text on white as it is (None); readers decode the page we drew either way.
TEST_F(PNGEngineTest, RowsRepeatingTheRowAboveAreStoredUpAndReadersDecodeThePage) {
  SKIP_WITHOUT("pngcheck");
  SKIP_WITHOUT("convert");
  TpqPNGEngine e;
  SetUpEngine(e, dir, 300, 200, &pictures);
  e.BeginDoc();
  DrawScene(e);
  TBitmap stripes(150, 1);
  // One row of 150 pixels is stretched over page rows 160 to 199, so every row from 161 on repeats
  // the row above.
  for (int x = 0; x < 150; ++x) stripes.SetPixel(x, 0, RGB(x * 17, 255 - x, x * 5));
  e.DrawImageRect({150, 160, 300, 200}, stripes);
  e.EndDoc();
  const std::string file = (dir / "out1.png").string();
  std::string filters;
  const std::string raw = unfilter(imageData(chunksOf(testsupport::ReadAll(file))), 300 * 3, &filters);
  ASSERT_EQ(filters.size(), 200u);
  EXPECT_EQ(filters[0], 0) << "the first row has no row above";
  EXPECT_EQ(filters[30], 0) << "a row through the text";
  // Row 185 lies inside the stretched band.
  EXPECT_EQ(filters[185], 2) << "a row of the stretched picture";
  ASSERT_EQ(pictures.size(), 1u);
  const std::string want = RGBBytes(Rasterize(pictures[0], 300, 200));
  // The unfiltered bytes must equal the page before any outside reader sees the file.
  EXPECT_EQ(DifferingBytes(raw, want), 0u);
  auto check = testsupport::Shell("pngcheck -q '" + file + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(DifferingBytes(DecodeWithImageMagick(file), want), 0u);
}

// The page bitmap is kept from page to page: a page of another size after it, and one of
// the first size again, still come out as exactly their own pictures.
TEST_F(PNGEngineTest, PagesOfOtherSizesEachDecodeToTheirOwnPicture) {
  SKIP_WITHOUT("convert");
  // The third size repeats the first after a different one, so a bitmap left sized for the second
  // page would show up as a difference.
  const TSize sizes[] = {{300, 200}, {120, 260}, {300, 200}};
  TpqPNGEngine e;
  SetUpEngine(e, dir, sizes[0].cx, sizes[0].cy, &pictures);
  e.BeginDoc();
  for (size_t k = 0; k < std::size(sizes); ++k) {
    if (k > 0) {
      // The size is set before NewPage so that the new page takes it.
      e.Page().SetPx(plWidth, sizes[k].cx);
      e.Page().SetPx(plHeight, sizes[k].cy);
      e.NewPage();
    }
    DrawScene(e, "Page " + std::to_string(k + 1));
  }
  e.EndDoc();
  ASSERT_EQ(pictures.size(), std::size(sizes));
  for (size_t k = 0; k < std::size(sizes); ++k) {
    SCOPED_TRACE(k + 1);
    // Pages are numbered from 1: out1.png to out3.png.
    const std::string file = (dir / ("out" + std::to_string(k + 1) + ".png")).string();
    EXPECT_EQ(DifferingBytes(DecodeWithImageMagick(file), RGBBytes(Rasterize(pictures[k], sizes[k].cx, sizes[k].cy))),
              0u);
  }
}

// A page of a real metafile at 96 and at 150 pixels per inch.
TEST_F(PNGEngineTest, CorpusMetafilePagesAt96And150Dpi) {
  SKIP_WITHOUT("pngcheck");
  SKIP_WITHOUT("convert");
  const fs::path emf = fs::path(VISTRANE_SHARED_DIR) / "corpus" / "emf" / "libemf2svg-test-000.emf";
  // The corpus file is optional; without it the test is skipped rather than failed.
  if (!fs::exists(emf)) GTEST_SKIP() << emf << " is not there";
  TMetafile mf;
  mf.LoadFromFile(emf.string());
  for (int dpi : {96, 150}) {
    SCOPED_TRACE(dpi);
    pictures.clear();
    TpqPNGEngine e;
    // The page takes the metafile's own size, and the scale dpi / 96 is 1 at 96 and 1.5625 at 150.
    SetUpEngine(e, dir, mf.Width(), mf.Height(), &pictures);
    e.SetScaleX(dpi / 96.0);
    e.SetScaleY(dpi / 96.0);
    e.BeginDoc();
    e.PlayMetafile(0, 0, mf);
    e.EndDoc();
    const std::string file = (dir / "out1.png").string();
    auto check = testsupport::Shell("pngcheck -q '" + file + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    ASSERT_EQ(pictures.size(), 1u);
    // The expected size rounds to the nearest pixel; a width of 100 at 150 dpi, for example, gives
    // 156.25, which rounds to 156.
    const int w = static_cast<int>(std::nearbyint(mf.Width() * dpi / 96.0));
    const int h = static_cast<int>(std::nearbyint(mf.Height() * dpi / 96.0));
    EXPECT_EQ(DifferingBytes(DecodeWithImageMagick(file), RGBBytes(Rasterize(pictures[0], w, h))), 0u);
  }
}

}  // namespace
