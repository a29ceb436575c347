// The RTF reader and the rich-text layout on small fixtures.
#include <gtest/gtest.h>

#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"
#include "packs_support.h"
#include "platform/Codecs.h"
#include "platform/Metafile.h"

using namespace packstest;
using namespace richtext;

namespace {

// Loads an RTF string with default options except KeepHiddenText; with hidden left false, text
// under \v is dropped from the document.
TRichDocument Load(const std::string& rtf, bool hidden = false) {
  TRichDocument d;
  TRichLoadOptions o;
  o.KeepHiddenText = hidden;
  // The length comes from rtf.size(), not from a terminating zero, so fixtures holding raw \bin
  // bytes, zeros included, reach the reader whole.
  d.LoadFromBytes(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size(), o);
  return d;
}

// Writes each byte as two lowercase hex digits, high nibble first (byte 0x3C gives "3c"), the form
// \pict data takes in RTF.
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
    // A CRLF after every 64th byte (128 digits) spreads the picture data over many lines, so every
    // picture fixture also checks that the reader takes hex data broken by line ends; a 64-byte
    // input ends with "\r\n".
    if (i % 64 == 63) s += "\r\n";
  }
  return s;
}

// Draws every page at Letter with 1-inch margins; the canvas of each page.
std::vector<TextCanvas> DrawAll(const TRichDocument& d, int width = 816, int height = 1056) {
  // 816 x 1056 pixels is 8.5 x 11 inches at 96 pixels per inch, and 96 on each side is one inch,
  // which leaves a text column 624 pixels wide.
  TRichLayout l(d);
  l.SetMargins(96, 96, 96, 96);
  // Paginate returns the page count; each page is then drawn at the canvas origin onto its own
  // TextCanvas.
  int n = l.Paginate(width, height);
  std::vector<TextCanvas> pages(n);
  for (int i = 0; i < n; ++i) l.DrawPage(i, pages[i], 0, 0);
  return pages;
}

}  // namespace

// Text in every code page route: \ansicpg with \'hh, font charsets, double-byte pairs,
// \uN with its fallback skipped, and the characters drawn under the matching system code page.
TEST(RtfReader, CodePagesAndUnicodeGiveTheRightCharacters) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string utf8;
    // The system code page in force while the pages are drawn, so the canvas's single-byte text
    // can be compared with Utf8ToAnsi of the expected string.
    int systemCodePage;
  };
  const Case cases[] = {
      {"cyrillic ansicpg", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2 \'ec\'e8\'f0})", "Привет мир", 1251},
      {"cyrillic charset", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1 \'c4\'e0 \f0 ok})",
       "Да ok", 1251},
      {"greek", R"({\rtf1\ansi{\fonttbl{\f0\fcharset161 Arial;}}\f0 \'e1\'e2\'e3 \'c1\'e8\'DE\'ED\'E1})", "αβγ Αθήνα",
       1253},
      {"hebrew", R"({\rtf1\ansi{\fonttbl{\f0\fcharset177 Arial;}}\f0 \'f9\'ec\'e5\'ed})", "שלום", 1255},
      {"thai", R"({\rtf1\ansi\ansicpg874 \'ca\'c7\'d1\'ca\'b4\'d5})", "สวัสดี", 874},
      {"japanese pairs", R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 MS Gothic;}}\f0 \'93\'fa\'96\'7b\'8c\'ea})", "日本語",
       932},
      {"japanese literal trail", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0 \\'83\\\\}", "ソ", 932},
      {"korean", R"({\rtf1\ansi{\fonttbl{\f0\fcharset129 Gulim;}}\f0 \'c7\'d1\'b1\'b9\'be\'ee})", "한국어", 949},
      {"unicode with fallback", R"({\rtf1\ansi\uc1\u1055?\u1088?\uc2\u1080??\uc1\u-3913?x\uc0\u1044 y})", "При•xДy",
       1251},
      {"surrogate pair", R"({\rtf1\ansi\u-10179?\u-8704?})", "\U0001F600", 1252},
      {"upr keeps the unicode half", R"({\rtf1\ansi{\upr{ansi text}{\*\ud{\u1044?\u1072?}}}})", "Да", 1251},
      {"escaped symbols", R"({\rtf1\ansi a\{b\}c\\d\emdash f\lquote g\rquote})", "a{b}c\\d—f‘g’", 1252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRichDocument d = Load(c.rtf);
    // PlainText ends every paragraph with "\n", so each single-paragraph fixture expects exactly
    // one trailing newline.
    EXPECT_EQ(d.PlainText(), c.utf8 + "\n");
    // 0xF0 is the lead byte of a four-byte UTF-8 sequence, so this catches the surrogate-pair
    // case, whose character no single-byte code page holds and whose drawn bytes therefore cannot
    // be compared.
    if (c.systemCodePage == 1252 && c.utf8.find("\xF0") != std::string::npos) continue;  // outside any code page
    CodePageScope cp(c.systemCodePage);
    auto pages = DrawAll(d);
    // Every fixture here is short enough for a single page.
    ASSERT_EQ(pages.size(), 1u);
    // Compared as system code page bytes: that is what the canvas received.
    EXPECT_EQ(pages[0].AnsiText(), vcl::Utf8ToAnsi(c.utf8));
  }
}

