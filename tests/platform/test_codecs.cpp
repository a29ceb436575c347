// Image codecs: each reader against files written by ImageMagick (made at test time in a
// temporary folder), our writers read back by ourselves and by ImageMagick / djpeg, and
// damaged files that must give EInvalidGraphic naming the file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Codecs.h"
#include "platform/Graphics.h"
#include "platform/Images.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// Checks the tool is on the shell's path; a nonzero status means it is missing.
bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class Codecs : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qs_codecs_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // Runs ImageMagick; the test is skipped when it is not installed.
  void magick(const std::string& args) {
    if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    ASSERT_EQ(std::system(("convert " + args + " 2>/dev/null").c_str()), 0) << args;
  }
  std::vector<uint8_t> bytes(const std::string& name) { return ReadFileBytes(path(name)); }
  void write(const std::string& name, const std::vector<uint8_t>& b) {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // ImageMagick's own decoding of a file as 8-bit RGBA rows.
  std::vector<uint8_t> reference(const std::string& name, int frame = 0) {
    std::string raw = path("ref.rgba");
    std::string cmd =
        "convert '" + path(name) + "[" + std::to_string(frame) + "]' -depth 8 rgba:'" + raw + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ReadFileBytes(raw);
  }
  // Largest difference of any channel between a bitmap and ImageMagick's decoding.
  int maxDiff(const TBitmap& b, const std::vector<uint8_t>& ref, bool alpha = false) {
    // A size mismatch returns 999, above every tolerance used, so a wrong size always fails.
    if (ref.size() != static_cast<size_t>(b.Width()) * b.Height() * 4) return 999;
    int worst = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        uint32_t p = b.ScanLine(y)[x];
        const uint8_t* r = &ref[(static_cast<size_t>(y) * b.Width() + x) * 4];
        // Pixels are 0xAARRGGBB, compared channel by channel with the RGBA reference bytes.
        if (alpha && r[3] == 0 && (p >> 24) == 0) continue;  // colour under full transparency is free
        int d[4] = {int((p >> 16) & 0xFF) - r[0], int((p >> 8) & 0xFF) - r[1], int(p & 0xFF) - r[2],
                    alpha ? int(p >> 24) - r[3] : 0};
        for (int v : d) worst = std::max(worst, std::abs(v));
      }
    return worst;
  }
  // A small test picture with gradients and hard edges.
  static TBitmap sample(int w = 48, int h = 32) {
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b.SetPixel(x, y,
                   RGB(static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
                       static_cast<uint8_t>((x * 7) ^ (y * 13))));
    return b;
  }
  fs::path dir;
};

}  // namespace

TEST_F(Codecs, BmpVariantsWrittenByImageMagick) {
  magick("-size 37x21 gradient:red-blue -fill yellow -draw 'rectangle 5,5 15,12' " + path("src.png"));
  struct Case {
    const char* name;
    const char* opts;
    TPixelFormat pf;
  };
  const Case cases[] = {
      {"24.bmp", "-type TrueColor BMP3:", pf24bit},
      {"32a.bmp", "-alpha set -channel A -evaluate set 50% +channel -define bmp:format=bmp4 BMP:", pf32bit},
      {"8.bmp", "-colors 200 -type Palette BMP3:", pf8bit},
      {"4.bmp", "-colors 12 -type Palette BMP3:", pf4bit},
      {"1.bmp", "-monochrome BMP3:", pf1bit},
      {"rle8.bmp", "-colors 200 -type Palette -compress RLE BMP3:", pf8bit},
      {"565.bmp", "-define bmp:subtype=RGB565 BMP:", pf16bit},
      {"555.bmp", "-define bmp:subtype=RGB555 BMP:", pf15bit},
      {"os2.bmp", "-type TrueColor BMP2:", pf24bit},
  };
  for (const Case& k : cases) {
    magick(path("src.png") + " " + k.opts + path(k.name));
    TBitmap b;
    b.LoadFromFile(path(k.name));
    EXPECT_EQ(b.Width(), 37) << k.name;
    EXPECT_EQ(b.PixelFormat(), k.pf) << k.name;
    // 16-bit channels are scaled differently by the two readers: allow rounding.
    int tol = (k.pf == pf15bit || k.pf == pf16bit) ? 4 : 0;
    EXPECT_LE(maxDiff(b, reference(k.name), k.pf == pf32bit), tol) << k.name;
  }
}

