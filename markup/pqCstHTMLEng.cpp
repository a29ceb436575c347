#include "markup/pqCstHTMLEng.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/pqDocItems.h"
#include "engine/pqUtils.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"

namespace quill {

const char* const SHTMLDescription = "HyperText Markup Language";
const char* const SHTMLImageFormatError = "HTML Engine does not support this image format";
const char* const SCSSFileCreateError = "CSS File Creation Error";
const char* const SJSFileCreateError = "JavaScript File Creation Error";
const char* const SHTMLProducer = "Tarvelle Quillstone v1.01";

namespace {

const char* const kHtmlDoctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 transitional//EN\">\r\n<html> <head>\r\n";
const char* const kXhtmlDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"> <head>\r\n";

// A style sheet or script file that cannot be written: the file-creation error with its own
// message.
class ESideFileError : public EFileCreateError {
public:
  ESideFileError(std::string message, std::string fileName, std::string reason)
      : EFileCreateError(std::move(fileName), std::move(reason)), fMessage(std::move(message)) {}
  const char* what() const noexcept override { return fMessage.c_str(); }

private:
  std::string fMessage;
};

// Where a style sheet or script named by the user goes: a bare name ("my.css") beside the
// output file, whatever folder the program runs in, since the page links to it by name
// alone; a name with a folder as given.
std::string besideOutput(const std::string& name, const std::string& outputName) {
  if (name.find('/') != std::string::npos) return name;
  const size_t slash = outputName.rfind('/');
  return slash == std::string::npos ? name : outputName.substr(0, slash + 1) + name;
}

bool sameFont(const TFont& a, const TFont& b) {
  return a.Size() == b.Size() && a.Name() == b.Name() && a.Style() == b.Style() && a.Color() == b.Color();
}

// Drops trailing blanks (unless told to keep them) and control characters, and leading control
// characters; leading blanks stay.
std::string trimForText(const std::string& s, bool keepTrailingBlanks) {
  size_t b = 0, e = s.size();
  const unsigned char last = keepTrailingBlanks ? ' ' - 1 : ' ';
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= last) --e;
  while (b < e && static_cast<unsigned char>(s[b]) < ' ') ++b;
  return s.substr(b, e - b);
}

// Text of a font whose code page is not the system one: the page holds its characters, not
// its bytes.
bool ownCodePage(const TFont& font) { return TextCodePageOf(font) != SystemCodePage(); }

// The characters of an item's lines must be read from the item (not its bytes taken as
// they are) when a line holds characters no code page holds or its font has its own.
bool readsCharacters(const TpqTextItem& item) {
  if (ownCodePage(item.Font)) return true;
  return std::any_of(item.Wide.begin(), item.Wide.end(), [](const std::u16string& w) { return !w.empty(); });
}

// The font's bytes as UTF-8.
std::string fontTextUtf8(const std::string& bytes, const TFont& font) {
  return Utf16ToUtf8(DecodeFontText(bytes, font));
}

// Every hexadecimal character reference ("&#x416;") of UTF-8 markup as the character
// itself. The text's own ampersands are escaped (&amp;), so every such reference is one the
// engine wrote for a character the system code page lacks.
std::string resolveHexReferences(const std::string& s) {
  if (s.find("&#x") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "&#x") == 0 && i + 3 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      char* end = nullptr;
      const unsigned long c = std::strtoul(s.c_str() + i + 3, &end, 16);
      if (*end == ';' && c <= 0x10FFFF) {
        AppendUtf8(out, static_cast<char32_t>(c));
        i = static_cast<size_t>(end - s.c_str()) + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
  return LowerCase(s.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

std::string autoScrollScript() {
  static const char* const lines[][2] = {
      {"", "var speed = 1;"},
      {"", "var currentpos = 0, alt = 1, curpos1 = 0, curpos2 = -1;"},
      {"", "function initialize() {"},
      {"\t", "startit();"},
      {"", "}"},
      {"", "function scrollwindow() {"},
      {"\t", "if(document.all) temp=document.body.scrollTop;"},
      {"\t", "else temp=window.pageYOffset;"},
      {"\t", "if(alt==0) alt = 1;"},
      {"\t", "else alt = 0;"},
      {"\t", "if(alt==0) curpos1 = temp;"},
      {"\t", "else curpos2 = temp;"},
      {"", "if(curpos1!=curpos2) {"},
      {"\t\t", "if (document.all) currentpos = document.body.scrollTop + speed;"},
      {"\t\t", "else currentpos = window.pageYOffset + speed;"},
      {"\t\t", "window.scroll(0, currentpos);"},
      {"\t", "}"},
      {"", "else{"},
      {"\t\t", "currentpos = 0;"},
      {"\t\t", "window.scroll(0, currentpos);"},
      {"\t", "}"},
      {"", "}"},
      {"", "function startit(){"},
      {"\t", "setInterval(\"scrollwindow()\", 25);"},
      {"", "}"},
  };
  std::string s = "\r\n";
  for (const auto& l : lines) s += std::string(l[0]) + l[1] + "\r\n";
  return s;
}

void writeAll(TFileStream& f, TStream& data) {
  data.SetPosition(0);
  f.CopyFrom(data, 0);
}

// The SHA-256 digest of a drawn bitmap's size, transparency, key colour and pixels.
std::string drawnDigest(const TBitmap& bitmap, bool transparent, TColor key, size_t count) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  const int64_t head[4] = {bitmap.Width(), bitmap.Height(), transparent ? 1 : 0, static_cast<int64_t>(key)};
  sha256_update(&ctx, sizeof head, reinterpret_cast<const uint8_t*>(head));
  sha256_update(&ctx, count * sizeof(uint32_t), reinterpret_cast<const uint8_t*>(bitmap.Bits()));
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

}  // namespace

// ---- Preferences -------------------------------------------------------------------------

void TpqHTMLPreferences::Assign(const TpqPreferences& src) {
  TpqPlainSheetPreferences::Assign(src);
  if (auto* p = dynamic_cast<const TpqHTMLPreferences*>(&src)) {
    fSingleFile = p->fSingleFile;
    fAutoScroll = p->fAutoScroll;
    fOptimizeForIE = p->fOptimizeForIE;
    fPageEndLines = p->fPageEndLines;
  }
}

// ---- Engine ------------------------------------------------------------------------------

TpqCustomHTMLEngine::TpqCustomHTMLEngine(TComponent* owner) : TpqCustomPlainsheetEngine(owner) {
  RecreatePreferences();
  SetFileExtension("htm");
  SetFileDescription(SHTMLDescription);
  SetCapabilities({ecText, ecImage, ecShape, ecImageScaling, ecImageNaturalSize});
}

TpqCustomHTMLEngine::~TpqCustomHTMLEngine() = default;

std::unique_ptr<TpqPreferences> TpqCustomHTMLEngine::GetPreferencesClass() const {
  return std::make_unique<TpqHTMLPreferences>();
}

bool TpqCustomHTMLEngine::CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) {
  if (format != ifMetafile) return true;
  errorMessage = SHTMLImageFormatError;
  return false;
}

void TpqCustomHTMLEngine::PrepareEMailInfo() {
  TpqCustomPlainsheetEngine::PrepareEMailInfo();
  TStrings& list = EMailInfo().Attachments;
  for (const std::string& f : fExtraFiles)
    if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
}

void TpqCustomHTMLEngine::NewPage() {
  TpqCustomPlainsheetEngine::NewPage();
  if (!DocumentOpen()) return;
  if (PageCount() == 1) fPageFiles.clear();
  const TpqHTMLPreferences& p = HTMLPreferences();
  std::string name = FileName();
  if (!p.SingleFile()) {
    name += std::to_string(PageCount());
    if (!p.OutputToUserStream() && !p.ProcessAfterEachPage() && OnNeedFileName)
      OnNeedFileName(*this, name, PageCount());
  }
  fPageFiles.push_back(name + "." + FileExtension());
}

std::unique_ptr<TFileStream> TpqCustomHTMLEngine::CreateExtraFile(const std::string& fileName) {
  auto f = CreateOutputFile(fileName);
  fExtraFiles.push_back(fileName);
  return f;
}

double TpqCustomHTMLEngine::PageOffset() const {
  if (!const_cast<TpqCustomHTMLEngine*>(this)->HTMLPreferences().SingleFile()) return 0;
  return fPageTop + 2;
}

std::string TpqCustomHTMLEngine::escape(const std::string& text) const { return EscapeText(text, Dialect()); }

std::string TpqCustomHTMLEngine::fileText(std::string text) const {
  return Dialect() == THTMLDialect::Xhtml ? resolveHexReferences(AnsiToUtf8(text)) : text;
}

// Markup made from UTF-8 text as the page holds it until the file is written (HeldText);
// fileText writes XHTML's hexadecimal references as the characters.
std::string TpqCustomHTMLEngine::bodyText(const std::string& utf8) const {
  return HeldText(utf8, SystemCodePage(), Dialect());
}

// ---- Document and pages ------------------------------------------------------------------

void TpqCustomHTMLEngine::RenderDocBegin() {
  const TpqHTMLPreferences& p = HTMLPreferences();
  fNavMetrics = {};
  fNavMetrics.fontName = fNavigator.UseTextLinks ? "Arial" : "Wingdings";
  double w = 0, h = 0;
  if (fNavigator.UseTextLinks) {
    const TSize s = TextSize(fNavigator.LinkTextFirst + " ", fNavigator.LinkFont);
    w = s.cx, h = s.cy;
  } else if (!p.SingleFile() && fNavigator.Enabled) {
    // Only a navigator that can appear needs its picture; a missing file stops the export.
    TPicture pic;
    pic.LoadFromFile(fNavigator.LinkImageFirst);
    w = 1.5 * pic.Width(), h = 1.5 * pic.Height();
  }
  fNavMetrics.width = fNavigator.NavigatorOrientation == noHorizontal ? 4.5 * w : w;
  fNavMetrics.height = fNavigator.NavigatorOrientation == noHorizontal ? h : 4.5 * h;

  fBodySpool.reset();
  fBody.clear();
  fBody.reserve(64 * 1024);
  fClasses.clear();
  fClassIndex.clear();
  fPos = p.OptimizeForIE() ? "" : "position: absolute; ";
  fImageRegistry.clear();
  fDrawn.clear();
  fExtraFiles.clear();
  fBackgroundFile.clear();
  fPageTop = 0;
  fEndLineTop = 0;
  if (p.SingleFile() && !p.OutputToUserStream()) fPageStream = CreateOutputFile(fPageFiles.front());
}

void TpqCustomHTMLEngine::RenderPageBegin() {
  const TpqHTMLPreferences& p = HTMLPreferences();
  if (p.SingleFile()) return;
  fBody.clear();
  if (!fStylesToCSS) {
    fClasses.clear();
    fClassIndex.clear();
  }
  // The page's file is made before anything it refers to, so it comes first in CreatedFiles.
  if (!p.OutputToUserStream()) fPageStream = CreateOutputFile(fPageFiles.at(static_cast<size_t>(CurrentPage() - 1)));
}

void TpqCustomHTMLEngine::RenderPageEnd() {
  const TpqHTMLPreferences& p = HTMLPreferences();
  const TpqPageItem* page = OutputPageItem();
  const double pageW = page ? page->Page.WidthPx() : 0, pageH = page ? page->Page.HeightPx() : 0;
  // Each page of a single file starts below the one before, whatever their heights.
  const long long endLineTop = fEndLineTop + RoundHalfEven(pageH - 2);
  if (p.SingleFile() && p.PageEndLines()) {
    const std::string top = std::to_string(endLineTop);
    const std::string width = std::to_string(RoundHalfEven(pageW) - 10);
    fBody += "<div style=\"" + fPos + "top: " + top + "px\">";
    fBody += Dialect() == THTMLDialect::Xhtml ? "<hr size=\"2\" width=\"" + width + "\" noshade=\"noshade\"></hr>"
                                              : "<hr size= 2 width= " + width + " noshade></hr>";
    fBody += "</div>\r\n";
  }
  if (TOCCount() > 0) WriteTOCAnchors(fBody);
  fEndLineTop = endLineTop;
  fPageTop += RoundHalfEven(pageH);
  if (p.SingleFile()) {
    spoolBody();
    return;
  }
  if (p.OutputToUserStream()) {
    if (UserStream()) writePageFile(*UserStream());
  } else if (fPageStream) {
    writePageFile(*fPageStream);
    std::unique_ptr<TFileStream> f = std::move(fPageStream);
    f->Close();
  }
  fBody.clear();
}

void TpqCustomHTMLEngine::RenderDocEnd() {
  const TpqHTMLPreferences& p = HTMLPreferences();
  if (TOCCount() > 0) WriteTOCPage();
  if (p.OptimizeForIE() && fStylesToCSS) writeStyleSheet();
  if (fScriptsToJS && scriptNeeded()) writeScriptFile();
  if (p.SingleFile()) {
    if (p.OutputToUserStream()) {
      if (UserStream()) writePageFile(*UserStream());
    } else if (fPageStream) {
      writePageFile(*fPageStream);
      std::unique_ptr<TFileStream> f = std::move(fPageStream);
      f->Close();
    }
  }
  freeDocumentState();
}

void TpqCustomHTMLEngine::freeDocumentState() {
  fBodySpool.reset();
  fBody.clear();
  fBody.shrink_to_fit();
  fClasses.clear();
  fClassIndex.clear();
  fImageRegistry.clear();
  fDrawn.clear();
  fPageStream.reset();
}

// A temporary file that no one else sees (unlinked at once), in the output's own folder
// where it can be written (a confined conversion may write nowhere else), else in TMPDIR.
static std::FILE* openSpool(const std::string& besideFile) {
  std::vector<std::string> dirs;
  if (!besideFile.empty()) {
    const std::string dir = std::filesystem::path(besideFile).parent_path().string();
    dirs.push_back(dir.empty() ? "." : dir);
  }
  const char* tmp = std::getenv("TMPDIR");
  dirs.push_back(tmp && *tmp ? tmp : "/tmp");
  for (const std::string& dir : dirs) {
    std::string name = dir + "/.vistrane-body-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) continue;
    ::unlink(name.c_str());
    if (std::FILE* f = ::fdopen(fd, "w+b")) return f;
    ::close(fd);
  }
  return nullptr;
}

// The page's markup is whole at the end of each page (no character or reference is cut),
// so each part of the body can be put in the file's encoding on its own.
void TpqCustomHTMLEngine::spoolBody() {
  if (fBody.empty()) return;
  if (!fBodySpool) {
    fBodySpool.reset(openSpool(fPageFiles.empty() ? std::string() : fPageFiles.front()));
    if (!fBodySpool) throw EStreamError("The page text could not be kept in a temporary file");
  }
  const std::string text = fileText(fBody);
  if (std::fwrite(text.data(), 1, text.size(), fBodySpool.get()) != text.size())
    throw EStreamError("The page text could not be kept in a temporary file (is the disk full?)");
  fBody.clear();
}

void TpqCustomHTMLEngine::writePageFile(TStream& out) {
  if (!fBodySpool) {
    std::string text = head();
    text += fBody;
    text += tail();
    out.WriteString(fileText(std::move(text)));
    return;
  }
  out.WriteString(fileText(head()));
  std::FILE* spool = fBodySpool.get();
  if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0)
    throw EStreamError("The page text kept in a temporary file could not be read back");
  std::vector<char> block(1 << 20);
  for (size_t n; (n = std::fread(block.data(), 1, block.size(), spool)) > 0;)
    out.WriteBuffer(block.data(), static_cast<int64_t>(n));
  if (std::ferror(spool)) throw EStreamError("The page text kept in a temporary file could not be read back");
  std::string rest = fBody;
  rest += tail();
  out.WriteString(fileText(std::move(rest)));
}

// ---- Head, tail, style rules and script --------------------------------------------------

bool TpqCustomHTMLEngine::scriptNeeded() const {
  auto& self = const_cast<TpqCustomHTMLEngine&>(*this);
  const TpqHTMLPreferences& p = self.HTMLPreferences();
  return p.AutoScroll() ||
         (!p.SingleFile() && fNavigator.Enabled && fNavigator.NavigatorType == ntFixedToScreen && PageCount() > 1);
}

bool TpqCustomHTMLEngine::navigatorWritten() const {
  auto& self = const_cast<TpqCustomHTMLEngine&>(*this);
  const TpqHTMLPreferences& p = self.HTMLPreferences();
  return !p.SingleFile() && fNavigator.Enabled && !p.ProcessAfterEachPage() && PageCount() > 1;
}

bool TpqCustomHTMLEngine::floatingNavigator() const {
  return navigatorWritten() && fNavigator.NavigatorType == ntFixedToScreen;
}

void TpqCustomHTMLEngine::ensureCSSName() {
  if (fCSSFileName.empty()) fCSSFileName = FileName() + "_CSS.css";
}

void TpqCustomHTMLEngine::ensureJSName() {
  if (fJSFileName.empty()) fJSFileName = FileName() + "_JS.js";
}

std::string TpqCustomHTMLEngine::head() {
  const TpqHTMLPreferences& p = HTMLPreferences();
  const bool x = Dialect() == THTMLDialect::Xhtml;
  std::string h;
  GetDocumentPrologue(h);
  h += x ? kXhtmlDoctype : kHtmlDoctype;
  // A title with characters the code page lacks keeps them as references (the file's
  // encoding, for XHTML).
  const std::string& titleUtf8 = DocInfo().TitleUtf8();
  h += "<title>" + (titleUtf8.empty() ? EscapeMarkup(DocInfo().Title()) : bodyText(EscapeMarkup(titleUtf8))) +
       "</title>\r\n";
  if (x) {
    h += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></meta>\r\n";
    h += "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\"></meta>\r\n";
  } else {
    h += "<meta HTTP-EQUIV=\"Content-Style-Type\" CONTENT=\"text/css\" CHARSET=\"" + CharsetName(SystemCodePage()) +
         "\"></meta>\r\n";
  }
  const std::pair<const char*, std::string> info[] = {{"Subject", DocInfo().Subject()},
                                                      {"Keywords", DocInfo().Keywords()},
                                                      {"Author", DocInfo().Author()},
                                                      {"Creator", DocInfo().Creator()}};
  const char* metaOpen = x ? "<meta name=\"" : "<meta NAME=\"";
  const char* metaContent = x ? "\" content=\"" : "\" CONTENT=\"";
  for (const auto& [k, v] : info) h += std::string(metaOpen) + k + metaContent + EscapeMarkup(v) + "\"></meta>\r\n";
  h += std::string(metaOpen) + "Producer" + metaContent + SHTMLProducer + "\"></meta>";
  if (p.OptimizeForIE() && fStylesToCSS) {
    ensureCSSName();
    h += "\r\n<link rel=\"stylesheet\" href=\"" + EscapeMarkup(ExtractAfterBackslash(fCSSFileName)) +
         "\" type=\"text/css\"></link>";
  }
  // XHTML marks the rules as character data: a comment would hide them from an XML parser.
  h += x ? "\r\n<style type=\"text/css\">\r\n/*<![CDATA[*/\r\n" : "\r\n<style>\r\n<!--\r\n";
  h += backgroundRule();
  if (p.OptimizeForIE()) {
    h += std::string("\r\n") + divSelector() + " {position:absolute; font:" + FontToCSS(Font()) + "}";
    if (!fStylesToCSS) h += classRules();
  }
  if (!p.SingleFile() && fNavigator.Enabled) h += NavigatorHeadRules(fNavMetrics.fontName);
  h += "\r\nSPAN {position: absolute; visibility: hidden}\r\n";
  h += x ? "/*]]>*/\r\n</style>" : "-->\r\n</style>";
  const bool script = scriptNeeded();
  if (script) {
    h += x ? "\r\n<script type=\"text/javascript\" language=\"JavaScript" : "\r\n<script language=\"JavaScript";
    if (fScriptsToJS) {
      ensureJSName();
      h += "\" src=\"" + EscapeMarkup(ExtractAfterBackslash(fJSFileName)) + "\">";
    } else {
      h += x ? "\">\r\n//<![CDATA[\r\n" + pageScript() + "\r\n//]]>" : "\">\r\n<!--\r\n" + pageScript() + "\r\n-->";
    }
    h += "\r\n</script>";
  }
  h += x ? "\r\n</head>\r\n<body bgcolor = \"#FFFFFF\"" : "\r\n</head>\r\n<body bgcolor = \"#FFFFFF\"";
  if (script) h += x ? " onload=\"doAll()\"" : " onLoad=\"doAll()\"";
  h += ">\r\n";
  return h;
}

std::string TpqCustomHTMLEngine::tail() {
  std::string t;
  if (navigatorWritten()) {
    const int n = CurrentPage(), last = PageCount();
    auto name = [&](int k) { return ExtractAfterBackslash(fPageFiles.at(static_cast<size_t>(k - 1))); };
    TpqNavigatorTargets targets;
    targets.hasTOC = TOCCount() > 0;
    if (targets.hasTOC) targets.toc = ExtractAfterBackslash(FileName()) + "_TOC.htm";
    if (n > 1) targets.first = name(1), targets.prev = name(n - 1);
    if (n < last) targets.next = name(n + 1), targets.last = name(last);
    const TpqPageItem* page = OutputPageItem();
    t += NavigatorMarkup(fNavigator, fNavMetrics, targets, page ? page->Page.WidthPx() : 0,
                         page ? page->Page.HeightPx() : 0, fPos, Dialect(), SystemCodePage());
  }
  t += "</body>\r\n</html>\r\n";
  return t;
}

std::string TpqCustomHTMLEngine::backgroundRule() {
  std::string url;
  const TPicture& bg = BackgroundImage();
  if (!bg.Empty()) {
    // One file serves every head of the document.
    if (fBackgroundFile.empty()) {
      TBitmap bmp(bg.Width(), bg.Height());
      bmp.SetPixelFormat(pf24bit);
      bmp.Fill(BackgroundColor());
      bmp.SetTransparentColor(BackgroundColor());
      bmp.SetTransparent(true);
      bmp.Canvas().Draw(0, 0, *bg.Graphic());
      fBackgroundFile = ExtractAfterBackslash(
          writeImageFile(bmp, ImageSettings().OutputImageFormat(), 100, BackgroundColor(), FileName() + "_BG"));
    }
    url = "url(" + fBackgroundFile + ") ";
  }
  const TpqBackgroundDisplayType t = BackgroundImageDisplayType();
  return "body {background: " + url + "#" + ColorToHex(BackgroundColor()) + " " +
         (t == dtTile ? "repeat" : "no-repeat") + " " + BackgroundPlacement(t) + " fixed}";
}

std::string TpqCustomHTMLEngine::classRules() const {
  std::string s;
  for (size_t n = 0; n < fClasses.size(); ++n) s += "\r\n.S" + std::to_string(n) + " {" + fClasses[n] + "}";
  s += NavigatorLinkRules(fNavigator, ".A1");
  return s;
}

std::string TpqCustomHTMLEngine::pageScript() const {
  const bool floating = floatingNavigator();
  auto& self = const_cast<TpqCustomHTMLEngine&>(*this);
  const bool scroll = self.HTMLPreferences().AutoScroll();
  std::string s;
  if (floating) s += NavigatorScript(fNavigator, fNavMetrics);
  if (scroll) s += autoScrollScript();
  s += "\r\nfunction doAll(){\r\n";
  if (floating) s += "initNavigator();\r\n";
  if (scroll) s += "initialize();\r\n";
  s += "}";
  return s;
}

void TpqCustomHTMLEngine::writeStyleSheet() {
  ensureCSSName();
  std::string css;
  if (!HTMLPreferences().SingleFile() && fNavigator.Enabled) css += NavigatorLinkRules(fNavigator, "a").substr(2);
  css += "\r\n" + backgroundRule() + "\r\n" + divSelector() + " {position:absolute; font: " + FontToCSS(Font()) +
         "; text-align: left}";
  css += classRules();
  css += "\r\nSPAN {position: absolute; visibility: hidden}";
  try {
    auto f = CreateExtraFile(besideOutput(fCSSFileName, FileName()));
    f->WriteString(fileText(std::move(css)));
    f->Close();
  } catch (const EFileCreateError& e) {
    throw ESideFileError(SCSSFileCreateError, e.FileName(), e.Reason());
  } catch (const Exception& e) {
    throw ESideFileError(SCSSFileCreateError, fCSSFileName, e.Message());
  }
}

void TpqCustomHTMLEngine::writeScriptFile() {
  ensureJSName();
  try {
    auto f = CreateExtraFile(besideOutput(fJSFileName, FileName()));
    f->WriteString(fileText(pageScript()));
    f->Close();
  } catch (const EFileCreateError& e) {
    throw ESideFileError(SJSFileCreateError, e.FileName(), e.Reason());
  } catch (const Exception& e) {
    throw ESideFileError(SJSFileCreateError, fJSFileName, e.Message());
  }
}

// ---- Styles ------------------------------------------------------------------------------

std::string TpqCustomHTMLEngine::classFor(const std::string& style) {
  auto it = fClassIndex.find(style);
  int n;
  if (it != fClassIndex.end()) {
    n = it->second;
  } else {
    n = static_cast<int>(fClasses.size());
    fClasses.push_back(style);
    fClassIndex.emplace(style, n);
  }
  return "\" class=\"S" + std::to_string(n);
}

std::string TpqCustomHTMLEngine::fontStyleAttr(const TFont& font) {
  if (!HTMLPreferences().OptimizeForIE()) return "font:" + FontToCSS(font);
  if (sameFont(font, Font())) return "";
  return classFor("font:" + FontToCSS(font));
}

// Escapes text (as it is: callers trim) and wraps every web address in it in a link. The addresses are found in the
// unescaped text, so escaping can neither cut an address short nor become part of one.
// With utf8, t is UTF-8 and every piece of it goes into the page through bodyText.
std::string TpqCustomHTMLEngine::linkText(const std::string& t, const TFont& font, bool blanksAsEntities, bool utf8) {
  auto page = [&](std::string s) { return utf8 ? bodyText(s) : s; };
  auto esc = [&](std::string_view s) { return page(EscapeChars(s, blanksAsEntities, Dialect())); };
  if (!PlainSheetPreferences().ActiveHyperLinks()) return esc(t);
  std::string out;
  size_t done = 0;
  int pos = 0;
  std::string link;
  const std::string style = "\" style=\"font: " + FontToCSS(font) + "\">";
  for (;;) {
    FindHyperlink(t, pos, link);
    if (link.empty()) break;
    const size_t at = static_cast<size_t>(pos - 1);
    out += esc(std::string_view(t).substr(done, at - done));
    const std::string href =
        startsWithNoCase(link, "http:") || startsWithNoCase(link, "ftp:") ? link : "http://" + link;
    out += "<a href=\"" + page(EscapeMarkup(href)) + style + page(EscapeText(link, Dialect())) + "</a>";
    done = at + link.size();
    pos += static_cast<int>(link.size());
  }
  out += esc(std::string_view(t).substr(done));
  return out;
}

// The page was laid out with TextSize: a font of a whole number of pixels (10 points is 13
// pixels) and whole-pixel character widths. A browser sets the same text at the exact size
// the style names (13.33 pixels) with exact widths, so a long line would end several pixels
// away from where the page put it. Spreading the difference over the characters keeps every
// word in place.
std::string TpqCustomHTMLEngine::letterSpacing(const std::string& line, double width, const TFont& font) {
  const long long hundredths = RoundHalfEven(CharacterSpacing(line, width, font, CssPointSize(font)) * 100);
  if (hundredths == 0) return "";
  const long long a = hundredths < 0 ? -hundredths : hundredths;
  const std::string frac = std::to_string(a % 100);
  return std::string("letter-spacing: ") + (hundredths < 0 ? "-" : "") + std::to_string(a / 100) + "." +
         (frac.size() < 2 ? "0" + frac : frac) + "px; ";
}

// ---- Items -------------------------------------------------------------------------------

void TpqCustomHTMLEngine::RenderText(TpqTextItem& item) {
  // Widths are measured on the font's bytes; the page gets the characters.
  const bool chars = readsCharacters(item);
  std::string joined, text;
  for (size_t i = 0; i < item.Lines.size(); ++i) {
    joined += item.Lines[i] + "\r\n";
    if (chars) text += MarkupLineUtf8(item, i) + "\r\n";
  }
  // The box is as wide as the text's widest line and never wraps: a browser whose font runs
  // a little wider lets the text run on instead of breaking it, and the page stays as wide
  // as it is.
  // Leading blanks place the text on the page as they did in the layout, so they stay;
  // trailing ones and the final line break show nothing, except in a line its source laid out
  // to a width of its own: that width holds them, and they part the line from the next text.
  const bool sourceWidth = item.Advance > 0 && item.Lines.size() == 1;
  const std::string plain = trimForText(joined, sourceWidth);
  double w = 0;
  std::string widest;
  for (size_t at = 0; at <= plain.size();) {
    size_t end = plain.find("\r\n", at);
    if (end == std::string::npos) end = plain.size();
    const double lw = TextSize(plain.substr(at, end - at), item.Font).cx;
    if (lw > w || widest.empty()) w = lw, widest = plain.substr(at, end - at);
    at = end + 2;
  }
  // A single line its source laid out to a width of its own is spaced to that width.
  if (item.Advance > 0 && plain.find("\r\n") == std::string::npos && !plain.empty()) w = item.Advance;
  const std::string spacing = letterSpacing(widest, w, item.Font);
  std::string x =
      chars ? linkText(trimForText(text, sourceWidth), item.Font, true, true) : linkText(plain, item.Font, true);
  item.Lines.assign(1, x);
  std::string& b = fBody;
  b += "<div style=\"";
  b += fPos;
  b += "top: " + Px(PageOffset() + item.Y) + "px; left: " + Px(item.X) + "px; width:" + Px(w) +
       "px; white-space: nowrap; " + spacing;
  // The box is as wide as the text, so its own background covers the text and no more. (A
  // span inside would meet the head's rule that hides every span.)
  if (item.Brush.Style() == bsSolid) b += "background-color: #" + ColorToHex(item.Brush.Color()) + "; ";
  // Turned text stays text (a reader finds, copies and reads it): the box turns about its
  // top-left corner, counter-clockwise as the page turns it, its background with it.
  if (const int turn = item.Rotation % 360; turn != 0)
    b += "transform-origin: 0 0; transform: rotate(" + std::to_string(-turn) + "deg); ";
  b += fontStyleAttr(item.Font);
  b += "\">";
  b += x;
  b += "\r\n</div>\r\n";
}

void TpqCustomHTMLEngine::RenderParagraph(TpqParagraphItem& item) {
  std::string text;
  for (const std::string& l : item.Lines) text += l;
  const bool chars = ownCodePage(item.Font);
  if (chars) text = fontTextUtf8(text, item.Font);
  const bool finalBreak = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
  if (finalBreak) text.resize(text.size() - 2);
  std::string x = linkText(Trim(text), item.Font, false, chars);
  if (finalBreak) x += "\r\n";
  x = ReplaceText(x, "\r\n", "<br/>\r\n");
  const TpqTextFormatting& f = item.Formatting;
  const double lh = f.LineSpacingFactor * TextSize("W", item.Font).cy;
  std::string& b = fBody;
  b += "<div style=\"" + fPos + "top: " + Px(PageOffset() + item.Y) + "px; left: " + Px(item.X) +
       "px; margin-left: " + Px(f.LeftIndentPx()) + "px; margin-right: " + Px(f.RightIndentPx()) +
       "px; width: " + Px(item.Width) + "px; height: " + Px(item.Height) + "px\">\r\n";
  b += "<p style=\"position: relative; text-indent: " + Px(f.FirstLineIndentPx()) + "px; line-height: " + Px(lh) +
       "px; ";
  if (item.Brush.Style() == bsSolid) b += "background-color: #" + ColorToHex(item.Brush.Color()) + "; ";
  b += std::string("text-align: ") + AlignmentWord(f.Alignment) + "; " + fontStyleAttr(item.Font) + "\">" + x +
       "</p>\r\n</div>\r\n";
}

void TpqCustomHTMLEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  // A clear pen draws nothing; a pen of width 0 draws one pixel. A wide pen lies centred on
  // the line, as the page draws it.
  if (pen.Style() == psClear) return;
  const int p = std::max(1, pen.Width());
  if (x1 != x2 && y1 != y2) {
    // A slanted line is a horizontal one turned about its start (a CSS transform), not a
    // picture of its bounding box, which for a long line is most of the page.
    const double len = std::hypot(x2 - x1, y2 - y1);
    const double deg = std::atan2(y2 - y1, x2 - x1) * 180 / 3.14159265358979323846;
    fBody += "<div style=\"font: 0pt; " + fPos + "top: " + FormatFixed(PageOffset() + y1 - p / 2.0, 1) +
             "px; left: " + FormatFixed(x1, 1) + "px; width: " + FormatFixed(len, 1) +
             "px; height: 0px; border-top: " + std::to_string(p) + "px " + PenStyleWord(pen.Style(), p) + " #" +
             ColorToHex(pen.Color()) + "; transform-origin: 0px " + FormatFixed(p / 2.0, 1) + "px; transform: rotate(" +
             FormatFixed(deg, 3) + "deg)\"></div>\r\n";
    return;
  }
  const int half = (p - 1) / 2;
  double left = std::min(x1, x2), top = std::min(y1, y2);
  double w = std::abs(x2 - x1), h = std::abs(y2 - y1);
  const char* side;
  if (w != 0) {
    h = p;
    top -= half;
    side = "border-top";
  } else {
    w = p;
    left -= half;
    side = "border-left";
  }
  std::string& b = fBody;
  b += "<div style=\"font: 0pt; ";
  b += fPos;
  b += "top: " + Px(PageOffset() + top) + "px; left: " + Px(left) + "px; width: " + Px(w) + "px; height: " + Px(h) +
       "px; " + side + ": " + std::to_string(p) + "px " + PenStyleWord(pen.Style(), p) + " #" +
       ColorToHex(pen.Color()) + "\"></div>\r\n";
}

void TpqCustomHTMLEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                          double y2) {
  // Hatches and pattern brushes have no markup: the shape goes as a picture.
  if (brush && brush->Style() != bsSolid && brush->Style() != bsClear) {
    TpqCustomPlainsheetEngine::RenderRectangle(pen, brush, x1, y1, x2, y2);
    return;
  }
  const int p = pen.Width();
  const int pw = (x2 - x1 == 1 || y2 - y1 == 1) ? p - 1 : p;
  // The box includes the outline. A wide pen lies centred on the rectangle's edges, as the
  // page draws it, except an inside-frame pen, which stays within them.
  const int half = pen.Style() == psInsideFrame || pen.Style() == psClear ? 0 : std::max(0, (pw - 1) / 2);
  const double left = std::min(x1, x2) - half, top = std::min(y1, y2) - half;
  std::string b = "<div style=\"" + fPos + "font: 0pt; top: " + Px(PageOffset() + top) + "px; left: " + Px(left) +
                  "px; width: " + Px(std::abs(x2 - x1) + 2 * half) + "px; height: " + Px(std::abs(y2 - y1) + 2 * half) +
                  "px; box-sizing: border-box; ";
  if (brush && brush->Style() == bsSolid) b += "background-color: #" + ColorToHex(brush->Color());
  if (pen.Style() != psClear) {
    const std::string border =
        "border: " + std::to_string(pw) + "px " + PenStyleWord(pen.Style(), pw) + " #" + ColorToHex(pen.Color());
    b += HTMLPreferences().OptimizeForIE() ? classFor(border) : "; " + border;
  }
  b += "\"></div>\r\n";
  fBody += b;
}

