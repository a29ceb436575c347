/*
 * Reads and writes archive files whose pages hold draw commands (text, shapes, lines, images, bar
 * codes, rich text) positioned in microns, and checks every value while loading so that a damaged
 * file fails with EpqReportFileError instead of producing impossible commands. Each command is
 * stored as a kind byte and a length-prefixed payload; readCommand and writeCommand must keep the
 * same field order per kind. Bar codes are encoded through zint both when loading, to reject bad
 * data early, and when sizing or drawing. The file also turns rich text into plain text, matches
 * pages against a page request, keeps a registry of device classes, and sends every archive page
 * to a publisher's devices.
 */
#include "packs/rb/pqRBArchive.h"

#include <zint.h>

#include <algorithm>
#include <cmath>

#include "platform/CodePage.h"
#include "platform/EmfReader.h"
#include "platform/Metafile.h"

namespace quill::packs {

namespace {

// Upper bound, in microns, for command positions and sizes and for each printer-setup value.
constexpr int32_t kMaxCoord = 10000000;  // ten metres in microns
enum : uint8_t { kText = 1, kShape, kLine, kImage, kBarCode, kRichText };

// Function-local static, so the registry exists before the first ppRegisterDevice call whatever
// the order of static initialisation.
std::vector<const TppDeviceClass*>& deviceClasses() {
  static std::vector<const TppDeviceClass*> list;
  return list;
}

// Fields are read in the same order writeFont writes them. Only the low four style bits are kept.
// A negative height is accepted, but zero or a magnitude above 2000 is rejected.
void readFont(TpqByteReader& r, vcl::TFont& f, uint16_t version) {
  f.SetName(ReadFaceName(r, version));
  f.SetHeight(r.I32());
  f.SetStyle(r.U8() & 0x0F);
  f.SetColor(static_cast<vcl::TColor>(r.U32()));
  f.SetCharset(r.U8());
  if (f.Height() == 0 || std::abs(f.Height()) > 2000) throw EpqReportFileError("a font has an impossible size");
}

void writeFont(TpqByteWriter& w, const vcl::TFont& f, uint16_t version) {
  WriteFaceName(w, version, f.Name());
  w.I32(f.Height());
  w.U8(f.Style());
  w.U32(static_cast<uint32_t>(f.Color()));
  w.U8(f.Charset());
}

// Width and style are checked before the style is applied: width must be 0..100000, and style at
// most psInsideFrame.
void readPen(TpqByteReader& r, vcl::TPen& p) {
  p.SetColor(static_cast<vcl::TColor>(r.U32()));
  p.SetWidth(r.I32());
  const uint8_t style = r.U8();
  if (p.Width() < 0 || p.Width() > 100000 || style > vcl::psInsideFrame)
    throw EpqReportFileError("a pen has an impossible width or style");
  p.SetStyle(static_cast<vcl::TPenStyle>(style));
}

void writePen(TpqByteWriter& w, const vcl::TPen& p) {
  w.U32(static_cast<uint32_t>(p.Color()));
  w.I32(p.Width());
  w.U8(p.Style());
}

// A zint symbol of the command's data; nil and a message when it cannot be encoded.
struct Symbol {
  // Owns the zint symbol, so it is freed when encode throws and when CalcSize or Draw returns.
  zint_symbol* s = nullptr;
  ~Symbol() {
    if (s) ZBarcode_Delete(s);
  }
};

// Code 39 and EAN-13 map to their own symbologies and every other type falls back to Code 128. On
// failure this throws with zint's error text, and sym still owns the symbol for its destructor to
// free.
void encode(const TppDrawBarCode& b, Symbol& sym) {
  sym.s = ZBarcode_Create();
  if (!sym.s) throw vcl::EOutOfResources("the bar-code library cannot create a symbol");
  sym.s->symbology = b.BarCodeType == bcCode39  ? BARCODE_CODE39
                     : b.BarCodeType == bcEAN13 ? BARCODE_EANX
                                                : BARCODE_CODE128;
  sym.s->show_hrt = 1;
  if (b.BarCodeType != bcEAN13) sym.s->whitespace_width = 10;
  const int rc =
      ZBarcode_Encode(sym.s, reinterpret_cast<const unsigned char*>(b.Data.data()), static_cast<int>(b.Data.size()));
  // Encoding, building the vector output, and the existence of that vector are all checked, so
  // callers can use sym.s->vector without a null test.
  if (rc >= ZINT_ERROR || ZBarcode_Buffer_Vector(sym.s, 0) >= ZINT_ERROR || !sym.s->vector)
    throw EpqReportFileError("the bar code '" + b.Data + "' cannot be encoded: " + sym.s->errtxt);
}

// The smallest positive bar width is the width of one module in zint's units; for example, bars of
// width 2, 1 and 3 give 1. It returns 1 when there are no bars, so the division that follows never
// divides by zero.
float narrowest(const zint_vector* v) {
  float w = 0;
  for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
    if (r->width > 0 && (w == 0 || r->width < w)) w = r->width;
  return w > 0 ? w : 1;
}

// Left and Top may be negative down to -kMaxCoord, while Width and Height must lie in
// 0..kMaxCoord.
void checkGeometry(const TppDrawCommand& c) {
  if (std::abs(c.Left) > kMaxCoord || std::abs(c.Top) > kMaxCoord || c.Width < 0 || c.Height < 0 ||
      c.Width > kMaxCoord || c.Height > kMaxCoord)
    throw EpqReportFileError("a draw command lies outside any page");
}

// r covers only this command's payload. The common geometry is read and checked first, and then
// the fields of the kind that was created.
std::unique_ptr<TppDrawCommand> readCommand(uint8_t kind, TpqByteReader& r, uint16_t version) {
  std::unique_ptr<TppDrawCommand> cmd;
  switch (kind) {
    case kText: cmd = std::make_unique<TppDrawText>(); break;
    case kShape: cmd = std::make_unique<TppDrawShape>(); break;
    case kLine: cmd = std::make_unique<TppDrawLine>(); break;
    case kImage: cmd = std::make_unique<TppDrawImage>(); break;
    case kBarCode: cmd = std::make_unique<TppDrawBarCode>(); break;
    case kRichText: cmd = std::make_unique<TppDrawRichText>(); break;
    default: throw EpqReportFileError("unknown draw command kind " + std::to_string(kind));
  }
  cmd->Left = r.I32();
  cmd->Top = r.I32();
  cmd->Width = r.I32();
  cmd->Height = r.I32();
  checkGeometry(*cmd);
  if (auto* t = dynamic_cast<TppDrawText*>(cmd.get())) {
    readFont(r, t->Font, version);
    t->Color = static_cast<vcl::TColor>(r.U32());
    const uint8_t f = r.U8();
    t->AutoSize = f & 1;
    t->ForceJustifyLastLine = f & 2;
    t->IsMemo = f & 4;
    t->Transparent = f & 8;
    t->WordWrap = f & 16;
    t->Leading = r.I32();
    const uint8_t a = r.U8();
    if (a > taFullJustified) throw EpqReportFileError("a text has an unknown alignment");
    t->TextAlignment = static_cast<TppTextAlignment>(a);
    const TpqReportText text = ReadText(r, version);
    const uint32_t n = r.U32();
    // The check assumes each line takes at least four bytes, so a corrupt count cannot start a
    // huge loop. For example, 40 bytes left allows at most 10 lines.
    if (n > r.Left() / 4) throw EpqReportFileError("a text's line count does not fit its command");
    std::vector<TpqReportText> lines;
    for (uint32_t i = 0; i < n; ++i) lines.push_back(ReadText(r, version));
    // The main text decides the form. When it is wide, the lines' wide strings are used and their
    // byte forms are rebuilt by SetWide from the font's code page.
    if (text.HasWide) {
      std::vector<std::u16string> wide;
      for (TpqReportText& l : lines) wide.push_back(std::move(l.Wide));
      t->SetWide(text.Wide, std::move(wide));
    } else {
      t->Text = text.Bytes;
      for (TpqReportText& l : lines) t->WrappedText.push_back(std::move(l.Bytes));
    }
  } else if (auto* s = dynamic_cast<TppDrawShape*>(cmd.get())) {
    readPen(r, s->Pen);
    s->Brush.SetColor(static_cast<vcl::TColor>(r.U32()));
    const uint8_t bs = r.U8(), st = r.U8();
    if (bs > vcl::bsDiagCross || st > stCircle) throw EpqReportFileError("a shape has an unknown brush or type");
    s->Brush.SetStyle(static_cast<vcl::TBrushStyle>(bs));
    s->ShapeType = static_cast<TppShapeType>(st);
    s->XCornerRound = r.I32();
    s->YCornerRound = r.I32();
  } else if (auto* l = dynamic_cast<TppDrawLine*>(cmd.get())) {
    readPen(r, l->Pen);
    const uint8_t pos = r.U8(), style = r.U8();
    const int32_t weight = r.I32();
    if (pos > lpRight || style > lsDouble || weight < 0 || weight > 1000000)
      throw EpqReportFileError("a line has an unknown position, style or weight");
    l->LinePosition = static_cast<TppLinePosition>(pos);
    l->LineStyle = static_cast<TppLineStyle>(style);
    // The weight is stored in thousandths, so 1500 is read as 1.5.
    l->Weight = weight / 1000.0;
  } else if (auto* im = dynamic_cast<TppDrawImage*>(cmd.get())) {
    const uint8_t f = r.U8();
    im->Center = f & 1;
    im->MaintainAspectRatio = f & 2;
    im->Stretch = f & 4;
    im->Transparent = f & 8;
    im->DirectDraw = f & 16;
    const std::string data = r.Bytes();
    // An empty byte string leaves the picture unset, which matches what writeCommand stores for an
    // image without a graphic.
    if (!data.empty()) {
      try {
        vcl::TMemoryStream s;
        s.WriteString(data);
        s.SetPosition(0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        std::unique_ptr<vcl::TGraphic> g;
        if (vcl::EmfReader::LooksLikeEmf(bytes, data.size()))
          g = std::make_unique<vcl::TMetafile>();
        else
          g = std::make_unique<vcl::TBitmap>();
        g->LoadFromStream(s);
        im->Picture.SetGraphic(std::move(g));
      } catch (const vcl::Exception& e) {
        throw EpqReportFileError("an image cannot be read: " + e.Message());
      }
    }
  } else if (auto* b = dynamic_cast<TppDrawBarCode*>(cmd.get())) {
    const uint8_t type = r.U8();
    if (type > bcEAN13) throw EpqReportFileError("a bar code has an unknown type");
    b->BarCodeType = static_cast<TppBarCodeType>(type);
    b->Data = r.Bytes();
    b->Color = static_cast<vcl::TColor>(r.U32());
    b->BarWidth = r.I32();
    // Data must be 1..256 bytes long, and bar width 1..100000 microns.
    if (b->BarWidth <= 0 || b->BarWidth > 100000 || b->Data.empty() || b->Data.size() > 256)
      throw EpqReportFileError("a bar code has an impossible bar width or data");
    // Data is encoded only as a check, so bad data fails the load and not a later drawing. The
    // symbol is then freed.
    Symbol sym;
    encode(*b, sym);
  } else if (auto* rt = dynamic_cast<TppDrawRichText*>(cmd.get())) {
    rt->Color = static_cast<vcl::TColor>(r.U32());
    rt->Transparent = r.U8() & 1;
    rt->RichTextStream = r.Bytes();
    rt->StartCharPos = r.I32();
    rt->EndCharPos = r.I32();
  }
  return cmd;
}

// The payload is built in its own writer so that its length is known. It is then written as the
// kind byte, a 32-bit length and the payload, which LoadFromBytes reads back as a kind byte and a
// byte string.
void writeCommand(TpqByteWriter& w, const TppDrawCommand& cmd, uint16_t version) {
  TpqByteWriter p;
  for (int32_t v : {cmd.Left, cmd.Top, cmd.Width, cmd.Height}) p.I32(v);
  uint8_t kind = 0;
  if (const auto* t = dynamic_cast<const TppDrawText*>(&cmd)) {
    kind = kText;
    writeFont(p, t->Font, version);
    p.U32(static_cast<uint32_t>(t->Color));
    // These flag bits follow the same layout readCommand decodes: bit 0 AutoSize through bit 4
    // WordWrap.
    p.U8(static_cast<uint8_t>(t->AutoSize | t->ForceJustifyLastLine << 1 | t->IsMemo << 2 | t->Transparent << 3 |
                              t->WordWrap << 4));
    p.I32(t->Leading);
    p.U8(t->TextAlignment);
    // TextOf returns the wide form when there is one; the font is passed along for WriteText.
    WriteText(p, version, t->TextOf(), t->Font);
    p.U32(static_cast<uint32_t>(t->WrappedText.size()));
    for (size_t i = 0; i < t->WrappedText.size(); ++i) WriteText(p, version, t->LineOf(i), t->Font);
  } else if (const auto* s = dynamic_cast<const TppDrawShape*>(&cmd)) {
    kind = kShape;
    writePen(p, s->Pen);
    p.U32(static_cast<uint32_t>(s->Brush.Color()));
    p.U8(s->Brush.Style());
    p.U8(s->ShapeType);
    p.I32(s->XCornerRound);
    p.I32(s->YCornerRound);
  } else if (const auto* l = dynamic_cast<const TppDrawLine*>(&cmd)) {
    kind = kLine;
    writePen(p, l->Pen);
    p.U8(l->LinePosition);
    p.U8(l->LineStyle);
    // Stored as rounded thousandths, so 1.5 is written as 1500.
    p.I32(static_cast<int32_t>(vcl::RoundHalfEven(l->Weight * 1000)));
  } else if (const auto* im = dynamic_cast<const TppDrawImage*>(&cmd)) {
    kind = kImage;
    p.U8(static_cast<uint8_t>(im->Center | im->MaintainAspectRatio << 1 | im->Stretch << 2 | im->Transparent << 3 |
                              im->DirectDraw << 4));
    vcl::TMemoryStream s;
    // With no graphic the stream stays empty, and an empty byte string is written.
    if (im->Picture.Graphic()) im->Picture.Graphic()->SaveToStream(s);
    p.Bytes(s.AsString());
  } else if (const auto* b = dynamic_cast<const TppDrawBarCode*>(&cmd)) {
    kind = kBarCode;
    p.U8(b->BarCodeType);
    p.Bytes(b->Data);
    p.U32(static_cast<uint32_t>(b->Color));
    p.I32(b->BarWidth);
  } else if (const auto* rt = dynamic_cast<const TppDrawRichText*>(&cmd)) {
    kind = kRichText;
    p.U32(static_cast<uint32_t>(rt->Color));
    p.U8(rt->Transparent ? 1 : 0);
    p.Bytes(rt->RichTextStream);
    p.I32(rt->StartCharPos);
    p.I32(rt->EndCharPos);
  }
  w.U8(kind);
  w.U32(static_cast<uint32_t>(p.Data().size()));
  w.Data().insert(w.Data().end(), p.Data().begin(), p.Data().end());
}

}  // namespace

// ---- Text commands ---------------------------------------------------------------------------
void TppDrawText::SetWide(std::u16string text, std::vector<std::u16string> lines) {
  // The byte forms are made from the wide strings in the font's code page, so code reading Text or
  // WrappedText still sees this text. The wide forms are kept unchanged beside them.
  const int cp = vcl::TextCodePageOf(Font);
  Text = vcl::Utf16ToCodePage(text, cp);
  WrappedText.clear();
  for (const std::u16string& l : lines) WrappedText.push_back(vcl::Utf16ToCodePage(l, cp));
  WideText = std::move(text);
  WideLines = std::move(lines);
  HasWide = true;
}

TpqReportText TppDrawText::TextOf() const {
  return HasWide ? TpqReportText{Text, WideText, true} : TpqReportText::FromBytes(Text);
}

TpqReportText TppDrawText::LineOf(size_t i) const {
  // When there are fewer wide lines than i, the byte line is used. i must be below
  // WrappedText.size().
  if (HasWide && i < WideLines.size()) return TpqReportText{WrappedText[i], WideLines[i], true};
  return TpqReportText::FromBytes(WrappedText[i]);
}

// ---- Printer setup and pages --------------------------------------------------------------
double TppPrinterSetup::out(int32_t microns) const {
  // Converts from microns: 25400 gives 1 in inches, 25.4 in millimetres and 96 in screen pixels.
  // Any other unit returns the micron value unchanged.
  switch (fUnits) {
    case utInches: return microns / 25400.0;
    case utMillimeters: return microns / 1000.0;
    case utScreenPixels: return microns * 96.0 / 25400.0;
    default: return microns;
  }
}

int64_t TppPage::WidthMicrons() const {
  // The sum of printer-setup slots 0, 4 and 2. Height uses slots 1, 5 and 3 in the same way.
  return int64_t(PrinterSetup.Microns(0)) + PrinterSetup.Microns(4) + PrinterSetup.Microns(2);
}

int64_t TppPage::HeightMicrons() const {
  return int64_t(PrinterSetup.Microns(1)) + PrinterSetup.Microns(5) + PrinterSetup.Microns(3);
}

// ---- Bar codes -----------------------------------------------------------------------------
vcl::TSize TppDrawBarCode::CalcSize(double resX, double resY) const {
  // f is pixels per zint unit: BarWidth microns converted to pixels, divided by the module width.
  // For example, 254 microns at 300 dpi gives 3 pixels, so a 100-unit-wide symbol becomes 300
  // pixels. A positive Height sets the height directly; otherwise the symbol's own height is
  // scaled by f.
  Symbol sym;
  encode(*this, sym);
  const double f = BarWidth * resX / 25400.0 / narrowest(sym.s->vector);
  return {
      static_cast<int>(std::ceil(sym.s->vector->width * f)),
      Height > 0 ? static_cast<int>(Height * resY / 25400.0) : static_cast<int>(std::ceil(sym.s->vector->height * f))};
}

void TppDrawBarCode::Draw(vcl::TCanvas& canvas, int x, int y, double scale, double resX, double resY) const {
  Symbol sym;
  encode(*this, sym);
  const zint_vector* v = sym.s->vector;
  // Whole pixels per module keep every bar edge on the pixel grid.
  const double fx = std::max(1.0, std::round(BarWidth * resX / 25400.0 * scale)) / narrowest(v);
  // A positive Height stretches the symbol vertically to exactly that height. Otherwise the
  // vertical scale is the same as the horizontal one.
  const double fy = Height > 0 ? Height * resY / 25400.0 * scale / v->height : fx;
  canvas.Pen().SetStyle(vcl::psClear);
  canvas.Brush().SetStyle(vcl::bsSolid);
  canvas.Brush().SetColor(Color);
  for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
    // Only rectangles whose colour is -1 or 7 are drawn, and all of them are filled with the
    // command's Color.
    if (r->colour != -1 && r->colour != 7) continue;
    // Filled rectangles without an outline: shapes, which every output keeps.
    canvas.Rectangle(x + static_cast<int>(std::lround(r->x * fx)), y + static_cast<int>(std::lround(r->y * fy)),
                     x + static_cast<int>(std::lround((r->x + r->width) * fx)),
                     y + static_cast<int>(std::lround((r->y + r->height) * fy)));
  }
  canvas.Brush().SetStyle(vcl::bsClear);
  canvas.Font().SetName("Arial");
  canvas.Font().SetColor(Color);
  canvas.Font().SetStyle(0);
  for (const zint_vector_string* s = v->strings; s; s = s->next) {
    // A negative height sets the character height in pixels, never less than 6.
    canvas.Font().SetHeight(-std::max(6, static_cast<int>(std::lround(s->fsize * fy))));
    const std::string text(reinterpret_cast<const char*>(s->text));
    const int w = canvas.TextWidth(text);
    // halign 0 centres the text on x, 2 right-aligns it to x, and any other value left-aligns it.
    const int tx = x + static_cast<int>(std::lround(s->x * fx)) - (s->halign == 0 ? w / 2 : s->halign == 2 ? w : 0);
    const int ty = y + static_cast<int>(std::lround(s->y * fy)) - canvas.TextHeight(text) * 3 / 4;
    canvas.TextOut(tx, ty, text);
  }
}

// ---- Rich text ---------------------------------------------------------------------------------
std::string RichTextToPlain(const std::string& rtf, int start, int end) {
  // skip holds one flag per open group, and a new group inherits its parent's flag. For example,
  // "{\rtf1 Hi\par {\fonttbl x}there}" gives "Hi\nthere".
  std::string out;
  std::vector<bool> skip{false};
  for (size_t i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '{') {
      skip.push_back(skip.back());
      // A group that opens with "{\*" is skipped along with everything nested in it.
      if (i + 2 < rtf.size() && rtf[i + 1] == '\\' && rtf[i + 2] == '*') skip.back() = true;
    } else if (c == '}') {
      // The outermost entry is never popped, so skip.back() stays valid even when there are extra
      // closing braces.
      if (skip.size() > 1) skip.pop_back();
    } else if (c == '\\') {
      if (i + 1 >= rtf.size()) break;
      const char n = rtf[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        if (!skip.back()) out += n;
        ++i;
        continue;
      }
      if (n == '\'') {
        // A character by its code in two hexadecimal digits; anything else there is left out.
        const auto hex = [](char d) {
          return d >= '0' && d <= '9'   ? d - '0'
                 : d >= 'a' && d <= 'f' ? d - 'a' + 10
                 : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                        : -1;
        };
        if (i + 3 < rtf.size() && !skip.back() && hex(rtf[i + 2]) >= 0 && hex(rtf[i + 3]) >= 0)
          out += static_cast<char>(hex(rtf[i + 2]) * 16 + hex(rtf[i + 3]));
        // The four characters of the escape are passed over even when the digits are not
        // hexadecimal or the text ends early.
        i += 3;
        continue;
      }
      // A control word is its letters, then an optional signed number, then one space delimiter,
      // all consumed. "\fs24 Hello" yields the word "fs" and leaves "Hello".
      size_t j = i + 1;
      while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
      const std::string word = rtf.substr(i + 1, j - i - 1);
      while (j < rtf.size() && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) ++j;
      if (j < rtf.size() && rtf[j] == ' ') ++j;
      // These words mark the rest of their group as skipped.
      if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict")
        skip.back() = true;
      if (!skip.back() && (word == "par" || word == "line")) out += '\n';
      if (!skip.back() && word == "tab") out += '\t';
      // This is j - 1 because the loop's ++i moves on to j.
      i = j - 1;
    } else if (c != '\r' && c != '\n' && !skip.back()) {
      out += c;
    }
  }
  const int n = static_cast<int>(out.size());
  // start is clamped to 0..n. A negative end means the end of the text; otherwise end is clamped
  // to start..n. For "Hello", start 1 and end 3 give "el", and start 7 gives "".
  start = std::clamp(start, 0, n);
  end = end < 0 ? n : std::clamp(end, start, n);
  return out.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// ---- Archive ---------------------------------------------------------------------------------
void TppArchive::LoadFromBytes(const uint8_t* data, size_t size) {
  // Everything is built in locals and assigned only at the end, so a failed load leaves the
  // previous title and pages in place.
  TpqPageFileContent c = ReadPageFile(data, size, kRBFileKind);
  TpqByteReader header(c.Header, "the header");
  std::string title = ReadTitle(header, c.Version);
  std::vector<std::unique_ptr<TppPage>> pages;
  for (size_t i = 0; i < c.Pages.size(); ++i) {
    const std::string name = "page " + std::to_string(i + 1);
    if (!c.Pages[i].Drawings.empty()) throw EpqReportFileError(name + " has metafiles (draw commands expected)");
    TpqByteReader r(c.Pages[i].Info, "the record of " + name);
    auto page = std::make_unique<TppPage>();
    page->AbsolutePageNo = r.I32();
    page->MessagePage = r.U8() & 1;
    const uint8_t units = r.U8();
    if (units > utScreenPixels) throw EpqReportFileError(name + " has an unknown unit");
    page->PrinterSetup.SetUnits(static_cast<TppUnitType>(units));
    // All six values must be 0..kMaxCoord, and slots 4 and 5 must also be non-zero.
    for (int k = 0; k < 6; ++k) {
      const int32_t v = r.I32();
      if (v < 0 || v > kMaxCoord || (k >= 4 && v == 0))
        throw EpqReportFileError(name + " has an impossible printer setup");
      page->PrinterSetup.SetMicrons(k, v);
    }
    if (page->AbsolutePageNo < 0) throw EpqReportFileError(name + " has a negative page number");
    CheckPageSize(name, page->WidthMicrons() / 25400.0, page->HeightMicrons() / 25400.0);
    const uint32_t count = r.U32();
    // Each command takes at least five bytes, a kind byte and a 32-bit length, so 50 bytes left
    // allows at most 10 commands.
    if (count > r.Left() / 5)
      throw EpqReportFileError(name + ": the command count " + std::to_string(count) + " does not fit the file");
    for (uint32_t k = 0; k < count; ++k) {
      const std::string cname = name + ", command " + std::to_string(k + 1);
      const uint8_t kind = r.U8();
      const std::string payload = r.Bytes();
      TpqByteReader pr(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), cname);
      try {
        page->DrawCommands.push_back(readCommand(kind, pr, c.Version));
      } catch (const EpqReportFileError& e) {
        const std::string m = e.Message();
        // The page and command are prefixed only when the message does not already start with
        // them; the payload reader is labelled with the same name.
        throw EpqReportFileError(m.rfind(cname, 0) == 0 ? m : cname + ": " + m);
      }
    }
    pages.push_back(std::move(page));
  }
  // Message pages are passes of the report engine, not pages of the report: an archive of
  // nothing else holds no page to show or write (an unfinished or failed run).
  if (!pages.empty() && std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p->MessagePage; }))
    throw EpqReportFileError("the archive holds message pages only, no report page");
  fTitle = std::move(title);
  fPages = std::move(pages);
}