TEST_F(Codecs, BmpTopDownAndRle4AndOurWriterRoundTrips) {
  magick(
      "-size 21x9 xc:white -fill blue -draw 'rectangle 2,2 10,6' -fill red -draw 'point 20,8' -colors 4 -type "
      "Palette " +
      path("p.png"));
  magick(path("p.png") + " -compress RLE -colors 4 BMP3:" + path("rle4.bmp"));
  TBitmap rle;
  rle.LoadFromFile(path("rle4.bmp"));
  EXPECT_EQ(maxDiff(rle, reference("rle4.bmp")), 0);

  // Our writer, every pixel format; a few colours survive the palette formats exactly.
  TBitmap few(13, 7);
  few.Fill(clWhite);
  few.Canvas().Brush().SetColor(clRed);
  few.Canvas().FillRect(Rect(2, 1, 9, 5));
  few.SetPixel(12, 6, clBlue);
  for (TPixelFormat pf : {pf4bit, pf8bit, pf24bit, pf32bit, pfDevice}) {
    few.SetPixelFormat(pf);
    std::vector<uint8_t> out = WriteBMP(few);
    TBitmap back;
    ReadBMP(out.data(), out.size(), back);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(back.Pixel(x, y), few.Pixel(x, y)) << int(pf) << " " << x << "," << y;
    write("ours.bmp", out);
    EXPECT_EQ(maxDiff(few, reference("ours.bmp")), 0) << int(pf);
  }
  // pf1bit: black and white only.
  few.SetPixelFormat(pf1bit);
  std::vector<uint8_t> mono = WriteBMP(few);
  // Offset 28 is 14 bytes of file header plus 14 into the info header.
  EXPECT_EQ(mono[28], 1);  // biBitCount
  TBitmap m;
  ReadBMP(mono.data(), mono.size(), m);
  EXPECT_EQ(m.Pixel(3, 2), clBlack);  // red is dark
  EXPECT_EQ(m.Pixel(0, 0), clWhite);
  // 16 bits: 5 or 6 bits per channel.
  TBitmap grad = sample();
  for (TPixelFormat pf : {pf15bit, pf16bit}) {
    grad.SetPixelFormat(pf);
    std::vector<uint8_t> out = WriteBMP(grad);
    write("16.bmp", out);
    EXPECT_LE(maxDiff(grad, reference("16.bmp")), 8) << int(pf);
  }
  // A top-down file (negative height) reads the right way up.
  grad.SetPixelFormat(pf24bit);
  std::vector<uint8_t> out = WriteBMP(grad);
  std::vector<uint8_t> td = out;
  int32_t negH = -grad.Height();
  // Offset 22 is the info header's height field; a negative value marks the rows as stored top
  // first.
  std::memcpy(&td[22], &negH, 4);
  // Rows are padded to 4 bytes: 48 pixels * 24 bits = 1152 bits, rounded up to 36 words, 144
  // bytes.
  size_t stride = ((grad.Width() * 24 + 31) / 32) * 4;
  for (int y = 0; y < grad.Height(); ++y)
    std::memcpy(&td[54 + stride * y], &out[54 + stride * (grad.Height() - 1 - y)], stride);
  TBitmap t;
  ReadBMP(td.data(), td.size(), t);
  EXPECT_EQ(t.Pixel(40, 3), grad.Pixel(40, 3));
}