TEST(RtfReader, DestinationsFieldsHiddenTextAndLists) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string text, textWithHidden;
  };
  // Only the "hidden text" case differs between its two expected texts; every other destination is
  // expected to give the same text with and without hidden text kept.
  const Case cases[] = {
      {"unknown starred destination", R"({\rtf1 a{\*\foo skipped {nested}}b})", "ab\n", "ab\n"},
      {"known skipped destinations", R"({\rtf1{\info{\title T}}{\stylesheet{\s1 Heading;}}x{\footnote n}})", "x\n",
       "x\n"},
      {"field shows its result", R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}} end})", "link end\n",
       "link end\n"},
      {"field instruction without star", R"({\rtf1{\field{\fldinst PAGE}{\fldrslt 7}}})", "7\n", "7\n"},
      {"hidden text", R"({\rtf1 a{\v secret}b})", "ab\n", "asecretb\n"},
      {"list text", R"({\rtf1{\listtext 1.\tab}\ls1 first\par{\listtext 2.\tab}second\par})", "1.\tfirst\n2.\tsecond\n",
       "1.\tfirst\n2.\tsecond\n"},
      {"numbered from the list table",
       R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc0\levelstartat3{\leveltext\'02\'00.;}}\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}}\pard\ls1 a\par b\par})",
       "3.\ta\n4.\tb\n", "3.\ta\n4.\tb\n"},
      {"bullets from the list table",
       R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u-3913 ?;}}\listid2}}{\*\listoverridetable{\listoverride\listid2\ls4}}\pard\ls4 a\par})",
       "•\ta\n", "•\ta\n"},
      {"symbol fonts show their signs",
       R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset2 Wingdings;}{\f2\fcharset2 Symbol;}{\f3\fcharset2 Marlett;}})"
       R"(\f1\u-3842 ?\'fc\f2\'b3\'44 ab\f3\'fc\f0 x})",
       "☑✓≥Δ αβ▪x\n", "☑✓≥Δ αβ▪x\n"},
      {"shape picture alternative skipped", R"({\rtf1 x{\nonshppict{\pict\wmetafile8 0102}}})", "x\n", "x\n"},
      {"line and tab", R"({\rtf1 a\tab b\line c})", "a\tb\nc\n", "a\tb\nc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is loaded twice, once dropping and once keeping hidden text.
    EXPECT_EQ(Load(c.rtf).PlainText(), c.text);
    EXPECT_EQ(Load(c.rtf, true).PlainText(), c.textWithHidden);
  }
}