void TppArchive::LoadFromFile(const std::string& fileName) {
  // Errors while reading the file pass through unchanged; only format errors are rethrown through
  // RaiseForFile with the file name.
  std::vector<uint8_t> bytes = ReadReportFileBytes(fileName);
  try {
    LoadFromBytes(bytes.data(), bytes.size());
  } catch (const EpqReportFileError& e) {
    RaiseForFile(fileName, e);
  }
}

// Message pages are left out, and the order of the remaining pages is kept.
std::vector<const TppPage*> TppArchive::ReportPages() const {
  std::vector<const TppPage*> out;
  for (const auto& p : fPages)
    if (!p->MessagePage) out.push_back(p.get());
  return out;
}

// ---- Devices and printing --------------------------------------------------------------------
bool TppDevice::IsRequested(const TppPage& page) const {
  // PageRequest is a comma-separated list of "n", "a-b", "-b" (from 1) and "a-" (to the end),
  // matched against AbsolutePageNo. "2,5-7" matches pages 2, 5, 6 and 7. A number that cannot be
  // parsed becomes -1.
  if (PageRequest.empty()) return true;
  const int n = page.AbsolutePageNo;
  size_t i = 0;
  while (i < PageRequest.size()) {
    size_t j = PageRequest.find(',', i);
    if (j == std::string::npos) j = PageRequest.size();
    const std::string part = PageRequest.substr(i, j - i);
    const size_t dash = part.find('-');
    const int a = dash == 0 ? 1 : vcl::StrToIntDef(part.substr(0, dash), -1);
    const int b = dash == std::string::npos ? a
                  : dash + 1 == part.size() ? 1 << 30
                                            : vcl::StrToIntDef(part.substr(dash + 1), -1);
    if (n >= a && n <= b) return true;
    i = j + 1;
  }
  return false;
}