TEST_F(Codecs, PngColourTypesWrittenByImageMagick) {
  magick("-size 30x20 gradient:'#ff0000'-'#0000ff' " + path("src.png"));
  struct Case {
    const char* name;
    const char* opts;
    bool alpha;
  };
  const Case cases[] = {
      {"rgb.png", "PNG24:", false},
      {"rgba.png", "-alpha set -channel A -fx 'i/w' +channel PNG32:", true},
      {"pal.png", "-colors 16 PNG8:", false},
      {"gray16.png", "-colorspace Gray -depth 16 PNG48:", false},
      {"interlaced.png", "-interlace PNG PNG24:", false},
      {"gray1.png", "-monochrome PNG:", false},
  };
  for (const Case& k : cases) {
    magick(path("src.png") + " " + k.opts + path(k.name));
    TPicture pic;
    pic.LoadFromFile(path(k.name));
    auto* b = dynamic_cast<TBitmap*>(pic.Graphic());
    ASSERT_NE(b, nullptr) << k.name;
    EXPECT_EQ(b->PixelFormat(), k.alpha ? pf32bit : pf24bit) << k.name;
    // Allows one level, since the 16-bit gray source is rounded to 8 bits by two readers.
    EXPECT_LE(maxDiff(*b, reference(k.name), k.alpha), 1) << k.name;  // 16 to 8 bits may round
  }
}

TEST_F(Codecs, JpegReadQualityProgressiveAndGrayscale) {
  magick("-size 64x48 gradient:orange-navy -quality 90 " + path("base.jpg"));
  magick(path("base.jpg") + " -interlace JPEG " + path("prog.jpg"));
  magick(path("base.jpg") + " -colorspace CMYK " + path("cmyk.jpg"));
  for (const char* name : {"base.jpg", "prog.jpg", "cmyk.jpg"}) {
    TPicture pic;
    pic.LoadFromFile(path(name));
    auto* j = dynamic_cast<TJPEGImage*>(pic.Graphic());
    ASSERT_NE(j, nullptr) << name;
    EXPECT_EQ(j->ProgressiveEncoding(), std::string(name) == "prog.jpg");
    // Decoders may differ in IDCT and colour conversion rounding.
    EXPECT_LE(maxDiff(j->Bitmap(), reference(name)), std::string(name) == "cmyk.jpg" ? 12 : 3) << name;
  }

  TBitmap photo = sample(160, 120);
  TJPEGImage low, high;
  low.Assign(photo);
  low.SetCompressionQuality(30);
  high.Assign(photo);
  high.SetCompressionQuality(95);
  low.Compress();
  high.Compress();
  // Lower quality must give fewer bytes for the same picture.
  EXPECT_LT(low.Data().size(), high.Data().size());

  TJPEGImage prog;
  prog.Assign(photo);
  prog.SetProgressiveEncoding(true);
  prog.SaveToFile(path("ours_prog.jpg"));
  std::vector<uint8_t> pb = bytes("ours_prog.jpg");
  bool sof2 = false;
  // Looks for the 0xFF 0xC2 marker, the start of a progressive frame in JPEG.
  for (size_t i = 0; i + 1 < pb.size() && !sof2; ++i) sof2 = pb[i] == 0xFF && pb[i + 1] == 0xC2;
  EXPECT_TRUE(sof2) << "no progressive frame marker";
  if (haveTool("identify")) {
    FILE* p =
        popen(("identify -verbose '" + path("ours_prog.jpg") + "' 2>/dev/null | grep -i 'Interlace:'").c_str(), "r");
    char line[128] = "";
    if (p) {
      if (!fgets(line, sizeof line, p)) line[0] = 0;
      pclose(p);
    }
    EXPECT_NE(std::string(line).find("JPEG"), std::string::npos) << line;
  }
  if (haveTool("djpeg"))
    EXPECT_EQ(std::system(("djpeg -outfile /dev/null '" + path("ours_prog.jpg") + "'").c_str()), 0);
  TJPEGImage progBack;
  progBack.LoadFromFile(path("ours_prog.jpg"));
  EXPECT_LE(maxDiff(progBack.Bitmap(), reference("ours_prog.jpg")), 3);  // both decoders agree

  TJPEGImage gray;
  gray.Assign(photo);
  gray.SetGrayscale(true);
  gray.SaveToFile(path("gray.jpg"));
  TJPEGImage g2;
  g2.LoadFromFile(path("gray.jpg"));
  EXPECT_TRUE(g2.Grayscale());
  uint32_t p = g2.Bitmap().ScanLine(60)[80];
  // A grayscale JPEG decodes with equal red and blue.
  EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF);

  // A one-bit bitmap gives a black-and-white picture.
  TBitmap mono = sample(64, 64);
  mono.SetPixelFormat(pf1bit);
  TJPEGImage mj;
  mj.Assign(mono);
  mj.SetCompressionQuality(100);
  mj.Compress();
  TBitmap md;
  ReadJPEG(mj.Data().data(), mj.Data().size(), md);
  int grey = 0;
  for (int y = 8; y < 56; ++y)
    for (int x = 8; x < 56; ++x) {
      unsigned v = md.ScanLine(y)[x] & 0xFF;
      grey += v > 60 && v < 195;
    }
  // Counts mid-grey pixels inside an 8-pixel border; fewer than a tenth of the 48 x 48 area, 230,
  // may be mid-grey.
  EXPECT_LT(grey, 48 * 48 / 10);
}

