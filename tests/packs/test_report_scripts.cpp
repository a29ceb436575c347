// Reports in every script. Each report kind is written in its version 2 form (strings as
// UTF-16, docs/formats) with one line in each of ten scripts: the pages the packs draw hold
// every character, and vistrane-convert's PDF gives the words back to pdftotext. Text of the
// older byte forms in a double-byte code page (Shift-JIS) reaches the PDF as well.
#include <gtest/gtest.h>

#include <memory>

#include "documents/pqDocument.h"
#include "packs/ace/pqAceFile.h"
#include "packs/frp/pqFRReport.h"
#include "packs/qrp/pqQRPrinter.h"
#include "packs/rave/pqRaveFile.h"
#include "packs/rb/pqRBArchive.h"
#include "packs_support.h"
#include "support/EmfBuilder.h"
#include "support/Readers.h"
#include "support/RecordingEngine.h"
#include "support/Shell.h"

namespace {

using namespace packstest;
namespace packs = quill::packs;

struct Script {
  const char* Name;
  const char* Text;  // UTF-8
  bool Laid;         // its PDF form depends on the PDF engine's shaping or right-to-left order
};

const Script kScripts[] = {
    {"Latin", "Quarterly figures for the northern branch", false},
    {"Cyrillic", "Отчёт о продажах за квартал", false},
    {"Greek", "Αναφορά πωλήσεων του τριμήνου", false},
    {"Hebrew", "דוח מכירות רבעוני לסניף", true},
    {"Chinese", "季度销售报告", false},
    {"Japanese", "四半期の売上報告書", false},
    {"Korean", "분기별 판매 보고서", false},
    {"Arabic", "تقرير المبيعات الفصلي", true},
    {"Thai", "รายงานยอดขายรายไตรมาส", true},
    {"Devanagari", "तिमाही बिक्री रिपोर्ट", true},
};

std::u16string u16(const char* utf8) { return vcl::Utf8ToUtf16(utf8); }

vcl::TFont arial() {
  vcl::TFont f;
  f.SetName("Arial");
  f.SetHeight(-16);
  return f;
}

// The scripts one per line on a metafile page (ACE, QuickReport, FastReport).
void drawScripts(vcl::TCanvas& c) {
  c.Font() = arial();
  c.Brush().SetStyle(vcl::bsClear);
  int y = 60;
  for (const Script& s : kScripts) c.TextOutW(60, y += 40, u16(s.Text));
}

std::vector<uint8_t> writeAce() {
  packs::TAceWriter w("Scripts", 2);
  drawScripts(w.BeginPageDefaultPaper());
  return w.Bytes();
}

std::vector<uint8_t> writeQrp() {
  packs::TQRWriter w(2100, 2970, "Scripts", 2);
  drawScripts(w.BeginPage());
  return w.Bytes();
}

std::vector<uint8_t> writeFrp() {
  packs::TfrWriter w("Scripts", 2);
  w.BeginPage(794, 1123, vcl::Rect(40, 40, 40, 40));
  drawScripts(w.BeginObject());
  return w.Bytes();
}

std::vector<uint8_t> writeNdr() {
  packs::TRaveWriter w("Scripts", 2);
  w.BeginPage(8.5, 11);
  w.SetFont(arial());
  double y = 1;
  for (const Script& s : kScripts) w.TextLeft(u16(s.Text), 0.75, y += 0.45);
  return w.Bytes();
}

std::unique_ptr<packs::TppDrawText> rbText(int top, const vcl::TFont& font) {
  auto t = std::make_unique<packs::TppDrawText>();
  t->Left = 20000;
  t->Top = top;
  t->Width = 170000;
  t->Height = 8000;
  t->Font = font;
  return t;
}

std::vector<uint8_t> writeRaf() {
  packs::TppArchiveWriter w("Scripts", 2);
  packs::TppPage page;
  page.AbsolutePageNo = 1;
  int top = 20000;
  for (const Script& s : kScripts) {
    auto t = rbText(top += 12000, arial());
    t->SetWide(u16(s.Text));
    page.DrawCommands.push_back(std::move(t));
  }
  w.AddPage(page);
  return w.Bytes();
}

struct Kind {
  const char* Ext;
  std::vector<uint8_t> (*Write)();
};

const Kind kKinds[] = {
    {".ace", writeAce}, {".qrp", writeQrp}, {".frp", writeFrp}, {".ndr", writeNdr}, {".raf", writeRaf}};

class TempFolder {
public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fPath = fs::temp_directory_path() / ("qs_scripts_" + std::to_string(::getpid()) + "_" + info->name());
    fs::create_directories(fPath);
  }
  ~TempFolder() { fs::remove_all(fPath); }
  std::string operator/(const std::string& name) const { return (fPath / name).string(); }

private:
  fs::path fPath;
};