void TppFileDevice::StartJob() { fStream = std::make_unique<vcl::TFileStream>(FileName, vcl::fmCreate); }

// This can be called without StartJob, since a missing stream is skipped.
void TppFileDevice::EndJob() {
  if (fStream) fStream->Close();
  fStream.reset();
}

void TppPublisher::AddDevice(TppDevice* d) {
  // A device added twice is kept only once, but its Publisher is set on every call.
  if (d && std::find(fDevices.begin(), fDevices.end(), d) == fDevices.end()) fDevices.push_back(d);
  if (d) d->Publisher = this;
}

void TppPublisher::RemoveDevice(TppDevice* d) {
  // The device's Publisher field is left unchanged.
  fDevices.erase(std::remove(fDevices.begin(), fDevices.end(), d), fDevices.end());
}

// The archive is assigned only after a successful load, so a failed Load keeps the previous one.
void TppArchiveReader::Load() {
  auto a = std::make_unique<TppArchive>();
  a->LoadFromFile(ArchiveFileName);
  fArchive = std::move(a);
}

// The archive is reloaded on each call. Pages go in archive order, message pages included, and
// each page reaches every device before the next page. On any exception every device is aborted
// and the exception is rethrown; FinishJob runs only after all pages succeed.
void TppArchiveReader::Print() {
  Load();
  // This copies the device list, so devices added or removed during the job do not affect it.
  const std::vector<TppDevice*> devices = Publisher.Devices();
  for (TppDevice* d : devices) d->BeginJob();
  try {
    for (const auto& page : fArchive->Pages())
      for (TppDevice* d : devices) d->AcceptPage(*page);
  } catch (...) {
    for (TppDevice* d : devices) d->AbortJob();
    throw;
  }
  for (TppDevice* d : devices) d->FinishJob();
}

