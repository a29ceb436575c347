// The TIFF engine: file layout and directory contents (entry counts, inline and block
// values, offsets), PackBits rows, single- and multi-page files, stream output chained into
// one file, LONG sizes for large pages; tiffinfo reads every page and ImageMagick (libtiff)
// decodes pixels equal to our own rendering of each page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "PictureTestSupport.h"
#include "engine/pqFilters.h"
#include "images/pqTIFFEng.h"

using namespace picturetest;

namespace {

// Reads two bytes at `at` as a little-endian number, so bytes 0x2A 0x00 give 42; no bounds check
// is made here, so callers keep `at + 1` inside the string.
uint32_t le16(const std::string& s, size_t at) { return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8; }
// Joins two 16-bit halves with the lower address as the low half: bytes 08 00 00 00 give 8, the
// usual first-directory offset.
uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | le16(s, at + 2) << 16; }

// One 12-byte directory entry as read; `field` is the last four bytes taken as a 32-bit number,
// which holds the value itself when it fits and otherwise the offset of its value block.
struct Entry {
  uint32_t type = 0, count = 0, field = 0;
};
// `tags` keeps file order, which the inline-text check needs to find an entry's position;
// `entries` is keyed by tag, so a repeated tag would keep only its last entry there.
struct Directory {
  size_t offset = 0;
  std::vector<uint32_t> tags;
  std::map<uint32_t, Entry> entries;
  uint32_t next = 0;
};

// Checks the little-endian header, then follows the chain from the offset at byte 4: each
// directory is a 2-byte count, 12-byte entries (tag, type, count, field) and a 4-byte next offset.
// The walk ends on a zero offset, an offset past the data, or after 100 directories, so a chain
// that points back at itself still ends.
std::vector<Directory> directoriesOf(const std::string& tif) {
  std::vector<Directory> out;
  EXPECT_EQ(tif.substr(0, 4), std::string("II*\0", 4));
  for (uint32_t at = le32(tif, 4); at != 0 && at + 2 <= tif.size() && out.size() < 100;) {
    Directory d;
    d.offset = at;
    const uint32_t n = le16(tif, at);
    for (uint32_t i = 0; i < n; ++i) {
      // Entry i starts after the count: in a directory at 8, entry 3 starts at 8 + 2 + 36 = 46.
      const size_t e = at + 2 + 12 * i;
      d.tags.push_back(le16(tif, e));
      d.entries[le16(tif, e)] = Entry{le16(tif, e + 2), le32(tif, e + 4), le32(tif, e + 8)};
    }
    // The next offset follows the last entry, e.g. 2 + 12 * 10 bytes into a ten-entry directory.
    d.next = le32(tif, at + 2 + 12 * n);
    at = d.next;
    out.push_back(d);
  }
  return out;
}

// Each test gets its own temporary directory, removed in TearDown; `pictures` is handed to
// SetUpEngine and later rasterized page by page.
class TIFFEngineTest : public ::testing::Test {
protected:
  void SetUp() override { dir = TempDirFor("qs_tif_"); }
  void TearDown() override { fs::remove_all(dir); }
  // pages blank pages of w x h (the scene on the first when drawn).
  std::string render(TpqTIFFEngine& e, double w, double h, int pages = 1, bool scene = false) {
    SetUpEngine(e, dir, w, h, &pictures);
    e.BeginDoc();
    for (int p = 0; p < pages; ++p) {
      if (p) e.NewPage();
      // Going by the code, the scene is drawn on every page when asked, labelled with its 1-based
      // page number.
      if (scene) DrawScene(e, "Page " + std::to_string(p + 1));
    }
    e.EndDoc();
    // Callers that write to a stream or to numbered files ignore this result.
    return testsupport::ReadAll((dir / "out.tif").string());
  }
  fs::path dir;
  std::vector<TMetafile> pictures;
};