std::string save(const TempFolder& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The characters of every text line that reaches an engine.
class TextCapture : public testsupport::RecordingEngine {
public:
  std::vector<std::string> Lines;

protected:
  void RenderText(quill::TpqTextItem& item) override {
    for (size_t i = 0; i < item.Lines.size(); ++i) Lines.push_back(quill::LineTextUtf8(item, i));
  }
};

std::vector<std::string> linesReachingEngine(const std::string& path) {
  std::unique_ptr<quill::TpqDocument> doc = quill::OpenDocument(path);
  TextCapture engine;
  doc->ExportTo(path, path + ".out.txt", engine);
  return engine.Lines;
}

const std::string kConverter = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";

// The PDF of vistrane-convert as pdftotext reads it.
std::string pdfText(const std::string& input) {
  const std::string pdf = input + ".pdf";
  const testsupport::ShellRun run = testsupport::Shell(
      testsupport::ShellQuote(kConverter) + " " + testsupport::ShellQuote(input) + " " + testsupport::ShellQuote(pdf));
  EXPECT_EQ(run.status, 0) << run.out;
  return testsupport::Shell("pdftotext -enc UTF-8 " + testsupport::ShellQuote(pdf) + " -").out;
}

// Every line reaches the engine with its exact characters, in each kind.
TEST(ReportScripts, EveryKindCarriesEveryScriptToTheEngine) {
  TempFolder dir;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.Ext);
    const std::vector<std::string> lines = linesReachingEngine(save(dir, std::string("scripts") + k.Ext, k.Write()));
    // A run may reach the engine in pieces (where the recorded advances differ from the
    // engine's measure); in drawing order they join up again.
    std::string all;
    for (const std::string& l : lines) all += l;
    for (const Script& s : kScripts) EXPECT_NE(all.find(s.Text), std::string::npos) << s.Name << ": " << all;
  }
}

// vistrane-convert's PDF of each kind, read by pdftotext: the words of every script that needs
// no shaping or reordering come back; the figures of the others are printed.
TEST(ReportScripts, PdfOfEveryKindGivesBackTheWords) {
  if (!fs::exists(kConverter)) GTEST_SKIP() << "vistrane-convert is not built at " << kConverter;
  REQUIRE_READER("pdftotext");
  TempFolder dir;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.Ext);
    const std::vector<std::string> words = Words(pdfText(save(dir, std::string("scripts") + k.Ext, k.Write())));
    for (const Script& s : kScripts) {
      std::string missing;
      const double recall = Recall(words, Words(s.Text), &missing);
      if (s.Laid)
        std::cout << k.Ext << " " << s.Name << ": recall " << recall << "\n";
      else
        EXPECT_GE(recall, 0.98) << s.Name << " misses: " << missing;
    }
  }
}

// Text of the byte forms in a double-byte code page: a Shift-JIS line of a Rave text command
// and of a ReportBuilder text, in a font of the Shift-JIS character set, reaches the PDF.
TEST(ReportScripts, ShiftJisTextOfTheByteFormsReachesThePdf) {
  if (!fs::exists(kConverter)) GTEST_SKIP() << "vistrane-convert is not built at " << kConverter;
  REQUIRE_READER("pdftotext");
  const char* const japanese = "四半期の売上報告書";
  const std::string sjis = vcl::Utf16ToCodePage(u16(japanese), 932);
  vcl::TFont font = arial();
  font.SetCharset(vcl::SHIFTJIS_CHARSET);
  TempFolder dir;

  packs::TRaveWriter ndr("Shift-JIS");
  ndr.BeginPage(8.5, 11);
  ndr.SetFont(font);
  ndr.TextLeft(sjis, 1, 1.5);
  ndr.TextLeft("Latin line", 1, 2);

  packs::TppArchiveWriter raf("Shift-JIS");
  packs::TppPage page;
  page.AbsolutePageNo = 1;
  page.DrawCommands.push_back(rbText(30000, font));
  static_cast<packs::TppDrawText&>(*page.DrawCommands.back()).Text = sjis;
  raf.AddPage(page);

  for (const auto& [name, bytes] : {std::pair{"sjis.ndr", ndr.Bytes()}, std::pair{"sjis.raf", raf.Bytes()}}) {
    SCOPED_TRACE(name);
    const std::string path = save(dir, name, bytes);
    const std::vector<std::string> lines = linesReachingEngine(path);
    EXPECT_NE(std::find(lines.begin(), lines.end(), japanese), lines.end());
    std::string missing;
    EXPECT_GE(Recall(Words(pdfText(path)), Words(japanese), &missing), 0.98) << missing;
  }
}