void ppRegisterDevice(const TppDeviceClass* c) {
  auto& list = deviceClasses();
  if (c && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
}

void ppUnRegisterDevice(const TppDeviceClass* c) {
  auto& list = deviceClasses();
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

const std::vector<const TppDeviceClass*>& ppDeviceClasses() { return deviceClasses(); }

// ---- Writer ----------------------------------------------------------------------------------
void TppArchiveWriter::AddPage(const TppPage& page) {
  // The record layout is the one LoadFromBytes reads. The empty drawing list is required by the
  // loader.
  TpqByteWriter w;
  w.I32(page.AbsolutePageNo);
  w.U8(page.MessagePage ? 1 : 0);
  w.U8(page.PrinterSetup.Units());
  for (int k = 0; k < 6; ++k) w.I32(page.PrinterSetup.Microns(k));
  w.U32(static_cast<uint32_t>(page.DrawCommands.size()));
  for (const auto& c : page.DrawCommands) writeCommand(w, *c, fContent.Version);
  fContent.Pages.push_back({std::move(w.Data()), {}});
}

// The header is rebuilt from the title on every call.
std::vector<uint8_t> TppArchiveWriter::Bytes() {
  TpqByteWriter h;
  WriteTitle(h, fContent.Version, fTitle);
  fContent.Header = std::move(h.Data());
  return WritePageFile(kRBFileKind, fContent);
}

void TppArchiveWriter::SaveToFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = Bytes();
  vcl::TFileStream f(fileName, vcl::fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  f.Close();
}

}  // namespace quill::packs