TEST(RtfReader, FormattingFontsColoursAndPageSetup) {
  TRichDocument d = Load(
      R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}{\f1\fswiss Arial;}}{\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
      R"({\stylesheet{\s0 Normal;}{\s2\qc\sb240\b\fs32 Heading 2;}})"
      R"(\paperw11906\paperh16838\margl1000\margr1100\margt1200\margb1300 )"
      R"(\pard\s2 Title\par\pard\plain\f1\fs20\cf1\highlight2\i\ul\strike\super x\nosupersub\sub y\par})");
  // Page sizes and margins are read in twips (1440 per inch); 11906 x 16838 is A4.
  EXPECT_EQ(d.PageSetup.PaperWidth, 11906);
  EXPECT_EQ(d.PageSetup.PaperHeight, 16838);
  EXPECT_EQ(d.PageSetup.MarginLeft, 1000);
  EXPECT_EQ(d.PageSetup.MarginBottom, 1300);
  // One block per \par; the stylesheet and tables before the first paragraph make no blocks.
  ASSERT_EQ(d.Blocks.size(), 2u);
  const TRichParagraph& title = *d.Blocks[0].Paragraph;
  EXPECT_EQ(title.Format.Align, TRichAlign::Center);
  EXPECT_EQ(title.Format.SpaceBefore, 240);
  // Items refer to character formats by index into the document's shared CharFormats table.
  const TRichCharFormat& tf = d.CharFormats[title.Items[0].Format];
  EXPECT_TRUE(tf.Bold);
  EXPECT_EQ(tf.SizeHalfPoints, 32);
  // The title gives no \f, so it takes \deff0's Times New Roman, while bold and size 32
  // half-points (16 pt) come from style \s2.
  EXPECT_EQ(tf.FontName, "Times New Roman");
  const TRichParagraph& p = *d.Blocks[1].Paragraph;
  // x and y are two items because \super and \sub give them different formats.
  ASSERT_EQ(p.Items.size(), 2u);
  const TRichCharFormat& x = d.CharFormats[p.Items[0].Format];
  EXPECT_EQ(x.FontName, "Arial");
  EXPECT_EQ(x.SizeHalfPoints, 20);
  // \cf1 picks colour-table entry 1, because entry 0 is the empty auto colour, so red; \highlight2
  // picks entry 2, blue.
  EXPECT_EQ(x.Color, vcl::RGB(255, 0, 0));
  EXPECT_EQ(x.Highlight, vcl::RGB(0, 0, 255));
  EXPECT_TRUE(x.Italic && x.Underline && x.StrikeOut);
  EXPECT_EQ(x.VAlign, TRichVAlign::Super);
  EXPECT_EQ(d.CharFormats[p.Items[1].Format].VAlign, TRichVAlign::Sub);
  // Drawn with those fonts and colours.
  auto pages = DrawAll(d);
  // Three drawn runs: the title, x and y.
  ASSERT_EQ(pages[0].runs.size(), 3u);
  EXPECT_EQ(pages[0].runs[1].font.Name(), "Arial");
  EXPECT_EQ(pages[0].runs[1].font.Color(), vcl::RGB(255, 0, 0));
  EXPECT_EQ(pages[0].runs[1].font.Style(), vcl::fsItalic | vcl::fsUnderline | vcl::fsStrikeOut);
  // y grows downward, so the superscript run has the smaller y.
  EXPECT_LT(pages[0].runs[1].y, pages[0].runs[2].y);  // superscript above subscript
  // The centre of the 96..720 text column is 408; a short centred title starts well past 300.
  EXPECT_GT(pages[0].runs[0].x, 300);                 // centred title
}

TEST(RtfReader, TablesWithWidthsBordersShadingAndMergedCells) {
  TRichDocument d = Load(
      R"({\rtf1{\colortbl;\red200\green200\blue200;})"
      R"(\trowd\trgaph108\trleft0\clbrdrt\brdrs\brdrw15\clbrdrb\brdrs\clcbpat1\cellx2000\clmgf\cellx4000\clmrg\cellx6000)"
      R"(\pard\intbl A1\cell B1\cell\cell\row)"
      R"(\trowd\clvmgf\cellx2000\clvmrg\cellx4000\pard\intbl A2\par second line\cell\cell\row)"
      R"(\pard after\par})");
  ASSERT_EQ(d.Blocks.size(), 2u);
  ASSERT_TRUE(d.Blocks[0].Table);
  const auto& rows = d.Blocks[0].Table->Rows;
  ASSERT_EQ(rows.size(), 2u);
  // \cellx gives each cell's right edge in twips; \clmgf starts a horizontal merge and the \clmrg
  // cell after it is marked MergedLeft, so the row still has three cells.
  ASSERT_EQ(rows[0].Cells.size(), 3u);
  EXPECT_EQ(rows[0].Cells[0].RightTwips, 2000);
  EXPECT_EQ(rows[0].Cells[0].Top.WidthTwips, 15);
  EXPECT_EQ(rows[0].Cells[0].Shading, vcl::RGB(200, 200, 200));
  EXPECT_TRUE(rows[0].Cells[2].MergedLeft);
  // \clvmrg marks the cell below a \clvmgf cell as merged with the one above.
  EXPECT_TRUE(rows[1].Cells[1].MergedAbove);
  // A \par inside a cell starts a second paragraph in the same cell.
  EXPECT_EQ(rows[1].Cells[0].Paragraphs.size(), 2u);
  // In PlainText each cell ends with a tab and each row with a newline, merged cells included, and
  // the paragraphs of one cell are joined by a space.
  EXPECT_EQ(d.PlainText(), "A1\tB1\t\t\nA2 second line\t\t\nafter\n");
  auto pages = DrawAll(d);
  ASSERT_EQ(pages.size(), 1u);
  // Only the first cell has \clcbpat, so exactly one fill is drawn.
  EXPECT_EQ(pages[0].fills, 1);  // the shaded cell
  EXPECT_GE(pages[0].lines, 2);  // its top and bottom borders
  // B1 starts in the merged cell, one inch and a half right of A1 minus the gaps.
  ASSERT_GE(pages[0].runs.size(), 2u);
  // Both runs sit \trgaph inside their cells' left edges, so the gap cancels out and the distance
  // is the first cell's width of 2000 twips.
  EXPECT_EQ(pages[0].runs[1].x - pages[0].runs[0].x, TwipsToPixels(2000));
}

