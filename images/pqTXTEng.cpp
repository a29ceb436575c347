#include "images/pqTXTEng.h"

#include <algorithm>
#include <vector>

#include "engine/pqDocItems.h"
#include "engine/pqUtils.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"
#include "platform/TextShaper.h"

namespace quill {

namespace {
// The character of UTF-8 text that starts at byte `at`, and where the next one starts.
char32_t decodeAt(const std::string& s, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at++);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t c = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : more == 1 ? lead & 0x1F : lead;
  for (; more > 0 && at < s.size() && (byte(at) & 0xC0) == 0x80; --more) c = (c << 6) | (byte(at++) & 0x3F);
  return c;
}

// Where the column after the one starting at byte `at` of UTF-8 text starts: a column holds a
// character with the marks and joined letters drawn as part of it (a Devanagari syllable with
// its vowel sign and nasal sign, a Thai letter with its tone mark), so that no text placed
// next to it splits it.
size_t nextColumn(const std::string& s, size_t at) {
  char32_t previous = decodeAt(s, at);
  while (at < s.size()) {
    size_t next = at;
    const char32_t c = decodeAt(s, next);
    if (!vcl::JoinsPrevious(c, previous)) break;
    previous = c;
    at = next;
  }
  return at;
}

// Where column `column` of a line starts: a byte offset (in UTF-8, see nextColumn). Past the
// end: the line's size, missing set to the columns it lacks.
size_t columnOffset(const std::string& line, size_t column, bool utf8, size_t& missing) {
  missing = 0;
  if (!utf8) {
    if (column > line.size()) missing = column - line.size();
    return std::min(column, line.size());
  }
  size_t at = 0;
  for (size_t c = 0; c < column; ++c) {
    if (at >= line.size()) {
      missing = column - c;
      return line.size();
    }
    at = nextColumn(line, at);
  }
  return at;
}

size_t columnCount(const std::string& s, bool utf8) {
  if (!utf8) return s.size();
  size_t count = 0;
  for (size_t at = 0; at < s.size(); at = nextColumn(s, at)) ++count;
  return count;
}
}  // namespace

// The open output: the stream and the file's lines. Lines before `flushed` were written
// already; a page never reaches back before its own first line, so they are not needed.
class TpqTextEngine::Output {
public:
  TStream* stream = nullptr;          // UserStream or file
  std::unique_ptr<TFileStream> file;  // owned when writing a file
  std::vector<std::string> lines;     // lines[i] is file line flushed + i
  long long flushed = 0;
  double charWidth = 0, lineHeight = 0;
  long long pageLineStart = 0;
  long long lastRow = -1;

  long long count() const { return flushed + static_cast<long long>(lines.size()); }
  std::string& line(long long r) { return lines[static_cast<size_t>(r - flushed)]; }
  void add(std::string s) { lines.push_back(std::move(s)); }

  void flush() {
    std::string buf;
    for (const auto& l : lines) {
      buf += l;
      buf += "\r\n";
    }
    stream->WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
    flushed += static_cast<long long>(lines.size());
    lines.clear();
  }
};

TpqTextEngine::TpqTextEngine(TComponent* owner) : TpqCustomDocumentEngine(owner) {
  SetCapabilities({ecText});
  SetFileExtension("txt");
  SetFileDescription("Text Document");
}

TpqTextEngine::~TpqTextEngine() = default;

void TpqTextEngine::SetUseSeparator(bool on) {
  fUseSeparator = on;
  SetSortText(on);
  if (on) fLineSpacing = lsActual;
}

void TpqTextEngine::openOutput() {
  auto out = std::make_unique<Output>();
  if (Preferences().OutputToUserStream()) {
    out->stream = UserStream();
  } else {
    std::string base = FileName();
    if (!fSingleFile) base += std::to_string(CurrentPage());
    if (OnNeedFileName) OnNeedFileName(*this, base, CurrentPage());
    out->file = CreateOutputFile(base + "." + FileExtension());
    out->stream = out->file.get();
  }
  TSize w = TextSize("W", DefaultFont());
  out->charWidth = w.cx > 0 ? w.cx : 1;
  out->lineHeight = w.cy > 0 ? w.cy : 1;
  SetLineTolerance(out->lineHeight);
  fOut = std::move(out);
}

void TpqTextEngine::closeOutput() {
  if (!fOut) return;
  std::unique_ptr<Output> out = std::move(fOut);
  if (out->stream) out->flush();
  if (out->file) out->file->Close();
}