// ---- Latin text in either version --------------------------------------------------------
// Text the system code page holds gives the engine the same items in either version: drawn
// through the pack's page player (version 1) or handed over as the file holds it (later
// versions), given as bytes or as characters.
const char* const kLatin[] = {"Quarterly figures", "Caf\u00e9 au lait, 12 \u20ac"};

void drawLatin(vcl::TCanvas& c) {
  c.Font() = arial();
  c.Brush().SetStyle(vcl::bsClear);
  int y = 60;
  for (const char* t : kLatin) c.TextOut(60, y += 40, vcl::Utf8ToAnsi(t));
}

std::vector<uint8_t> latinAce(uint16_t version) {
  packs::TAceWriter w("Latin", version);
  drawLatin(w.BeginPageDefaultPaper());
  return w.Bytes();
}

std::vector<uint8_t> latinQrp(uint16_t version) {
  packs::TQRWriter w(2100, 2970, "Latin", version);
  drawLatin(w.BeginPage());
  return w.Bytes();
}

std::vector<uint8_t> latinFrp(uint16_t version) {
  packs::TfrWriter w("Latin", version);
  w.BeginPage(794, 1123, vcl::Rect(40, 40, 40, 40));
  drawLatin(w.BeginObject());
  drawLatin(w.BeginObject());
  return w.Bytes();
}

std::vector<uint8_t> latinNdr(uint16_t version) {
  packs::TRaveWriter w("Latin", version);
  w.BeginPage(8.5, 11);
  w.SetFont(arial());
  for (const char* t : kLatin) {
    if (version == 1) {
      w.TextLeft(vcl::Utf8ToAnsi(t), 1, 1);
      w.TextJustify(vcl::Utf8ToAnsi(t), 1, 2, 4);
    } else {
      w.TextLeft(u16(t), 1, 1);
      w.TextJustify(u16(t), 1, 2, 4);
    }
  }
  return w.Bytes();
}

std::vector<uint8_t> latinRaf(uint16_t version) {
  packs::TppArchiveWriter w("Latin", version);
  packs::TppPage page;
  page.AbsolutePageNo = 1;
  auto t = rbText(30000, arial());
  t->WordWrap = true;
  t->TextAlignment = packs::taFullJustified;
  if (version == 1) {
    t->Text = vcl::Utf8ToAnsi(kLatin[1]);
    t->WrappedText = {vcl::Utf8ToAnsi(kLatin[0]), vcl::Utf8ToAnsi(kLatin[1]) + packs::kEndOfParagraph};
  } else {
    t->SetWide(u16(kLatin[1]), {u16(kLatin[0]), u16(kLatin[1]) + char16_t(packs::kEndOfParagraph)});
  }
  page.DrawCommands.push_back(std::move(t));
  w.AddPage(page);
  return w.Bytes();
}

TEST(ReportScripts, TextOfTheSystemCodePageGivesTheSameItemsInEitherVersion) {
  const std::pair<const char*, std::vector<uint8_t> (*)(uint16_t)> kinds[] = {
      {".ace", latinAce}, {".qrp", latinQrp}, {".frp", latinFrp}, {".ndr", latinNdr}, {".raf", latinRaf}};
  TempFolder dir;
  for (const auto& [ext, write] : kinds) {
    SCOPED_TRACE(ext);
    std::vector<std::string> logs[2];
    for (uint16_t version : {1, 2}) {
      const std::string path = save(dir, "latin" + std::to_string(version) + ext, write(version));
      std::unique_ptr<quill::TpqDocument> doc = quill::OpenDocument(path);
      testsupport::RecordingEngine engine;
      doc->ExportTo(path, path + ".out.txt", engine);
      logs[version - 1] = engine.Log;
    }
    EXPECT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[0], logs[1]);
  }
}