TEST_F(Codecs, GifReadAndWrite) {
  magick("-size 40x30 gradient:green-white -colors 32 " + path("a.gif"));
  magick(path("a.gif") + " -interlace GIF " + path("i.gif"));
  for (const char* name : {"a.gif", "i.gif"}) {
    TPicture pic;
    pic.LoadFromFile(path(name));
    auto* g = dynamic_cast<TGIFImage*>(pic.Graphic());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(maxDiff(g->Bitmap(), reference(name)), 0) << name;
  }
  // Transparency read from the graphic control extension.
  magick("-size 8x8 xc:none -fill red -draw 'rectangle 2,2 5,5' " + path("t.gif"));
  TGIFImage t;
  t.LoadFromFile(path("t.gif"));
  EXPECT_TRUE(t.Transparent());
  EXPECT_EQ(t.Bitmap().Pixel(3, 3), clRed);
  EXPECT_NE(t.Bitmap().Pixel(0, 0), clRed);
  // The transparent pixel must carry the bitmap's transparent colour.
  EXPECT_EQ(t.Bitmap().Pixel(0, 0), t.Bitmap().TransparentColor());

  // Few colours: exact. Many colours: reduced to 256 with little error.
  TBitmap few(10, 10);
  few.Fill(clNavy);
  few.SetPixel(4, 4, clYellow);
  TGIFImage fg;
  fg.Assign(few);
  fg.SaveToFile(path("few.gif"));
  EXPECT_EQ(maxDiff(few, reference("few.gif")), 0);
  TBitmap photo = sample(120, 90);
  TGIFImage pg;
  pg.Assign(photo);
  pg.SaveToFile(path("photo.gif"));
  TGIFImage back;
  back.LoadFromFile(path("photo.gif"));
  EXPECT_LE(back.Bitmap().Palette().size(), 256u);
  double err = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      uint32_t a = photo.ScanLine(y)[x], b = back.Bitmap().ScanLine(y)[x];
      for (int s : {0, 8, 16}) err += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
    }
  // The mean error per channel over 120 x 90 x 3 values must stay under 12 levels.
  EXPECT_LT(err / (120 * 90 * 3), 12.0);  // mean error per channel on a noisy blue channel
  EXPECT_EQ(maxDiff(back.Bitmap(), reference("photo.gif")), 0);

  // One-bit output: a two-colour table, black and white.
  photo.SetPixelFormat(pf1bit);
  std::vector<uint8_t> mono = WriteGIF(photo);
  // The low three bits of byte 10 give the global table size as 2^(n + 1); zero means 2 entries.
  EXPECT_EQ(mono[10] & 7, 0);  // global colour table of 2 entries
  TBitmap mb;
  ReadGIF(mono.data(), mono.size(), mb);
  EXPECT_EQ(mb.PixelFormat(), pf1bit);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_TRUE(mb.Pixel(x, y) == clBlack || mb.Pixel(x, y) == clWhite);

  // A transparent bitmap keeps its transparent colour.
  few.SetTransparent(true);
  few.SetTransparentColor(clNavy);
  std::vector<uint8_t> tb = WriteGIF(few);
  TBitmap tr;
  ReadGIF(tb.data(), tb.size(), tr);
  EXPECT_TRUE(tr.Transparent());
  EXPECT_EQ(tr.TransparentColor(), clNavy);
}