TEST_F(TIFFEngineTest, UncompressedRGBPageLayout) {
  TpqTIFFEngine e;
  e.SetCompressionType(ctNone);
  const std::string tif = render(e, 794, 1123);
  const auto dirs = directoriesOf(tif);
  ASSERT_EQ(dirs.size(), 1u);
  const Directory& d = dirs[0];
  // Worked layout: the strip is 794 * 3 * 1123 = 2674986 bytes from offset 8, so the directory
  // starts at 2674994; ten entries take 2 + 120 + 4 = 126 bytes, putting the value block at
  // 2675120.
  EXPECT_EQ(d.offset, 2674994u);
  EXPECT_EQ(d.tags, (std::vector<uint32_t>{256, 257, 258, 262, 273, 277, 278, 279, 282, 283}));
  EXPECT_EQ(d.entries.at(256).field, 794u);
  EXPECT_EQ(d.entries.at(257).field, 1123u);
  EXPECT_EQ(d.entries.at(258).count, 3u);
  EXPECT_EQ(d.entries.at(258).field, 2675120u) << "8, 8, 8 open the value block";
  EXPECT_EQ(d.entries.at(262).field, 2u);
  EXPECT_EQ(d.entries.at(273).field, 8u);
  EXPECT_EQ(d.entries.at(277).field, 3u);
  EXPECT_EQ(d.entries.at(278).field, 1124u);
  // TIFF 279 (StripByteCounts) holds the whole image as one strip; 278 (RowsPerStrip) is height +
  // 1, more than the rows there are.
  EXPECT_EQ(d.entries.at(279).field, 2674986u);
  EXPECT_EQ(d.entries.at(282).field, 2675126u);
  EXPECT_EQ(d.entries.at(283).field, 2675134u);
  EXPECT_EQ(d.next, 0u);
  // The value block holds three 8-bit BitsPerSample shorts (6 bytes, ending at 2675126), then two
  // 8-byte rationals for tags 282 and 283, 22 bytes in all, ending the file.
  EXPECT_EQ(tif.substr(2675120), std::string("\x08\0\x08\0\x08\0\x60\0\0\0\x01\0\0\0\x60\0\0\0\x01\0\0\0", 22));
  EXPECT_EQ(tif.size(), 2675120u + 22u);
}

TEST_F(TIFFEngineTest, EntryCountAndTextValuesFollowTheSettings) {
  struct Case {
    const char* name;
    bool gray;
    TpqTIFFCompressionType compression;
    const char* subject;
    const char* creator;
    const char* author;
    int entries;
  } cases[] = {
      {"RGB zip, no text", false, ctZip, "", "", "", 11},
      {"grey PackBits, no text", true, ctPackBits, "", "", "", 10},
      {"grey none, all text", true, ctNone, "abc", "Ledger", "Ann", 12},
      {"RGB zip, all text", false, ctZip, "abcd", "L", "Bo", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TpqTIFFEngine e;
    e.SetGrayscale(c.gray);
    e.SetCompressionType(c.compression);
    e.DocInfo().SetSubject(c.subject);
    e.DocInfo().SetCreator(c.creator);
    e.DocInfo().SetAuthor(c.author);
    // The count predicted before rendering must equal what is written. From ten for uncompressed
    // RGB: a compression tag adds one (11), greyscale drops SamplesPerPixel (277), and each
    // non-empty text adds one, so grey, no compression, three texts is 10 - 1 + 3 = 12.
    EXPECT_EQ(e.DirectoryEntryCount(), c.entries);
    const std::string tif = render(e, 20, 10);
    const auto dirs = directoriesOf(tif);
    ASSERT_EQ(dirs.size(), 1u);
    const Directory& d = dirs[0];
    EXPECT_EQ(d.tags.size(), static_cast<size_t>(c.entries));
    EXPECT_EQ(d.entries.count(259), c.compression == ctNone ? 0u : 1u);
    if (c.compression != ctNone) {
      // 32946 and 32773 are the TIFF compression codes for Deflate and PackBits.
      EXPECT_EQ(d.entries.at(259).field, c.compression == ctZip ? 32946u : 32773u);
    }
    EXPECT_EQ(d.entries.at(262).field, c.gray ? 1u : 2u);
    EXPECT_EQ(d.entries.count(277), c.gray ? 0u : 1u);
    EXPECT_EQ(d.entries.at(258).count, c.gray ? 1u : 3u);
    if (c.gray) {
      // A single 8-bit short fits in the field, so no value block entry is needed.
      EXPECT_EQ(d.entries.at(258).field, 8u) << "in the field";
    }
    // Tags 270, 305 and 315 are ASCII (type 2); an empty text leaves its tag out, and `count`
    // includes the trailing NUL.
    for (auto [tag, text] : {std::pair{270u, c.subject}, {305u, c.creator}, {315u, c.author}}) {
      const std::string want = std::string(text) + '\0';
      if (!*text) {
        EXPECT_EQ(d.entries.count(tag), 0u) << tag;
        continue;
      }
      const Entry& en = d.entries.at(tag);
      EXPECT_EQ(en.type, 2u);
      EXPECT_EQ(en.count, want.size());
      // Four bytes or fewer lie in the field itself ("abc" + NUL); longer ones in the block.
      const std::string got =
          want.size() <= 4
              ? tif.substr(d.offset + 2 + 12 * (std::find(d.tags.begin(), d.tags.end(), tag) - d.tags.begin()) + 8,
                           want.size())
              : tif.substr(en.field, want.size());
      // "Ann" + NUL (4 bytes) is read from the entry's own field at d.offset + 2 + 12k + 8;
      // "Ledger" + NUL (7 bytes) from the offset in the field.
      EXPECT_EQ(got, want) << tag;
    }
  }
}

TEST_F(TIFFEngineTest, PagesOfAMultiPageFileFollowOneAnother) {
  TpqTIFFEngine e;
  const std::string tif = render(e, 60, 40, 3, true);
  const auto dirs = directoriesOf(tif);
  ASSERT_EQ(dirs.size(), 3u);
  // Strips lie back to back from byte 8: page i's strip offset is 8 plus the byte counts of
  // earlier pages.
  uint32_t offset = 8;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dirs[i].entries.at(273).field, offset);
    offset += dirs[i].entries.at(279).field;
    // Directories are contiguous: each next offset points just past the previous directory's
    // 4-byte next field, and the last is 0.
    EXPECT_EQ(dirs[i].next, i < 2 ? dirs[i].offset + 2 + 12 * dirs[i].tags.size() + 4 : 0u);
  }
  EXPECT_EQ(dirs[0].offset, offset) << "directories follow the strips";
  EXPECT_EQ(e.CreatedFiles(), TStrings{(dir / "out.tif").string()});
}