// A box with round corners of half its size: the ellipse with corners (x1, y1), (x2, y2),
// its outline centred on the edge as the page draws it (an inside-frame pen stays within).
// clip: more style (a clip path, relative to the box's top-left, given as left and top).
std::string TpqCustomHTMLEngine::ellipseBox(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                            double y2, const std::function<std::string(double, double)>& clip) {
  const double w = std::abs(x2 - x1), h = std::abs(y2 - y1);
  const bool outline = pen.Style() != psClear;
  const int p = std::max(1, pen.Width());
  const int half = !outline || pen.Style() == psInsideFrame ? 0 : (p - 1) / 2;
  const double left = std::min(x1, x2) - half, top = std::min(y1, y2) - half;
  std::string b = "<div style=\"" + fPos + "font: 0pt; top: " + Px(PageOffset() + top) + "px; left: " + Px(left) +
                  "px; width: " + Px(w + 2 * half) + "px; height: " + Px(h + 2 * half) +
                  "px; box-sizing: border-box; border-radius: 50%";
  if (clip) b += "; " + clip(RoundHalfEven(left), RoundHalfEven(top));
  if (brush && brush->Style() == bsSolid) b += "; background-color: #" + ColorToHex(brush->Color());
  if (outline) {
    const std::string border =
        "border: " + std::to_string(p) + "px " + PenStyleWord(pen.Style(), p) + " #" + ColorToHex(pen.Color());
    b += HTMLPreferences().OptimizeForIE() ? classFor(border) : "; " + border;
  }
  return b + "\"></div>\r\n";
}

void TpqCustomHTMLEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                        double y2) {
  // Hatches and pattern brushes have no markup: the shape goes as a picture.
  if (brush && brush->Style() != bsSolid && brush->Style() != bsClear) {
    TpqCustomPlainsheetEngine::RenderEllipse(pen, brush, x1, y1, x2, y2);
    return;
  }
  if (std::abs(x2 - x1) < 1 || std::abs(y2 - y1) < 1) return;  // the page draws nothing either
  fBody += ellipseBox(pen, brush, x1, y1, x2, y2, {});
}

// A pie or an arc: the ellipse's box cut to the sector between the radials (a CSS clip path),
// the pie's two radii as lines. The sector runs as the page draws it: counter-clockwise on
// the screen from the start radial (x3, y3) to the end radial (x4, y4).
void TpqCustomHTMLEngine::sector(bool pie, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                 double y2, double x3, double y3, double x4, double y4) {
  if (std::abs(x2 - x1) < 1 || std::abs(y2 - y1) < 1) return;
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = std::abs(x2 - x1) / 2, ry = std::abs(y2 - y1) / 2;
  const double a1 = std::atan2((y3 - cy) / ry, (x3 - cx) / rx);
  double a2 = std::atan2((y4 - cy) / ry, (x4 - cx) / rx);
  if (a2 >= a1) a2 -= 2 * 3.14159265358979323846;
  // The clip polygon: the centre, then points at 1.5 radii every 30 degrees at most along the
  // sweep, which keep the whole sector (with its outline) inside.
  const auto clip = [&](double left, double top) {
    std::string poly = "clip-path: polygon(" + FormatFixed(cx - left, 1) + "px " + FormatFixed(cy - top, 1) + "px";
    const int steps = std::max(1, static_cast<int>(std::ceil((a1 - a2) / (3.14159265358979323846 / 6))));
    for (int i = 0; i <= steps; ++i) {
      const double t = a1 - (a1 - a2) * i / steps;
      poly += ", " + FormatFixed(cx + 1.5 * rx * std::cos(t) - left, 1) + "px " +
              FormatFixed(cy + 1.5 * ry * std::sin(t) - top, 1) + "px";
    }
    return poly + ")";
  };
  fBody += ellipseBox(pen, pie ? brush : nullptr, x1, y1, x2, y2, clip);
  if (pie && pen.Style() != psClear) {
    RenderLine(pen, cx, cy, cx + rx * std::cos(a1), cy + ry * std::sin(a1));
    RenderLine(pen, cx, cy, cx + rx * std::cos(a2), cy + ry * std::sin(a2));
  }
}

void TpqCustomHTMLEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                    double x3, double y3, double x4, double y4) {
  if (brush && brush->Style() != bsSolid && brush->Style() != bsClear) {
    TpqCustomPlainsheetEngine::RenderPie(pen, brush, x1, y1, x2, y2, x3, y3, x4, y4);
    return;
  }
  sector(true, pen, brush, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TpqCustomHTMLEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3,
                                    double x4, double y4) {
  if (pen.Style() == psClear) return;
  sector(false, pen, nullptr, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TpqCustomHTMLEngine::RenderBitmap(const TBitmap& bitmap, double x, double y) {
  if (bitmap.Empty()) return;
  // A drawn shape or turned text lies on a transparent ground: PNG keeps the ground clear
  // where a JPEG would paint it over whatever lies below.
  const bool clear = bitmap.Transparent();
  const TColor key = clear ? bitmap.TransparentColor() : clNone;
  const size_t count = static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height());
  const std::string digest = drawnDigest(bitmap, clear, key, count);
  std::string& name = fDrawn[digest];
  if (name.empty()) {
    const std::string file = FileName() + "_" + std::to_string(fImageCounter++) + (clear ? "_S.png" : "_S.jpg");
    std::unique_ptr<TMemoryStream> data;
    if (clear)
      data = BitmapToPNG(bitmap, key);
    else
      data = BitmapToStream(bitmap, true, 100);
    auto f = CreateExtraFile(file);
    writeAll(*f, *data);
    f->Close();
    name = ExtractAfterBackslash(file);
  }
  const std::string w = std::to_string(bitmap.Width()), h = std::to_string(bitmap.Height());
  std::string& b = fBody;
  // A block, not a character of a line: inline, the picture would sit on the text baseline of
  // its box, below where it belongs.
  b += "<div style=\"" + fPos + "top: " + Px(y + PageOffset()) + "px; left: " + Px(x) + "px; width: " + w +
       "px; height: " + h + "px;\"><img style=\"display: block\" src=\"" + EscapeMarkup(name);
  if (Dialect() == THTMLDialect::Xhtml)
    b += "\" width=\"" + w + "\" height=\"" + h + "\" alt=\"\"></img></div>\r\n";
  else
    b += "\" Width=" + w + " Height=" + h + "></img></div>\r\n";
}

void TpqCustomHTMLEngine::BeginItemClip(const TpqRect& c) {
  const double top = PageOffset() + c.Top;
  fBody += "<div style=\"position: absolute; overflow: hidden; top: " + Px(top) + "px; left: " + Px(c.Left) +
           "px; width: " + Px(c.Right - c.Left) + "px; height: " + Px(c.Bottom - c.Top) +
           "px\"><div style=\"position: absolute; top: " + Px(-top) + "px; left: " + Px(-c.Left) + "px\">\r\n";
}

void TpqCustomHTMLEngine::EndItemClip() { fBody += "</div></div>\r\n"; }

// ---- Images ------------------------------------------------------------------------------

namespace {

// Whether a file written earlier (s) shows the item's image as the item needs it.
bool imageMatches(const TpqHTMLImageSettings& s, const TpqImageSettings& i, double gw, double gh, double w, double h) {
  if (s.OutputImageFormat() != i.OutputImageFormat()) return false;
  if (s.OutputImageFormat() == ifJPEG && s.JPEGQuality() != i.JPEGQuality()) return false;
  if (s.ImagePixelFormat() != i.ImagePixelFormat() || s.SourceDPI() != i.SourceDPI() || s.ActualSize != i.ActualSize)
    return false;
  if (s.Stretch && i.Stretch) return true;
  if (s.Stretch) return gw == w && gh == h;
  if (i.Stretch) return s.ImageWidth == gw && s.ImageHeight == gh;
  if (s.Center == i.Center) return s.ImageWidth == w && s.ImageHeight == h;
  return s.ImageWidth == w && s.ImageHeight == h && w == gw && h == gh;
}

}  // namespace

std::string TpqCustomHTMLEngine::writeImageFile(const TBitmap& bmp, TpqOutputImageFormat format, int jpegQuality,
                                                TColor transparent, const std::string& baseName) {
  std::unique_ptr<TMemoryStream> data;
  std::string ext;
  switch (format) {
    case ifBMP:
      data = std::make_unique<TMemoryStream>();
      bmp.SaveToStream(*data);
      ext = ".bmp";
      break;
    case ifGIF:
      data = BitmapToStream(bmp, false, jpegQuality);
      ext = ".gif";
      break;
    case ifPNG:
      data = BitmapToPNG(bmp, transparent);
      ext = ".png";
      break;
    default:
      data = BitmapToStream(bmp, true, jpegQuality);
      ext = ".jpg";
      break;
  }
  const std::string name = baseName + ext;
  auto f = CreateExtraFile(name);
  writeAll(*f, *data);
  f->Close();
  return name;
}

const TpqHTMLImageSettings& TpqCustomHTMLEngine::imageFile(TpqImageItem& item) {
  const TGraphic* g = GetImage(item.ImageIndex);
  const double gw = g ? g->Width() : 0, gh = g ? g->Height() : 0;
  auto& entries = fImageRegistry[item.ImageIndex];
  for (const auto& s : entries)
    if (imageMatches(*s, item.Settings, gw, gh, item.Width, item.Height)) return *s;

  std::unique_ptr<TBitmap> bmp = ImageToBitmap(item);
  const std::string base = FileName() + "_" + std::to_string(fImageCounter++) + "_I";
  const std::string name =
      writeImageFile(*bmp, item.Settings.OutputImageFormat(), item.Settings.JPEGQuality(), clWhite, base);
  auto s = std::make_unique<TpqHTMLImageSettings>();
  s->Assign(item.Settings);
  s->DispWidth = item.BoxRect.Right - item.BoxRect.Left;
  s->DispHeight = item.BoxRect.Bottom - item.BoxRect.Top;
  s->ImageWidth = item.Width;
  s->ImageHeight = item.Height;
  s->FileName = ExtractAfterBackslash(name);
  entries.push_back(std::move(s));
  return *entries.back();
}

std::string TpqCustomHTMLEngine::imageMarkup(TpqImageItem& item, bool inCell) {
  const TpqHTMLImageSettings& s = imageFile(item);
  const int p = item.Pen.Width();
  const TpqRect& box = item.BoxRect;
  std::string m = "<div style=\"";
  if (!inCell)
    m += fPos + "top: " + Px(PageOffset() + RoundHalfEven(box.Top) + p - 1) + "px; left: " + Px(box.Left) + "px; ";
  m += "width: " + Px(2 * p + box.Right - box.Left) + "px; height: " + Px(2 * p + box.Bottom - box.Top) + "px";
  if (item.Settings.DrawFrame) {
    const std::string border =
        ": " + std::to_string(p) + "px " + PenStyleWord(item.Pen.Style(), p) + " #" + ColorToHex(item.Pen.Color());
    if (item.Frame.Left) m += "; border-left" + border;
    if (item.Frame.Top) m += "; border-top" + border;
    if (item.Frame.Right) m += "; border-right" + border;
    if (item.Frame.Bottom) m += "; border-bottom" + border;
  }
  m += ";\"><img style=\"";
  // Placed inside its frame even where the style rules make only DIVs absolute; in a cell a
  // block, so it does not sit on the text baseline.
  if (!inCell)
    m += "position: absolute; top: " + Px(item.Y - box.Top) + "px; left: " + Px(item.X - box.Left) + "px; ";
  else
    m += "display: block; ";
  m += "width: " + Px(item.Width) + "px; height: " + Px(item.Height) + "px;\" src=\"" + EscapeMarkup(s.FileName) +
       (Dialect() == THTMLDialect::Xhtml ? "\" alt=\"\"></img></div>\r\n" : "\"></img></div>\r\n");
  return m;
}

void TpqCustomHTMLEngine::RenderImage(TpqImageItem& item) {
  if (!GetImage(item.ImageIndex)) return;
  fBody += imageMarkup(item, false);
}

// ---- Tables ------------------------------------------------------------------------------

std::string TpqCustomHTMLEngine::tableCell(TpqTableItem& t, int row, int column) {
  const TpqColumn& col = *t.Columns[static_cast<size_t>(column)];
  // Lengths without a unit are read as pixels only by HTML's quirks mode.
  const std::string unit = Dialect() == THTMLDialect::Xhtml ? "px" : "";
  TPen pen(t.Pen);
  TBrush brush(t.Brush);
  if (OnCellDraw) OnCellDraw(row, column, pen, brush);
  const int rh = static_cast<size_t>(row) < t.RowHeights.size() ? t.RowHeights[static_cast<size_t>(row)] : 0;
  std::string c = "<td";
  if (brush.Style() == bsSolid) c += " bgcolor=\"" + ColorToHex(brush.Color()) + "\"";
  c += std::string(" style=\"text-align: ") + AlignmentWord(col.Alignment) +
       "; border: " + std::to_string(pen.Width()) + "px " + PenStyleWord(pen.Style(), pen.Width()) + " #" +
       ColorToHex(pen.Color()) + "; width: " + Px(col.Width()) + unit + "; height: " + std::to_string(rh) + unit;

  TpqDocumentItem* cell = nullptr;
  if (static_cast<size_t>(row) < t.RowCells.size()) {
    for (auto& it : t.RowCells[static_cast<size_t>(row)]) {
      if (auto* ti = dynamic_cast<TpqTextItem*>(it.get()); ti && ti->X == column) {
        cell = ti;
        break;
      }
      if (auto* ii = dynamic_cast<TpqImageItem*>(it.get()); ii && ii->X == column) {
        cell = ii;
        break;
      }
    }
  }
  if (auto* ti = dynamic_cast<TpqTextItem*>(cell)) {
    std::string x;
    const bool chars = readsCharacters(*ti);
    for (size_t i = 0; i < ti->Lines.size(); ++i) {
      const std::string l = chars ? MarkupLineUtf8(*ti, i) : ti->Lines[i];
      x += linkText(Trim(StripFinalCRLF(Trim(l))), ti->Font, true, chars) + "\r\n";
    }
    x = ReplaceText(x, "\r\n", "<br/>\r\n");
    if (Trim(x).empty()) x = Dialect() == THTMLDialect::Xhtml ? "&#160;" : "&nbsp;";
    c += "; " + fontStyleAttr(ti->Font) + "\">" + x;
  } else if (auto* ii = dynamic_cast<TpqImageItem*>(cell)) {
    c += "; " + fontStyleAttr(t.Font) + "\">";
    if (GetImage(ii->ImageIndex)) c += imageMarkup(*ii, true);
  } else {
    c += "; " + fontStyleAttr(t.Font) + "\">";
  }
  c += "</td>\r\n";
  return c;
}

void TpqCustomHTMLEngine::RenderTable(TpqTableItem& t) {
  const int p = t.Pen.Width();
  double tableWidth = 0;
  for (const auto& col : t.Columns) tableWidth += col->Width();
  const std::string border =
      std::to_string(p) + "px " + PenStyleWord(t.Pen.Style(), p) + " #" + ColorToHex(t.Pen.Color());
  const std::string unit = Dialect() == THTMLDialect::Xhtml ? "px" : "";
  std::string& b = fBody;
  b += "<table border=\"1\" style=\"border-collapse: collapse; " + fPos + "top: " + Px(PageOffset() + t.Y + p - 1) +
       "px; left: " + Px(t.X) + "px; width: " + Px(tableWidth) + "px; border: " + border + "\">\r\n";
  if (t.Settings.ShowTitles) {
    b += "<tr>\r\n";
    const std::string bg = t.Brush.Style() == bsSolid ? "\" bgcolor=\"" + ColorToHex(t.Brush.Color()) : "";
    for (const auto& col : t.Columns) {
      const bool chars = ownCodePage(t.Font);
      const std::string title = chars ? fontTextUtf8(col->Title, t.Font) : col->Title;
      std::string caption = linkText(Trim(title), t.Font, true, chars);
      if (caption.empty()) caption = Dialect() == THTMLDialect::Xhtml ? "&#160;" : "&nbsp;";
      b += std::string("<th style=\"text-align: ") + AlignmentWord(col->Alignment) + "; border: " + border +
           "; width: " + Px(col->Width()) + unit + "; height: " + Px(t.Settings.TitleRowHeightPx()) + unit + "; " +
           fontStyleAttr(t.Font) + bg + "\">" + caption + "</th>\r\n";
    }
    b += "</tr>\r\n";
  }
  const int rows = static_cast<int>(t.RowHeights.size());
  for (int r = 0; r < rows; ++r) {
    b += "<tr>\r\n";
    for (int c = 0; c < static_cast<int>(t.Columns.size()); ++c) b += tableCell(t, r, c);
    b += "</tr>\r\n";
  }
  b += "</table>\r\n";
}

}  // namespace quill