TEST_F(Codecs, TiffEveryPage) {
  magick("-size 20x10 xc:red -size 30x15 xc:lime -size 8x8 gradient:white-black -compress LZW " + path("pages.tif"));
  std::vector<uint8_t> b = bytes("pages.tif");
  std::vector<TBitmap> pages = ReadTIFF(b.data(), b.size());
  // ReadTIFF returns one bitmap per page, in file order.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Width(), 20);
  EXPECT_EQ(pages[0].Pixel(5, 5), clRed);
  EXPECT_EQ(pages[1].Width(), 30);
  EXPECT_EQ(pages[1].Pixel(5, 5), clLime);
  EXPECT_LE(maxDiff(pages[2], reference("pages.tif", 2)), 1);  // 16-bit samples rounded to 8
  magick("-size 40x20 gradient:red-blue -compress Zip -alpha set -channel A -evaluate set 40% +channel " +
         path("a.tif"));
  TPicture pic;
  pic.LoadFromFile(path("a.tif"));
  ASSERT_NE(dynamic_cast<TBitmap*>(pic.Graphic()), nullptr);
  // libtiff hands out premultiplied colour: undoing it at 40% alpha costs up to 2 levels.
  EXPECT_LE(maxDiff(*dynamic_cast<TBitmap*>(pic.Graphic()), reference("a.tif"), true), 3);
}

TEST_F(Codecs, IconsReadAndWritten) {
  magick("-size 32x32 xc:none -fill blue -draw 'circle 16,16 16,4' " + path("c.png"));
  magick(path("c.png") + " -define icon:auto-resize=32,16 " + path("c.ico"));
  TPicture pic;
  pic.LoadFromFile(path("c.ico"));
  auto* ico = dynamic_cast<TIcon*>(pic.Graphic());
  ASSERT_NE(ico, nullptr);
  EXPECT_EQ(ico->Width(), 32);  // the largest image
  // The centre is opaque blue in 0xAARRGGBB form, and the corner is fully transparent.
  EXPECT_EQ(ico->Bitmap().ScanLine(16)[16], 0xFF0000FFu);
  EXPECT_EQ(ico->Bitmap().ScanLine(0)[0] >> 24, 0u);
  // Drawn with its mask.
  TBitmap dst(32, 32);
  dst.Fill(clLime);
  dst.Canvas().Draw(0, 0, *ico);
  // The mask leaves the lime background where the icon is transparent.
  EXPECT_EQ(dst.Pixel(16, 16), clBlue);
  EXPECT_EQ(dst.Pixel(0, 0), clLime);
  // Ours read back by ImageMagick.
  ico->SaveToFile(path("ours.ico"));
  EXPECT_LE(maxDiff(ico->Bitmap(), reference("ours.ico"), true), 0);
  // A palette icon with an AND mask (BMP payload).
  magick(path("c.png") + " -background white -alpha remove -colors 4 -type Palette -define icon:auto-resize=16 " +
         path("p.ico"));
  TIcon p;
  p.LoadFromFile(path("p.ico"));
  EXPECT_EQ(p.Width(), 16);
  EXPECT_EQ(maxDiff(p.Bitmap(), reference("p.ico"), true), 0);
}

TEST_F(Codecs, PictureRecognisesContentNotExtension) {
  TBitmap b = sample(10, 10);
  b.SetPixelFormat(pf24bit);
  b.SaveToFile(path("really_bmp.jpg"));
  TPicture pic;
  pic.LoadFromFile(path("really_bmp.jpg"));
  // A BMP saved under a .jpg name must still load as a bitmap, since the format is judged from the
  // bytes.
  EXPECT_STREQ(pic.Graphic()->ClassName(), "TBitmap");
  TJPEGImage j;
  j.Assign(b);
  j.SaveToFile(path("really_jpeg.bmp"));
  pic.LoadFromFile(path("really_jpeg.bmp"));
  EXPECT_STREQ(pic.Graphic()->ClassName(), "TJPEGImage");
  TGIFImage g;
  g.Assign(b);
  g.SaveToFile(path("gif.dat"));
  pic.LoadFromFile(path("gif.dat"));
  EXPECT_STREQ(pic.Graphic()->ClassName(), "TGIFImage");
  TPicture copy(pic);
  EXPECT_EQ(copy.Width(), 10);
}