TEST_F(TIFFEngineTest, PackBitsRowsEachEndWithTheEndByte) {
  TpqTIFFEngine e;
  e.SetGrayscale(true);
  e.SetCompressionType(ctPackBits);
  const std::string tif = render(e, 50, 12, 1, true);
  const Directory d = directoriesOf(tif).at(0);
  const std::string strip = tif.substr(d.entries.at(273).field, d.entries.at(279).field);
  // Walk the PackBits records row by row: each row decodes to 50 bytes, then 128.
  size_t at = 0;
  for (int row = 0; row < 12; ++row) {
    size_t got = 0;
    // PackBits: a header below 128 copies the next l + 1 bytes (record l + 2 long); above 128
    // repeats one byte 257 - l times (0xFD gives 4); 128 is taken here as the row's end byte.
    while (at < strip.size() && uint8_t(strip[at]) != 128) {
      const uint8_t l = uint8_t(strip[at]);
      if (l < 128)
        got += l + 1u, at += l + 2u;
      else
        got += 257u - l, at += 2;
    }
    ASSERT_LT(at, strip.size()) << "row " << row;
    EXPECT_EQ(got, 50u) << "row " << row;
    ++at;  // the end byte
  }
  // Nothing may follow the twelfth row's end byte.
  EXPECT_EQ(at, strip.size());
}

// Two fresh engines with equal settings must write identical bytes, so the file holds nothing that
// changes between runs.
TEST_F(TIFFEngineTest, SameSettingsGiveTheSameFileTwice) {
  std::string first;
  for (int run = 0; run < 2; ++run) {
    TpqTIFFEngine e;
    e.DocInfo().SetSubject("Monthly statement");
    e.DocInfo().SetAuthor("Accounts");
    const std::string tif = render(e, 80, 30, 2, true);
    if (run == 0) {
      first = tif;
    } else {
      EXPECT_EQ(tif, first);
    }
  }
}

TEST_F(TIFFEngineTest, OneFileAPageWithoutMultiPage) {
  TpqTIFFEngine e;
  e.SetMultiPage(false);
  render(e, 30, 20, 2, true);
  // Without MultiPage, pages go to files numbered from 1 after the base name, each a complete TIFF
  // whose strip starts at 8.
  EXPECT_EQ(e.CreatedFiles(), (TStrings{(dir / "out1.tif").string(), (dir / "out2.tif").string()}));
  for (const std::string& f : e.CreatedFiles()) {
    const auto dirs = directoriesOf(testsupport::ReadAll(f));
    ASSERT_EQ(dirs.size(), 1u) << f;
    EXPECT_EQ(dirs[0].entries.at(273).field, 8u);
  }
}