TEST(RtfReader, PicturesInEveryFormat) {
  vcl::TBitmap bmp(30, 20);
  bmp.Fill(vcl::clRed);
  std::vector<uint8_t> bmpFile = vcl::WriteBMP(bmp);
  // Dropping the 14-byte file header of the BMP leaves the bare DIB that \dibitmap carries.
  std::vector<uint8_t> dib(bmpFile.begin() + 14, bmpFile.end());
  std::vector<uint8_t> jpeg = vcl::WriteJPEG(bmp, {});
  vcl::TMetafile mf;
  {
    // The canvas ends at the closing brace, before mf.Data() is taken.
    vcl::TMetafileCanvas c(mf);
    c.Rectangle(0, 0, 50, 40);
  }
  const std::vector<uint8_t>& emf = mf.Data();
  struct Case {
    const char* name;
    std::string rtf;
    bool decoded;
    // The expected size in twips: 15 twips per pixel at 96 pixels per inch, so 30 x 20 pixels give
    // 450 x 300; \picwgoal/\pichgoal override the pixel size; \picscalex/\picscaley at 50 halve
    // 1000 x 800 to 500 x 400.
    int widthTwips, heightTwips;
  };
  // The broken PNG is not decoded but keeps its 300 x 300 size; the absurd goal size comes back as
  // 288000 x 144000 twips (200 x 100 inches), keeping its 2:1 ratio.
  const Case cases[] = {
      {"dib by pixel size", "{\\rtf1{\\pict\\dibitmap0\\picw30\\pich20 " + Hex(dib) + "}}", true, 450, 300},
      {"jpeg by goal size", "{\\rtf1{\\pict\\jpegblip\\picw30\\pich20\\picwgoal900\\pichgoal600 " + Hex(jpeg) + "}}",
       true, 900, 600},
      {"emf scaled", "{\\rtf1{\\pict\\emfblip\\picwgoal1000\\pichgoal800\\picscalex50\\picscaley50 " + Hex(emf) + "}}",
       true, 500, 400},
      {"emf as binary",
       "{\\rtf1{\\pict\\emfblip\\picwgoal1000\\pichgoal800\\bin" + std::to_string(emf.size()) + " " +
           std::string(emf.begin(), emf.end()) + "}}",
       true, 1000, 800},
      {"broken png keeps its place", "{\\rtf1{\\pict\\pngblip\\picwgoal300\\pichgoal300 89504e47zz0d0a}}", false, 300,
       300},
      {"absurd size is shrunk", "{\\rtf1{\\pict\\jpegblip\\picwgoal2000000000\\pichgoal1000000000 " + Hex(jpeg) + "}}",
       true, 288000, 144000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRichDocument d = Load(c.rtf);
    ASSERT_EQ(d.Pictures.size(), 1u);
    EXPECT_EQ(d.Pictures[0].Graphic != nullptr, c.decoded);
    EXPECT_EQ(d.Pictures[0].WidthTwips, c.widthTwips);
    EXPECT_EQ(d.Pictures[0].HeightTwips, c.heightTwips);
    auto pages = DrawAll(d);
    ASSERT_GE(pages.size(), 1u);
    // A decoded picture is drawn as a picture and an undecoded one as a rectangle in its place, so
    // each case counts exactly one of the two.
    EXPECT_EQ(pages[0].pictures + pages[0].rectangles, 1);
  }
}

// Hostile input: bounded nesting, lengths that lie, broken escapes, cut files.
TEST(RtfReader, HostileInputGivesABestEffortDocument) {
  // 199 inner groups inside the outer one make 200 levels, the deepest that is still read.
  const std::string deep = "{\\rtf1 a" + std::string(199, '{') + "deep" + std::string(199, '}') + "b}";
  const std::string cases[] = {
      deep,
      "{\\rtf1 a\\bin999999999 xyz}",
      "{\\rtf1 a{\\pict\\pngblip\\bin-5 zz}b}",
      "{\\rtf1 a\\'zz\\'4 b\\u99999999999 c\\uc99999 d}",
      "{\\rtf1 {\\pict\\dibitmap0 28000000ffffff7fffffff7f01001800}}",
      "{\\rtf1 \\trowd" +
          [] {
            std::string s;
            for (int i = 0; i < 500; ++i) s += "\\cellx" + std::to_string(i * 10);
            return s;
          }() +
          "\\intbl x\\cell\\row}",
      "{\\rtf1 {\\fonttbl{\\f0\\fcharset128 A;}}\\f0 \\'81",
      "{\\rtf1 \\fs-5 \\sl-99999999 \\li99999999 x\\par}",
  };
  for (const std::string& rtf : cases) {
    SCOPED_TRACE(rtf.substr(0, 60));
    TRichDocument d;
    // Loading may not throw, and it must leave at least one block.
    ASSERT_NO_THROW(d = Load(rtf));
    EXPECT_FALSE(d.Blocks.empty());
    TRichLayout l(d);
    EXPECT_GE(l.Paginate(400, 500), 1);
    vcl::TMetafile mf;
    vcl::TMetafileCanvas c(mf);
    // Page 0 is drawn onto a metafile; this checks only that drawing completes.
    l.DrawPage(0, c, 0, 0);
  }
  // Within the nesting limit no text is lost: the 199 groups add nothing but "deep".
  EXPECT_EQ(Load(deep).PlainText(), "adeepb\n");
}

TEST(RtfReader, NotAnRtfFileIsAnErrorNamingTheFile) {
  const fs::path p = fs::temp_directory_path() / "packs-not-rtf.rtf";
  // The temporary stream writes and closes the file at the end of this statement, before it is
  // loaded.
  std::ofstream(p) << "hello";
  TRichDocument d;
  try {
    d.LoadFromFile(p.string());
    FAIL() << "no error";
  } catch (const vcl::Exception& e) {
    // The message names the file's path before the reason.
    EXPECT_EQ(std::string(e.what()), p.string() + ": not an RTF file");
  }
  fs::remove(p);
}

// ---- Layout -----------------------------------------------------------------------------------

namespace {

// n paragraphs in Arial at \fs24 (12 pt), each long enough to take one or two lines; props are
// control words added after each \pard.
std::string Paragraphs(int n, const std::string& props = "") {
  std::string s = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 ";
  for (int i = 0; i < n; ++i)
    s += "\\pard" + props + " Paragraph " + std::to_string(i) +
         " with some words in it to fill a line or two of the page when laid out.\\par ";
  // Callers that pop_back this closing brace can append more paragraphs; Paragraphs(0) gives just
  // the header.
  return s + "}";
}

}  // namespace

TEST(RichLayout, PaginationIsDeterministicAndFollowsTheHeight) {
  TRichDocument d = Load(Paragraphs(200));
  // Two separate layouts of one document must agree on the page count and on what a page holds.
  TRichLayout a(d), b(d);
  int pa = a.Paginate(816, 1056), pb = b.Paginate(816, 1056);
  EXPECT_EQ(pa, pb);
  EXPECT_GT(pa, 3);
  EXPECT_EQ(a.PageText(2), b.PageText(2));
  // Half the height, about twice the pages; every line on exactly one page.
  TRichLayout half(d);
  int ph = half.Paginate(816, 528);
  // Half the page height should give about twice the pages; the bounds leave room for lines that
  // do not divide evenly.
  EXPECT_GE(ph, 2 * pa - 1);
  EXPECT_LE(ph, 2 * pa + 2);
  std::string all;
  for (int i = 0; i < ph; ++i) all += half.PageText(i);
  // Equal word counts show that no line is lost or repeated across page breaks.
  EXPECT_EQ(Words(all).size(), Words(d.PlainText()).size());
  // Pages may each have their own height; none holds more than its height.
  TRichLayout mixed(d);
  // Format lays the document out at a width once; FormatNextPage then takes the next page at the
  // height given and returns false when nothing is left.
  mixed.Format(816);
  // Heights alternate 900, 300, 900, and so on by page index, and each page's used height must
  // stay within its own height.
  for (int i = 0; mixed.FormatNextPage(i % 2 ? 300 : 900); ++i) EXPECT_LE(mixed.PageUsedHeight(i), i % 2 ? 300 : 900);
  EXPECT_FALSE(mixed.FormatNextPage(900));
  // ResetPages starts again from the first page without formatting anew.
  mixed.ResetPages();
  EXPECT_TRUE(mixed.FormatNextPage(900));
}

TEST(RichLayout, BreaksAndKeeps) {
  struct Case {
    const char* name;
    std::string rtf;
    int pages;
  };
  // \sect breaks the page unless \sbknone makes the section continuous; an empty document still
  // has one page.
  const Case cases[] = {
      {"page break", R"({\rtf1 one\page two\par three\par})", 2},
      {"page break before", R"({\rtf1 one\par\pard\pagebb two\par})", 2},
      {"section break", R"({\rtf1 one\sect\sectd two\par})", 2},
      {"continuous section", R"({\rtf1 one\sect\sectd\sbknone two\par})", 1},
      {"empty document", R"({\rtf1})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRichDocument d = Load(c.rtf);
    TRichLayout l(d);
    EXPECT_EQ(l.Paginate(816, 1056), c.pages);
  }
  // A heading kept with the next paragraph moves to the next page with it.
  std::string fill = Paragraphs(0);
  fill.pop_back();
  // 80 one-line paragraphs overflow a page with no margins, so the probe finds how many lines fit.
  for (int i = 0; i < 80; ++i) fill += "\\pard line " + std::to_string(i) + "\\par ";
  TRichDocument pd = Load(fill + "}");
  TRichLayout probe(pd);
  probe.Paginate(816, 1056);
  std::string lastOnFirst = Words(probe.PageText(0)).back();
  // The last word on page 0 is the last line's number, so the count is one more; for example "41"
  // means 42 lines fit.
  const int linesOnFirst = std::stoi(lastOnFirst) + 1;
  std::string kept = Paragraphs(0);
  kept.pop_back();
  // One line fewer than fits leaves room for the heading on page 1 but not for the body, so \keepn
  // must carry the heading over to page 2.
  for (int i = 0; i < linesOnFirst - 1; ++i) kept += "\\pard line " + std::to_string(i) + "\\par ";
  kept += "\\pard\\keepn heading\\par\\pard body\\par}";
  TRichDocument kd = Load(kept);
  TRichLayout k(kd);
  ASSERT_EQ(k.Paginate(816, 1056), 2);
  EXPECT_EQ(Words(k.PageText(1)).front(), "heading");
}

TEST(RichLayout, AlignmentIndentsAndTabs) {
  TRichDocument d = Load(
      R"({\rtf1{\fonttbl{\f0 Arial;}}\f0\fs24)"
      R"(\pard\qr right\par\pard\qc centre\par\pard\li1440 indented\par\pard\tx2880 a\tab b\par\pard\tqr\tx5760 c\tab d\par)"
      R"(\pard\qj These words are justified across the whole width of the text column so that the first line ends exactly at the right edge and the last line does not.\par})");
  // No margins are set, so the text column spans the whole 816-pixel width.
  TRichLayout l(d);
  l.Paginate(816, 1056);
  TextCanvas c;
  l.DrawPage(0, c, 0, 0);
  // Finds the first run whose text begins with t (rfind at 0 is a prefix test).
  auto find = [&](const std::string& t) -> const TextRun& {
    for (const auto& r : c.runs)
      if (r.text.rfind(t, 0) == 0) return r;
    // The static fallback keeps the returned reference valid after a failed search.
    static TextRun none;
    ADD_FAILURE() << "no run " << t;
    return none;
  };
  EXPECT_EQ(find("right").right, 816);  // the page has no margins: the column's right edge
  EXPECT_NEAR((find("centre").x + find("centre").right) / 2, 408, 1);
  // \li1440 is one inch, 96 pixels.
  EXPECT_EQ(find("indented").x, 96);
  // The left tab at \tx2880 (2 inches) puts b at 192; the right tab at \tx5760 (4 inches) ends d
  // at 384.
  EXPECT_EQ(find("b").x, 192);
  EXPECT_EQ(find("d").right, 384);
  // The first justified line reaches the right edge; the last stays short.
  int rightmost = 0, lastRight = 0, firstY = -1, lastY = 0;
  // Runs below d's line belong to the justified paragraph.
  for (const auto& r : c.runs)
    if (r.y > find("d").y) {
      if (firstY < 0) firstY = r.y;
      if (r.y == firstY) rightmost = std::max(rightmost, r.right);
      // The comma operator sets both values, so lastRight ends up as the right edge of a run on
      // the lowest line.
      if (r.y >= lastY) lastY = r.y, lastRight = r.right;
    }
  EXPECT_EQ(rightmost, 816);
  EXPECT_LT(lastRight, 700);
}

// The band a viewer puts above each exported page: an empty document's page holds exactly
// one empty line of the default format (Arial 10 pt).
TEST(RichLayout, EmptyBandOccupiesOneDefaultLine) {
  TRichDocument band;
  // Clear leaves an empty document, which still lays out one empty paragraph.
  band.Clear();
  TRichLayout l(band);
  l.Format(700);
  ASSERT_TRUE(l.FormatNextPage(1000));
  vcl::TFont f;
  f.SetName("Arial");
  // A negative height is the character height in pixels: 10 pt at 96 pixels per inch is 13.33,
  // taken as 13.
  f.SetHeight(-13);
  vcl::TTextMetric tm = vcl::GetTextMetrics(f);
  // The empty line takes exactly ascent plus descent, with no extra leading.
  EXPECT_EQ(l.PageUsedHeight(0), tm.Ascent + tm.Descent);
  EXPECT_FALSE(l.FormatNextPage(1000));
  // Margins go as left, top, right, bottom; only the 20-pixel top margin is set here.
  l.SetMargins(0, 20, 0, 0);
  // Formatting again after the margins change makes the top margin count in the used height.
  l.Format(700);
  l.FormatNextPage(1000);
  EXPECT_EQ(l.PageUsedHeight(0), 20 + tm.Ascent + tm.Descent);
}

TEST(RichLayout, DrawsAtTheOriginOntoAMetafile) {
  TRichDocument d = Load(R"({\rtf1{\fonttbl{\f0 Arial;}}\f0 Hello world\par})");
  TRichLayout l(d);
  l.SetMargins(10, 20, 10, 0);
  l.Paginate(400, 300);
  TextCanvas c;
  l.DrawPage(0, c, 100, 50);
  ASSERT_EQ(c.runs.size(), 1u);
  // Drawing at the origin (100, 50) adds the 10-pixel left margin to x and the 20-pixel top margin
  // to y.
  EXPECT_EQ(c.runs[0].x, 110);
  EXPECT_GE(c.runs[0].y, 70);
  vcl::TMetafile mf;
  {
    vcl::TMetafileCanvas mc(mf);
    l.DrawPage(0, mc, 0, 0);
  }
  int texts = 0;
  const vcl::EmfReader reader = mf.Records();
  for (const auto& r : reader.Records())
    if (r.type == vcl::emf::EMR_EXTTEXTOUTW || r.type == vcl::emf::EMR_EXTTEXTOUTA) ++texts;
  EXPECT_EQ(texts, 1);
}

TEST(RtfReader, HeadersAndFootersAreDocumentsOfTheirOwn) {
  TRichDocument d = Load(
      R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Courier New;}}\f0{\header\pard\qc\f1 Page head\par}{\footerl left}{\footer\pard foot {\field{\*\fldinst PAGE}{\fldrslt 1}}\par}body\par})");
  // Header and footer groups become separate documents, and their text stays out of the body.
  EXPECT_EQ(d.PlainText(), "body\n");
  ASSERT_TRUE(d.Header && d.Footer);
  EXPECT_EQ(d.Header->PlainText(), "Page head\n");
  // Footer holds \footer, not \footerl, and its PAGE field shows the stored result 1.
  EXPECT_EQ(d.Footer->PlainText(), "foot 1\n");
  EXPECT_EQ(d.Header->Blocks[0].Paragraph->Format.Align, TRichAlign::Center);
  EXPECT_EQ(d.Header->CharFormats[d.Header->Blocks[0].Paragraph->Items[0].Format].FontName, "Courier New");
  // A header can be laid out on its own like any document.
  TRichLayout l(*d.Header);
  EXPECT_EQ(l.Paginate(600, 200), 1);
  EXPECT_FALSE(Load(R"({\rtf1 no header\par})").Header);
}