void TpqTextEngine::RenderDocBegin() {
  if (fSingleFile) openOutput();
}

void TpqTextEngine::RenderPageBegin() {
  if (!fSingleFile) openOutput();
}

int TpqTextEngine::linesPerPage() const {
  const TpqPageItem* page = OutputPageItem();
  const double height = page ? page->Page.HeightPx() : 0;
  return static_cast<int>(RoundHalfEven(height / fOut->lineHeight));
}

// A page holds its own lines, however tall the pages before it were and whatever they added
// (dash and form-feed lines): it starts at PageLineStart and spans its height in lines, each
// followed by the blank lines of LineSpacing.
long long TpqTextEngine::pageEnd() const {
  return fOut->pageLineStart + static_cast<long long>(linesPerPage()) * (static_cast<int>(fLineSpacing) + 1);
}

// The item's lines in the file's encoding, CR LF between them. Bytes of a font of the system
// code page stay as they are; a symbol font's are read as that code page's, as in the file
// of the system code page.
std::string TpqTextEngine::itemText(const TpqTextItem& item) const {
  std::string s;
  const int cp = SystemCodePage();
  for (size_t i = 0; i < item.Lines.size(); ++i) {
    if (i) s += "\r\n";
    const bool wide = i < item.Wide.size() && !item.Wide[i].empty();
    const bool ownBytes = !wide && (TextCodePageOf(item.Font) == cp || item.Font.Charset() == SYMBOL_CHARSET);
    if (fTextEncoding == teUTF8)
      s += ownBytes ? AnsiToUtf8(item.Lines[i]) : LineTextUtf8(item, i);
    else if (ownBytes)
      s += item.Lines[i];
    else
      s += Utf16ToCodePage(LineText(item, i), cp);
  }
  return s;
}

void TpqTextEngine::RenderText(TpqTextItem& item) {
  if (!fOut || !fOut->stream) return;
  Output& o = *fOut;
  std::string s = StripFinalCRLF(itemText(item));
  const bool utf8 = fTextEncoding == teUTF8;
  // Positions left of or above the page's edge count as its first column and row.
  long long c = std::max<long long>(0, RoundHalfEven(item.X / o.charWidth));
  if (fColumnSpacing >= 0) c *= fColumnSpacing + 1;
  long long rowOnPage = std::max<long long>(0, RoundHalfEven(item.Y / o.lineHeight));
  // Text below the page's last line still belongs to the page: the page grows to hold it.
  long long r = o.pageLineStart + rowOnPage * (static_cast<int>(fLineSpacing) + 1);

  if (fUseSeparator) {
    if (r == o.lastRow && !o.lines.empty()) {
      std::string& last = o.lines.back();
      last = StripFinalCRLF(last) + fSeparator;
      if (fColumnSpacing >= 0) last.append(static_cast<size_t>(fColumnSpacing) + 1, ' ');
      last += s;
    } else {
      o.add(s);
      o.lastRow = r;
    }
    return;
  }

  if (r < o.count()) {
    std::string& line = o.line(r);
    line = StripFinalCRLF(line);
    size_t missing = 0;
    size_t at = columnOffset(line, static_cast<size_t>(c), utf8, missing);
    // A line shorter than the column is filled with blanks up to it.
    line.append(missing, ' ');
    at += missing;
    // The text takes the place of as many characters of the line as it has.
    const size_t end = columnOffset(line, static_cast<size_t>(c) + columnCount(s, utf8), utf8, missing);
    line.replace(at, end - at, s);
  } else {
    while (o.count() < r) o.add("");
    o.add(std::string(static_cast<size_t>(c), ' ') + s);
  }
}

void TpqTextEngine::RenderPageEnd() {
  if (!fOut || !fOut->stream) return;
  Output& o = *fOut;
  const long long target = pageEnd();
  while (o.count() < target) o.add("");
  if (fSingleFile && fPageEndLines && !fUseSeparator) {
    const TpqPageItem* page = OutputPageItem();
    const double width = page ? page->Page.WidthPx() : 0;
    o.add(std::string(static_cast<size_t>(std::max<long long>(0, RoundHalfEven(width / o.charWidth))), '-'));
  }
  if (fInsertPageBreaks) o.add("\f");
  if (fSingleFile) {
    o.pageLineStart = o.count();
    o.flush();
  } else {
    closeOutput();
  }
}

void TpqTextEngine::RenderDocEnd() {
  if (fSingleFile) closeOutput();
}

}  // namespace quill