TEST_F(TIFFEngineTest, LargePagesGetLongSizes) {
  struct Case {
    double w, h;
    uint32_t widthType, heightType, rowsType;
  } cases[] = {{65534, 2, 3, 3, 3}, {65535, 2, 3, 3, 3}, {70000, 2, 4, 3, 3},
               {1, 65534, 3, 3, 3}, {1, 65535, 3, 3, 4}, {2, 70000, 3, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    TpqTIFFEngine e;
    e.SetGrayscale(true);
    const std::string tif = render(e, c.w, c.h);
    const Directory d = directoriesOf(tif).at(0);
    // Type 3 is SHORT and 4 LONG. RowsPerStrip is height + 1, so a height of 65535 stays SHORT
    // while its 65536 rows per strip need LONG.
    EXPECT_EQ(d.entries.at(256).type, c.widthType);
    EXPECT_EQ(d.entries.at(256).field, static_cast<uint32_t>(c.w));
    EXPECT_EQ(d.entries.at(257).type, c.heightType);
    EXPECT_EQ(d.entries.at(257).field, static_cast<uint32_t>(c.h));
    EXPECT_EQ(d.entries.at(278).type, c.rowsType);
    EXPECT_EQ(d.entries.at(278).field, static_cast<uint32_t>(c.h) + 1);
    if (testsupport::HaveTool("tiffinfo")) {
      auto r = testsupport::Shell("tiffinfo -D '" + (dir / "out.tif").string() + "' >/dev/null");
      EXPECT_EQ(r.status, 0) << r.out;
    }
  }
}

// Pages written to a stream stay one readable file, with or without MultiPage, also after
// data the stream held before.
TEST_F(TIFFEngineTest, StreamOutputIsOneMultiPageFileFromWhereTheStreamStood) {
  // The six prefix bytes must stay in front, and the TIFF after them must parse on its own with
  // three directories even when MultiPage is off.
  SKIP_WITHOUT("tiffinfo");
  for (bool multi : {true, false}) {
    SCOPED_TRACE(multi);
    TpqTIFFEngine e;
    e.SetMultiPage(multi);
    TMemoryStream stream;
    stream.WriteString("prefix");
    e.Preferences().SetOutputToUserStream(true);
    e.SetUserStream(&stream);
    render(e, 40, 30, 3, true);
    EXPECT_TRUE(e.CreatedFiles().empty());
    const std::string all(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    ASSERT_EQ(all.substr(0, 6), "prefix");
    const std::string tif = all.substr(6);
    EXPECT_EQ(directoriesOf(tif).size(), 3u);
    const fs::path file = dir / "stream.tif";
    { std::ofstream(file, std::ios::binary) << tif; }
    auto r = testsupport::Shell("tiffinfo -D '" + file.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t pages = 0;
    // Each directory tiffinfo prints adds one "TIFF Directory" heading; exactly three are
    // expected.
    for (size_t at = r.out.find("TIFF Directory"); at != std::string::npos; at = r.out.find("TIFF Directory", at + 1))
      ++pages;
    EXPECT_EQ(pages, 3u);
  }
}

TEST_F(TIFFEngineTest, NoFileStaysBehindWhenEveryPageIsFilteredOut) {
  TpqTIFFEngine e;
  // Only page 5 is asked for and just two exist, so nothing may be written, not even an empty
  // file.
  e.SetPagesToRender("5");
  render(e, 30, 20, 2);
  EXPECT_TRUE(e.CreatedFiles().empty());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TIFFEngineTest, RealReadersReadEveryPageAndDecodeOurPixels) {
  SKIP_WITHOUT("tiffinfo");
  SKIP_WITHOUT("convert");
  for (bool gray : {false, true})
    for (auto compression : {ctNone, ctPackBits, ctZip}) {
      SCOPED_TRACE(std::string(gray ? "grey " : "RGB ") + std::to_string(compression));
      // Emptied before each case so that after a two-page render it holds only this case's pages,
      // which the size check and indices 0 and 1 rely on.
      pictures.clear();
      TpqTIFFEngine e;
      e.SetGrayscale(gray);
      e.SetCompressionType(compression);
      e.DocInfo().SetSubject("Two pages");
      e.DocInfo().SetCreator("Tests");
      render(e, 300, 200, 2, true);
      const std::string file = (dir / "out.tif").string();
      auto info = testsupport::Shell("tiffinfo -D '" + file + "'");
      EXPECT_EQ(info.status, 0) << info.out;
      // Two headings exist only when the first and last match sit at different positions.
      EXPECT_NE(info.out.find("TIFF Directory at offset"), info.out.rfind("TIFF Directory at offset")) << "two pages";
      ASSERT_EQ(pictures.size(), 2u);
      for (int page = 0; page < 2; ++page) {
        std::string want = RGBBytes(Rasterize(pictures[static_cast<size_t>(page)], 300, 200));
        if (gray)
          for (size_t i = 0; i < want.size(); i += 3)
            want[i] = want[i + 1] = want[i + 2] =
                static_cast<char>((uint8_t(want[i]) + uint8_t(want[i + 1]) + uint8_t(want[i + 2])) / 3);
        // ImageMagick's "[n]" suffix selects page n from 0; every decoded byte must match our
        // rendering.
        EXPECT_EQ(DifferingBytes(DecodeWithImageMagick(file + "[" + std::to_string(page) + "]"), want), 0u)
            << "page " << page;
      }
    }
}

}  // namespace