// A word far wider than a line is cut by characters into lines that each fit, and together
// hold the whole word in order (each cut measures only what it needs).
TEST(RichLayout, AWordLongerThanManyLinesIsCutIntoLinesThatFit) {
  std::string word;
  // 20000 letters cycling a to z with no space, so there is nowhere to break but between
  // characters.
  for (int i = 0; i < 20000; ++i) word += static_cast<char>('a' + i % 26);
  TRichDocument d = Load("{\\rtf1\\ansi " + word + "\\par}");
  TRichLayout l(d);
  const int pages = l.Paginate(400, 500);
  std::string all;
  for (int i = 0; i < pages; ++i) {
    const std::string text = l.PageText(i);
    // Words splits the page text at whitespace, so each piece is one drawn line, here at most 80
    // characters.
    for (const std::string& line : Words(text)) EXPECT_LE(line.size(), 80u);
    all += text;
  }
  std::string joined;
  for (const std::string& piece : Words(all)) joined += piece;
  // Joined in page order, the pieces must give back the whole word.
  EXPECT_EQ(joined, word);
}

// A file cut inside its groups gives what was read and says that the rest is lost.
TEST(RtfReader, ACutFileWarnsThatItsEndIsMissing) {
  EXPECT_EQ(Load("{\\rtf1 whole\\par}").Warnings, std::vector<std::string>{});
  // Two groups are left open, yet the text read so far is kept and a single warning is given.
  const TRichDocument cut = Load("{\\rtf1 kept {\\b bold");
  EXPECT_EQ(cut.PlainText(), "kept bold\n");
  EXPECT_EQ(cut.Warnings, std::vector<std::string>{"the file is cut short (its last group is not closed)"});
}