// ---- Wide strings -----------------------------------------------------------------------------
// A wide string whose unit count runs past its block is damage, wherever it stands; a version 1
// writer refuses text given as characters.
TEST(ReportScripts, WideStringsAreCheckedAgainstTheirBlock) {
  auto withTitleCount = [](std::vector<uint8_t> b, uint32_t units) {
    // The title is the first field of the header block (after the 12-byte file header).
    for (int i = 0; i < 4; ++i) b[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(units >> (8 * i));
    return b;
  };
  const std::vector<uint8_t> ace = writeAce();
  // "Scripts" is 7 units: 8 runs one byte past the header's 4 + 14 bytes.
  for (uint32_t units : {8u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(units);
    packs::TAceFile f;
    const std::vector<uint8_t> b = withTitleCount(ace, units);
    try {
      f.LoadFromBytes(b.data(), b.size());
      ADD_FAILURE() << "accepted";
    } catch (const packs::EpqReportFileError& e) {
      EXPECT_EQ(e.Message(), "the header is cut short");
    }
  }
  packs::TAceFile whole;
  whole.LoadFromBytes(ace.data(), ace.size());
  EXPECT_EQ(whole.Title(), "Scripts");

  packs::TRaveWriter v1;
  v1.BeginPage(8.5, 11);
  EXPECT_THROW(v1.TextLeft(u"\u0928\u092E", 1, 1), packs::EpqReportFileError);
}

// A page metafile whose line is the byte record (EMR_EXTTEXTOUTA) of Shift-JIS bytes in a
// font of the Shift-JIS character set.
std::vector<uint8_t> sjisPageMetafile(const std::string& sjis) {
  testsupport::EmfBuilder b;
  vcl::TFont font = arial();
  font.SetCharset(vcl::SHIFTJIS_CHARSET);
  b.writer().CreateFont(1, font, 0);
  b.select(1).bkMode(vcl::TRANSPARENT);
  vcl::emf::ByteWriter o = b.writer().Begin(vcl::emf::EMR_EXTTEXTOUTA);
  o.rect(vcl::TRect{100, 100, 400, 120}).u32(1).f32(0).f32(0);
  o.i32(100).i32(100).u32(static_cast<uint32_t>(sjis.size())).u32(76).u32(0);
  o.rect(vcl::TRect{0, 0, -1, -1}).u32(0);
  for (char c : sjis) o.u8(static_cast<uint8_t>(c));
  o.padTo4();
  b.writer().End();
  return b.Bytes(794, 1123);
}

// Version 1 page files of one such page.
std::vector<uint8_t> pageFile(const packs::TpqPageFileKind& kind, std::vector<uint8_t> header,
                              std::vector<uint8_t> info, std::vector<uint8_t> drawing) {
  packs::TpqPageFileContent c;
  c.Version = 1;
  c.Header = std::move(header);
  c.Pages.push_back({std::move(info), {std::move(drawing)}});
  return packs::WritePageFile(kind, c);
}

// The same through the page files: the metafile's byte record reaches the PDF.
TEST(ReportScripts, ShiftJisByteRecordOfAPageMetafileReachesThePdf) {
  if (!fs::exists(kConverter)) GTEST_SKIP() << "vistrane-convert is not built at " << kConverter;
  REQUIRE_READER("pdftotext");
  const char* const japanese = "四半期の売上報告書";
  const std::vector<uint8_t> emf = sjisPageMetafile(vcl::Utf16ToCodePage(u16(japanese), 932));
  packs::TpqByteWriter title, qrHeader, aceInfo, frInfo;
  title.Bytes("Shift-JIS");
  qrHeader.U32(2100), qrHeader.U32(2970), qrHeader.Bytes("Shift-JIS");
  aceInfo.U16(1), aceInfo.U16(0);
  for (int v : {0, 0, 794, 1123, 40, 40, 40, 40}) frInfo.I32(v);
  TempFolder dir;
  struct File {
    const char* Name;
    std::vector<uint8_t> Bytes;
    // QuickReport pages reach the engine as the file holds them, and a face for the byte
    // record's characters is the metafile processor's to find: its PDF is not checked here.
    bool CheckPdf;
  };
  const File files[] = {
      {"sjis.ace", pageFile(packs::kAceFileKind, title.Data(), aceInfo.Data(), emf), true},
      {"sjis.qrp", pageFile(packs::kQRFileKind, qrHeader.Data(), {}, emf), false},
      {"sjis.frp", pageFile(packs::kFRFileKind, title.Data(), frInfo.Data(), emf), true},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.Name);
    const std::string path = save(dir, f.Name, f.Bytes);
    std::string all;
    for (const std::string& l : linesReachingEngine(path)) all += l;
    EXPECT_NE(all.find(japanese), std::string::npos) << all;
    if (!f.CheckPdf) continue;
    std::string missing;
    EXPECT_GE(Recall(Words(pdfText(path)), Words(japanese), &missing), 0.98) << missing;
  }
}

}  // namespace