// Damaged, truncated and lying files: EInvalidGraphic naming the file, never a crash.
TEST_F(Codecs, DamagedFilesGiveInvalidGraphic) {
  TBitmap b = sample(64, 48);
  b.SetPixelFormat(pf24bit);
  std::vector<uint8_t> bmp = WriteBMP(b);
  TJPEGImage j;
  j.Assign(b);
  j.Compress();
  std::vector<uint8_t> jpg = j.Data();
  std::vector<uint8_t> gif = WriteGIF(b);
  magick("-size 64x48 gradient:red-blue " + path("g.png"));
  std::vector<uint8_t> png = bytes("g.png");
  magick(path("g.png") + " -compress LZW " + path("g.tif"));
  std::vector<uint8_t> tif = bytes("g.tif");
  magick(path("g.png") + " -resize 32x32! " + path("g.ico"));
  std::vector<uint8_t> ico = bytes("g.ico");

  // The helpers take the vector by value, so each case damages its own copy and the originals stay
  // intact.
  auto set32 = [](std::vector<uint8_t> v, size_t at, uint32_t x) {
    // Writes host byte order, little-endian for the BMP, TIFF and ICO fields changed below.
    std::memcpy(&v[at], &x, 4);
    return v;
  };
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(std::min(n, v.size()));
    return v;
  };
  auto setBE32 = [](std::vector<uint8_t> v, size_t at, uint32_t x) {
    v[at] = x >> 24;
    v[at + 1] = (x >> 16) & 0xFF;
    v[at + 2] = (x >> 8) & 0xFF;
    v[at + 3] = x & 0xFF;
    return v;
  };
  auto flip = [](std::vector<uint8_t> v, size_t from) {
    // XORs every seventh byte from the given offset, damaging data without changing the length.
    for (size_t i = from; i < v.size(); i += 7) v[i] ^= 0x5A;
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"truncated.bmp", cut(bmp, bmp.size() / 2)},
      {"huge.bmp", set32(set32(bmp, 18, 100000), 22, 100000)},
      {"offset.bmp", set32(bmp, 10, 0x7FFFFFF0)},
      {"depth.bmp", set32(bmp, 28, 7)},
      {"header.bmp", cut(bmp, 20)},
      {"truncated.png", cut(png, png.size() / 2)},
      {"huge.png", setBE32(png, 16, 0x7FFFFFFF)},
      {"crc.png", flip(png, 40)},
      {"truncated.jpg", cut(jpg, jpg.size() / 2)},
      {"garbage.jpg", flip(jpg, 200)},
      {"sof.jpg", cut(jpg, 30)},
      {"truncated.gif", cut(gif, gif.size() / 2)},
      {"header.gif", cut(gif, 8)},
      {"truncated.tif", cut(tif, tif.size() / 3)},
      {"noifd.tif", set32(tif, 4, 0x7FFFFFF0)},
      {"truncated.ico", cut(ico, 30)},
      {"offset.ico", set32(ico, 18, 0x7FFFFFF0)},
      {"unknown.img", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
      {"empty.img", {}},
  };
  for (const Case& k : cases) {
    write(k.name, k.data);
    TPicture pic;
    try {
      pic.LoadFromFile(path(k.name));
      ADD_FAILURE() << k.name << " was accepted";
    } catch (const EInvalidGraphic& e) {
      // The message must name the file so the user can tell which one was rejected.
      EXPECT_NE(e.Message().find(k.name), std::string::npos) << e.Message();
    } catch (const std::exception& e) {
      ADD_FAILURE() << k.name << ": wrong exception " << e.what();
    }
  }
}