// A character range of a document (a report's rich-text memo shows one) keeps the formatting
// of the characters in it; tabs, line breaks and paragraph ends count one each, as in the
// RTF's own text.
TEST(RtfReader, KeepCharactersKeepsARangeWithItsFormatting) {
  // Character positions: "Skip this. " is 0-10, "Regional " 11-19, "strong" 20-25, the tab 26,
  // "growth." 27-33, the paragraph end 34, "Second" 35-40, the line break 41, "line." 42-46, the
  // paragraph end 47, "Third." 48-53.
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Skip this. Regional {\\b strong}\\tab growth.\\par "
      "Second\\line line.\\par Third.}";
  struct Case {
    int start, end;
    std::string plain;
  };
  // The end is exclusive and -1 runs to the end: 34..41 keeps the paragraph end at 34 (an empty
  // paragraph) and Second, but not the line break at 41; 35..42 takes the line break too, then
  // PlainText closes the paragraph.
  const Case cases[] = {
      {0, -1, "Skip this. Regional strong\tgrowth.\nSecond\nline.\nThird.\n"},
      {11, 34, "Regional strong\tgrowth.\n"},
      {34, 41, "\nSecond\n"},  // from the first paragraph's end
      {35, 42, "Second\n\n"},  // the line break, then the paragraph's end
      {48, -1, "Third.\n"},
      {500, -1, "\n"},  // past the end: one empty paragraph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    TRichDocument d = Load(rtf);
    d.KeepCharacters(c.start, c.end);
    EXPECT_EQ(d.PlainText(), c.plain);
  }
  TRichDocument d = Load(rtf);
  d.KeepCharacters(11, 34);
  const TRichParagraph& p = *d.Blocks.front().Paragraph;
  ASSERT_GE(p.Items.size(), 2u);
  EXPECT_EQ(p.Items[1].Text, U"strong");
  // The range starts inside the first run, yet strong keeps its bold and the text before it stays
  // plain.
  EXPECT_TRUE(d.CharFormats[static_cast<size_t>(p.Items[1].Format)].Bold);
  EXPECT_FALSE(d.CharFormats[static_cast<size_t>(p.Items[0].Format)].Bold);
}
