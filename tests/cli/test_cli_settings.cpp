// Engine settings by name: the descriptions themselves, and --set / --list-settings of the
// built converter, with real readers judging the files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "documents/pqEngineSettings.h"
#include "documents/pqOutputFormats.h"
#include "images/pqTXTEng.h"
#include "pdf/pqExPDFEng.h"
#include "platform/Graphics.h"
#include "tests/support/PdfReaders.h"
#include "tests/support/Readers.h"
#include "tests/support/TempPaths.h"

namespace fs = std::filesystem;
using namespace quill;

namespace {

// The built converter every CliSettings test runs; no test here skips when it is missing.
const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
// The invoice sample in the source tree is the input of every CliSettings conversion.
const std::string kSample = std::string(VISTRANE_SOURCE_DIR) + "/samples/invoice.emf";

struct CliRun {
  int status = -1;
  std::string out, err;
};

// An unopened file inserts no characters, so a missing log reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Both logs use the same two temporary names on every call, so each run overwrites the previous
// run's output.
CliRun convert(const std::string& args) {
  const std::string out = testsupport::TempPath("stdout.log"), err = testsupport::TempPath("stderr.log");
  // The font library's leaks are not ours to judge here.
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 '" + kBinary + "' " + args + " >'" + out + "' 2>'" + err + "'";
  int raw = std::system(cmd.c_str());
  // The braces fill CliRun in member order: status, then out, then err.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

}  // namespace

// Every described setting of every format reads back what it was given, and every value of
// an enumeration selects exactly that value: a wrong getter or setter shows up here.
TEST(SettingsDescription, EverySettingOfEveryFormatRoundTrips) {
  // Creates a fresh engine for each registered format and walks every setting that EngineSettings
  // describes for it.
  for (const TpqOutputFormat& format : OutputFormats()) {
    std::unique_ptr<TpqCustomDocumentEngine> engine = format.Create();
    // Any message dialog the engine raises is answered with mrOk at once; ResetHooks at the end of
    // the test removes the hook.
    vcl::SetMessageDlgHook([](const std::string&, vcl::TMsgDlgType, unsigned) { return vcl::mrOk; });
    for (const TpqSettingInfo& info : EngineSettings(*engine)) {
      SCOPED_TRACE(format.Names.front() + " " + info.Name);
      ASSERT_TRUE(info.Get && info.Set);
      // Writing back the value just read must leave it unchanged, which checks that Get and Set
      // agree on the text form.
      const std::string before = info.Get(*engine);
      info.Set(*engine, before);
      EXPECT_EQ(info.Get(*engine), before);
      // Only enumerations go on to the per-value loop, and MeasurementUnit is left out of it.
      if (info.Type != stEnumeration || info.Name == "MeasurementUnit") continue;
      for (const TpqSettingValue& v : info.Values) {
        try {
          info.Set(*engine, v.Name);
        } catch (const ESettingError& e) {
          // Refused by the engine: formats it cannot write, and RTF cannot tile a background.
          const bool rtfTile = format.Names.front() == "rtf" && v.Name == "dtTile";
          // Only ImageSettings.OutputImageFormat, or RTF's dtTile, may refuse a listed value. A
          // refused value must not be left set.
          EXPECT_TRUE(info.Name == "ImageSettings.OutputImageFormat" || rtfTile) << e.Message();
          EXPECT_NE(info.Get(*engine), v.Name);
          continue;
        }
        EXPECT_EQ(info.Get(*engine), v.Name);
      }
      // The value read at the start is restored, so later settings of the same engine are tested
      // from its defaults.
      info.Set(*engine, before);
    }
  }
  vcl::ResetHooks();
}

TEST(SettingsDescription, ValuesAreParsedStrictlyAndNamed) {
  // A single PDF engine takes every case in turn, so accepted assignments build on one another.
  TpqExPDFEngine pdf;
  struct Case {
    std::string assignment;
    bool ok;
    std::string readBack;  // setting=value read back when ok
  };
  // Accepted cases show that names match case-insensitively, that a unique suffix such as
  // EmbedTrueTypeFonts resolves to its full name, that "off" reads back as false, and that set
  // members read back sorted with no spaces. Rejected cases include an ambiguous suffix, a number
  // where an enumeration is expected, a missing '=', a password, and a picture file that does not
  // exist.
  const Case cases[] = {
      {"Compression.Level=clFastest", true, "Compression.Level=clFastest"},
      {"compression.level=clnormal", true, "Compression.Level=clNormal"},
      {"EmbedTrueTypeFonts=etfSubset", true, "Preferences.EmbedTrueTypeFonts=etfSubset"},
      {"Compression.Enabled=off", true, "Compression.Enabled=false"},
      {"Encryption.UserPermissions=AllowPrint, AllowCopy", true, "Encryption.UserPermissions=AllowCopy,AllowPrint"},
      {"Encryption.UserPermissions=", true, "Encryption.UserPermissions="},
      {"BackgroundColor=#FF8000", true, "BackgroundColor=#FF8000"},
      {"ViewerPreferences.PresentationMode.Duration=5", true, "ViewerPreferences.PresentationMode.Duration=5"},
      {"DefaultFont.Style=fsItalic, fsBold", true, "DefaultFont.Style=fsBold,fsItalic"},
      {"DefaultFont.Color=#102030", true, "DefaultFont.Color=#102030"},
      {"BackgroundImage=", true, "BackgroundImage="},
      {"Compression.Level=3", false, ""},
      {"Compression.Enabled=maybe", false, ""},
      {"ImageSettings.JPEGQuality=0", false, ""},
      {"ImageSettings.JPEGQuality=12x", false, ""},
      {"BackgroundColor=red", false, ""},
      {"Encryption.UserPermissions=AllowPrint,AllowEverything", false, ""},
      {"Page.Width=3", false, ""},  // only with a custom paper size
      {"Enabled=true", false, ""},  // several settings end in .Enabled
      {"Encryption.OwnerPassword=secret", false, ""},
      {"NoSuchThing=1", false, ""},
      {"Compression.Level", false, ""},
      {"DefaultFont.Style=fsHeavy", false, ""},
      {"BackgroundImage=/no/such/picture.png", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    if (!c.ok) {
      try {
        ApplySettings(pdf, {c.assignment});
        ADD_FAILURE() << "accepted";
      } catch (const ESettingError& e) {
        // The message names the setting it is about.
        std::string name = c.assignment.substr(0, c.assignment.find('='));
        EXPECT_NE(e.Message().find(name.substr(name.rfind('.') + 1)), std::string::npos) << e.Message();
      }
      continue;
    }
    // The read-back text is split at '=' into the full setting name, used to find the setting, and
    // the value its getter must now return.
    ApplySettings(pdf, {c.assignment});
    size_t eq = c.readBack.find('=');
    TpqSettingList list = EngineSettings(pdf);
    const TpqSettingInfo* info = FindSetting(list, c.readBack.substr(0, eq));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Get(pdf), c.readBack.substr(eq + 1));
  }
  // The owner password was refused above, so it must still be empty.
  EXPECT_TRUE(pdf.Encryption().OwnerPassword().empty());
  // Text given as UTF-8 (a command line) is held in the engine's code page.
  ApplySettings(pdf, {"DocInfo.Title=Caf\xC3\xA9"});
  EXPECT_EQ(pdf.DocInfo().Title(), "Caf\xE9");
  // Settings apply in order: a custom paper size first lets the width be set.
  ApplySettings(pdf, {"Page.PaperSize=psCustom", "MeasurementUnit=muMM", "Page.Width=100"});
  // The width is compared in pixels after 100 is given in millimetres; without psCustom first,
  // Page.Width is refused, as in the cases above.
  EXPECT_NEAR(pdf.Page().WidthPx(), 378.0, 1e-6);
}

TEST(CliSettings, SubsetFontsThroughSetAreSubsetInTheFile) {
  REQUIRE_READER("pdffonts");
  const std::string subset = testsupport::TempPath("subset.pdf"), none = testsupport::TempPath("none.pdf");
  // One file with fonts set to etfSubset through --set, one with the defaults.
  ASSERT_EQ(convert("--set EmbedTrueTypeFonts=etfSubset '" + kSample + "' '" + subset + "'").status, 0);
  ASSERT_EQ(convert("'" + kSample + "' '" + none + "'").status, 0);
  auto rows = testsupport::PdfFontRows(subset);
  ASSERT_FALSE(rows.empty());
  // Every font row of the subset file must be embedded and subset, and, with the default etfNone,
  // none in the other file may be embedded.
  for (const auto& r : rows) {
    EXPECT_EQ(r.emb, "yes") << r.name;
    EXPECT_EQ(r.sub, "yes") << r.name;
  }
  for (const auto& r : testsupport::PdfFontRows(none)) EXPECT_EQ(r.emb, "no") << r.name;
  testsupport::ExpectQpdfClean(subset);
}

TEST(CliSettings, CompressionSettingsReachTheContentStreams) {
  REQUIRE_READER("qpdf");
  struct Case {
    std::string set, file;
  };
  // The order matters: sizes[0], [1] and [2] are compared by index below.
  const Case cases[] = {{"--set Compression.Level=clMaxCompress", "max.pdf"},
                        {"--set Compression.Level=clFastest", "fastest.pdf"},
                        {"--set Compression.Enabled=false", "plain.pdf"}};
  std::vector<uintmax_t> sizes;
  for (const Case& c : cases) {
    const std::string out = testsupport::TempPath(c.file);
    CliRun r = convert(c.set + " '" + kSample + "' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    testsupport::ExpectQpdfClean(out);
    sizes.push_back(fs::file_size(out));
  }
  // Level clFastest stores the content streams without deflating them.
  EXPECT_LT(sizes[0], sizes[1]);
  // Maximum compression must give a smaller file than both the fastest level and compression
  // turned off.
  EXPECT_LT(sizes[0], sizes[2]);
}

// The RTF layout chosen with --set reaches the file: lines of tab-separated cells instead of
// a positioned frame a text.
TEST(CliSettings, RtfEncodingTypeThroughSetChangesTheLayout) {
  const std::string framed = testsupport::TempPath("framed.rtf"), tabbed = testsupport::TempPath("tabbed.rtf");
  CliRun a = convert("'" + kSample + "' '" + framed + "'");
  ASSERT_EQ(a.status, 0) << a.err;
  CliRun b = convert("--set DocumentEncodingType=etEaseOfEditing '" + kSample + "' '" + tabbed + "'");
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string f = slurp(framed), t = slurp(tabbed);
  // The default layout uses \overlay groups and no {\tab; etEaseOfEditing is the reverse.
  EXPECT_NE(f.find("\\overlay{\\f"), std::string::npos);
  EXPECT_EQ(f.find("{\\tab"), std::string::npos);
  EXPECT_NE(t.find("{\\tab"), std::string::npos);
  EXPECT_EQ(t.find("\\overlay{\\f"), std::string::npos);
}

TEST(CliSettings, BadNamesAndValuesExitTwoNamingThemAndWriteNothing) {
  struct Case {
    std::string args, named;
    // Settings that belong to the RTF engine need an .rtf target, so those cases override the
    // default bad.pdf.
    std::string file = "bad.pdf";
  };
  const Case cases[] = {
      {"--set NoSuchSetting=1", "NoSuchSetting"},
      {"--set BackgroundImageDisplayType=dtTile", "does not support Tile display type", "bad.rtf"},
      {"--set DocumentEncodingType=etLoose", "etLoose", "bad.rtf"},
      {"--set Compression.Level=clHuge", "clHuge"},
      {"--set ImageSettings.JPEGQuality=101", "JPEGQuality"},
      {"--set Encryption.UserPassword=letmein", "Encryption.UserPassword"},
      {"--set Compression.Level", "Compression.Level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = testsupport::TempPath(c.file);
    CliRun r = convert(c.args + " '" + kSample + "' '" + out + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    // The refusal is a single line that names the bad setting or value.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The password given on the command line must never be echoed back.
    EXPECT_EQ(r.err.find("letmein"), std::string::npos);
    // Exit 2 comes before anything is written: the target file must not exist.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(CliSettings, ListSettingsShowsTypesValuesAndDefaults) {
  CliRun r = convert("--list-settings pdf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Compression.Level  Enumeration (clFastest, clNormal, clMaxCompress)  default: clMaxCompress"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Preferences.EmbedTrueTypeFonts  Enumeration (etfNone, etfFull, etfSubset)  default: etfNone"),
            std::string::npos);
  EXPECT_NE(r.out.find("Page.Width  Float  default: "), std::string::npos);
  // The user password is listed but marked as settable only through a password file, which matches
  // --set refusing it above.
  EXPECT_NE(r.out.find("Encryption.UserPassword  String  password file only"), std::string::npos);
  // Every format lists at least the shared settings, and its own.
  const std::pair<std::string, std::string> own[] = {
      {"html", "Navigator.Enabled"},
      {"xhtml", "TOCPageSettings.Title"},
      {"svg", "Preferences.ActiveHyperLinks"},
      {"txt", "LineSpacing  Enumeration (lsActual"},
      {"xls", "Preferences.PagesPerWorksheet"},
      {"wb1", "Formatting.ScaleX"},
      {"png", "ColorType"},
      {"tif", "CompressionType  Enumeration (ctNone, ctPackBits, ctZip)"},
      {"jpg", "Quality  Integer (1..100)"},
      {"gif", "Monochrome"},
      {"emf", "ScaleY"},
      {"rtf",
       "DocumentEncodingType  Enumeration (etPositionalAccuracy, etEaseOfEditing)  default: etPositionalAccuracy"},
      {"rtf", "Preferences.GraphicDataInBinary  Boolean  default: false"}};
  // Every format must list the shared settings and one line of its own. The leading "\n" anchors a
  // name at the start of a line, so a longer name that ends in the same text cannot match.
  for (const auto& [format, line] : own) {
    CliRun l = convert("--list-settings " + format);
    EXPECT_EQ(l.status, 0) << format;
    EXPECT_NE(l.out.find("DocInfo.Title  String"), std::string::npos) << format;
    EXPECT_NE(l.out.find("\nBackgroundImage  String  default: \"\""), std::string::npos) << format;
    EXPECT_NE(l.out.find("\nDefaultFont.Style  Set (fsBold, fsItalic, fsUnderline, fsStrikeOut)"), std::string::npos)
        << format;
    EXPECT_NE(l.out.find("\nDefaultFont.Color  Color  default: #000000"), std::string::npos) << format;
    EXPECT_NE(l.out.find(line), std::string::npos) << format << "\n" << l.out;
  }
  // The navigator's link characters are engine text (code page 1252 here): listed as UTF-8.
  CliRun html = convert("--list-settings html");
  // The expected default is a two-byte UTF-8 sequence, not the engine's single code-page byte.
  EXPECT_NE(html.out.find("Navigator.LinkTextFirst  String  default: \"\xC3\x99\""), std::string::npos) << html.out;
  EXPECT_NE(html.out.find("Navigator.LinkFont.Style  Set"), std::string::npos);
  EXPECT_NE(html.out.find("Navigator.LinkFont.Color  Color  default: #0000FF"), std::string::npos);
  EXPECT_NE(html.out.find("TOCPageSettings.TitleFont.Color  Color"), std::string::npos);
  REQUIRE_READER("iconv");
  const std::string listing = testsupport::TempPath("html-settings.txt");
  std::ofstream(listing, std::ios::binary) << html.out;
  // iconv from UTF-8 to UTF-8 fails on any invalid sequence, so exit 0 means the whole listing is
  // valid UTF-8.
  EXPECT_EQ(testsupport::Shell("iconv -f UTF-8 -t UTF-8 '" + listing + "' >/dev/null").status, 0);

  // An unknown format name is a usage error, exit 2, and the message names it.
  CliRun bad = convert("--list-settings docx");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("docx"), std::string::npos);
}

// A background picture given by file reaches the page: the sample's 640 x 360 page has a
// blank middle, where the centred red picture shows.
TEST(CliSettings, BackgroundImageFromAFileIsDrawnBehindThePage) {
  REQUIRE_READER("pdftoppm");
  REQUIRE_READER("convert");
  // A 16 x 16 bitmap filled entirely with red is the background picture.
  const std::string picture = testsupport::TempPath("back.bmp");
  vcl::TBitmap bmp;
  bmp.SetSize(16, 16);
  bmp.Canvas().Brush().SetColor(vcl::clRed);
  bmp.Canvas().FillRect(vcl::Rect(0, 0, 16, 16));
  bmp.SaveToFile(picture);
  for (const bool withPicture : {false, true}) {
    SCOPED_TRACE(withPicture);
    const std::string out = testsupport::TempPath(withPicture ? "with.pdf" : "without.pdf");
    // The first pass uses no picture and the second passes the bitmap through --set
    // BackgroundImage, so the same pixel can be compared in both.
    CliRun r = convert((withPicture ? "--set BackgroundImage='" + picture + "' " : std::string()) + "'" + kSample +
                       "' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // At -r 72, one pixel is one PDF point. -singlefile writes out + ".png", and convert prints
    // the colour of pixel (240,135) in srgb form.
    const testsupport::ShellRun middle =
        testsupport::Shell("pdftoppm -r 72 -png -singlefile '" + out + "' '" + out + "' && convert '" + out +
                           ".png' -format '%[pixel:p{240,135}]' info:");
    EXPECT_EQ(middle.out, withPicture ? "srgb(255,0,0)" : "srgb(255,255,255)");
  }
}
