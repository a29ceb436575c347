// The font service's caches: fontconfig resolves a face name to a file, FreeType loads the
// face once per (file, index), and every (face, pixel size, simulated bold) becomes one
// Instance with its metrics and advances. See FontCache.h for ownership.
#include "platform/FontCache.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_SFNT_NAMES_H
#include FT_SIZES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "platform/CodePage.h"

// fontconfig keeps its parsed configuration where the leak checker cannot see it, and
// freeing it at exit (FcFini) would pull the font caches from under any other user still
// holding patterns. Sanitizer builds are told to ignore that one library instead.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace vcl::fontcache {

namespace {

// Em sizes are clamped to this range.
constexpr int kMinEm = 1, kMaxEm = 16384;
// Windows keeps at most 31 characters of a face name (LF_FACESIZE).
constexpr size_t kMaxFaceName = 31;
// Zero height asks for the default size: the platform font's default of 8 points.
constexpr int kDefaultEm = 11;
constexpr size_t kMaxInstances = 256, kMaxRequests = 1024;

// ---- FreeType library -------------------------------------------------------------------

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw EFontError("The font engine could not be started");
    // The classic (v35) TrueType interpreter hints horizontally as well: the outlines drawn
    // into pictures keep that look.
    FT_UInt v35 = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(l, "truetype", "interpreter-version", &v35);
    return l;
  }();
  return lib;
}

// ---- Reading the sfnt tables --------------------------------------------------------------

std::string utf16beToAnsi(const FT_Byte* s, FT_UInt len) {
  std::u16string u;
  u.reserve(len / 2);
  for (FT_UInt i = 0; i + 1 < len; i += 2) u.push_back(static_cast<char16_t>((s[i] << 8) | s[i + 1]));
  return Utf16ToAnsi(u);
}

std::string latin1ToAnsi(const FT_Byte* s, FT_UInt len) {
  std::u16string u(s, s + len);
  return Utf16ToAnsi(u);
}

// A name-table string: Windows Unicode English first, then any Windows Unicode, then Mac Roman.
std::string sfntName(FT_Face ft, FT_UShort id) {
  FT_UInt count = FT_Get_Sfnt_Name_Count(ft);
  std::optional<FT_SfntName> best;
  int bestRank = 0;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(ft, i, &n) != 0 || n.name_id != id) continue;
    int rank = 0;
    if (n.platform_id == TT_PLATFORM_MICROSOFT &&
        (n.encoding_id == TT_MS_ID_UNICODE_CS || n.encoding_id == TT_MS_ID_SYMBOL_CS))
      rank = n.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 3 : 2;
    else if (n.platform_id == TT_PLATFORM_MACINTOSH && n.encoding_id == TT_MAC_ID_ROMAN && n.language_id == 0)
      rank = 1;
    if (rank > bestRank) {
      best = n;
      bestRank = rank;
    }
  }
  if (!best) return {};
  return bestRank >= 2 ? utf16beToAnsi(best->string, best->string_len) : latin1ToAnsi(best->string, best->string_len);
}

// ulCodePageRange1 bit -> character set, in bit order.
constexpr std::pair<int, TFontCharset> kCodePageBits[] = {
    {0, ANSI_CHARSET},       {1, EASTEUROPE_CHARSET},   {2, RUSSIAN_CHARSET},   {3, GREEK_CHARSET},
    {4, TURKISH_CHARSET},    {5, HEBREW_CHARSET},       {6, ARABIC_CHARSET},    {7, BALTIC_CHARSET},
    {8, VIETNAMESE_CHARSET}, {16, THAI_CHARSET},        {17, SHIFTJIS_CHARSET}, {18, GB2312_CHARSET},
    {19, HANGEUL_CHARSET},   {20, CHINESEBIG5_CHARSET}, {21, JOHAB_CHARSET},    {29, MAC_CHARSET},
    {30, OEM_CHARSET},
};

std::vector<TFontCharset> charsetsOf(const FaceTables& t) {
  std::vector<TFontCharset> out;
  // A symbol font is reached through its own code points only; that is its one character set.
  if (t.symbolCmap) return {SYMBOL_CHARSET};
  for (auto [bit, cs] : kCodePageBits)
    if (t.codePageRange1 & (uint32_t(1) << bit)) out.push_back(cs);
  if (out.empty()) out.push_back(ANSI_CHARSET);  // no ranges declared (old OS/2 table)
  return out;
}

bool hasTable(FT_Face ft, FT_ULong tag) {
  FT_ULong len = 0;
  return FT_Load_Sfnt_Table(ft, tag, 0, nullptr, &len) == 0 && len > 0;
}

// Height of a glyph's outline box in design units (for faces whose OS/2 table predates
// the cap and x heights).
int glyphTop(FT_Face ft, char32_t c) {
  FT_UInt g = FT_Get_Char_Index(ft, c);
  if (g == 0 || FT_Load_Glyph(ft, g, FT_LOAD_NO_SCALE) != 0) return 0;
  FT_BBox box;
  FT_Outline_Get_CBox(&ft->glyph->outline, &box);
  return static_cast<int>(box.yMax);
}

void readOS2(FT_Face ft, FaceTables& t) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (!os2 || os2->version == 0xFFFF) {
    t.winAscent = ft->ascender;
    t.winDescent = -ft->descender;
    t.typoAscender = ft->ascender;
    t.typoDescender = ft->descender;
    t.strikeoutSize = ft->underline_thickness;
    t.strikeoutPosition = ft->ascender / 3;
    return;
  }
  t.hasOS2 = true;
  t.winAscent = os2->usWinAscent;
  // Some fonts store the descent as a negative number; the platform takes its size.
  t.winDescent = std::abs(static_cast<int16_t>(os2->usWinDescent));
  t.typoAscender = os2->sTypoAscender;
  t.typoDescender = os2->sTypoDescender;
  t.typoLineGap = os2->sTypoLineGap;
  t.xAvgCharWidth = os2->xAvgCharWidth;
  t.weightClass = os2->usWeightClass;
  t.fsType = os2->fsType;
  t.strikeoutSize = os2->yStrikeoutSize;
  t.strikeoutPosition = os2->yStrikeoutPosition;
  t.familyClass = os2->sFamilyClass;
  std::copy(std::begin(os2->panose), std::end(os2->panose), t.panose.begin());
  if (os2->version >= 1) t.codePageRange1 = static_cast<uint32_t>(os2->ulCodePageRange1);
  if (os2->version >= 2) {
    t.capHeight = os2->sCapHeight;
    t.xHeight = os2->sxHeight;
  }
}

FaceTables readTables(FT_Face ft) {
  FaceTables t;
  t.unitsPerEm = ft->units_per_EM ? ft->units_per_EM : 2048;
  t.xMin = ft->bbox.xMin;
  t.yMin = ft->bbox.yMin;
  t.xMax = ft->bbox.xMax;
  t.yMax = ft->bbox.yMax;
  t.hheaAscender = ft->ascender;
  t.hheaDescender = ft->descender;
  t.hheaLineGap = std::max(0, ft->height - (ft->ascender - ft->descender));
  t.advanceWidthMax = ft->max_advance_width;
  t.underlinePosition = ft->underline_position;
  t.underlineThickness = ft->underline_thickness;
  t.fixedPitch = FT_IS_FIXED_WIDTH(ft);
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA))) {
    t.hheaAscender = hhea->Ascender;
    t.hheaDescender = hhea->Descender;
    t.hheaLineGap = hhea->Line_Gap;
    t.advanceWidthMax = hhea->advance_Width_Max;
  }
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST))) {
    t.italicAngle = post->italicAngle / 65536.0;
    t.fixedPitch = post->isFixedPitch != 0;
  }
  readOS2(ft, t);
  if (t.winAscent + t.winDescent <= 0) {
    t.winAscent = t.hheaAscender;
    t.winDescent = -t.hheaDescender;
  }
  if (t.capHeight <= 0) t.capHeight = glyphTop(ft, U'H');
  if (t.xHeight <= 0) t.xHeight = glyphTop(ft, U'x');
  t.trueType = FT_IS_SFNT(ft) && hasTable(ft, TTAG_glyf);
  for (int i = 0; i < ft->num_charmaps; ++i)
    if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) t.symbolCmap = true;
  for (int i = 0; i < ft->num_charmaps; ++i)
    if (ft->charmaps[i]->encoding == FT_ENCODING_UNICODE) t.symbolCmap = false;
  if (t.symbolCmap) FT_Select_Charmap(ft, FT_ENCODING_MS_SYMBOL);
  return t;
}

// ---- Faces ------------------------------------------------------------------------------

std::map<std::pair<std::string, int>, std::unique_ptr<Face>>& faces();

// The face of a file, loaded once; nullptr when FreeType cannot use it as an outline font.
Face* loadFace(const std::string& file, int index) {
  auto key = std::make_pair(file, index);
  auto it = faces().find(key);
  if (it != faces().end()) return it->second.get();
  FT_Face ft = nullptr;
  if (FT_New_Face(library(), file.c_str(), index, &ft) != 0) return nullptr;
  if (!FT_IS_SCALABLE(ft)) {
    FT_Done_Face(ft);
    return nullptr;
  }
  auto face = std::make_unique<Face>();
  face->fileName = file;
  face->index = index;
  face->ft = ft;
  face->t = readTables(ft);
  face->familyName = sfntName(ft, TT_NAME_ID_FONT_FAMILY);
  face->styleName = sfntName(ft, TT_NAME_ID_FONT_SUBFAMILY);
  face->fullName = sfntName(ft, TT_NAME_ID_FULL_NAME);
  face->uniqueName = sfntName(ft, TT_NAME_ID_UNIQUE_ID);
  if (face->familyName.empty() && ft->family_name) face->familyName = ft->family_name;
  if (face->styleName.empty() && ft->style_name) face->styleName = ft->style_name;
  face->charsets = charsetsOf(face->t);
  Face* raw = face.get();
  faces().emplace(key, std::move(face));
  return raw;
}

// ---- fontconfig ---------------------------------------------------------------------------

struct FcCandidate {
  std::string file, family;
  int index = 0;
  bool strong = false;  // the requested family or one of its configured aliases
};

using FcPatternPtr = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// Family names compare as fontconfig compares them: ignoring case and blanks.
std::string familyKey(const char* s) {
  std::string k;
  for (; *s; ++s)
    if (*s != ' ') k.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*s))));
  return k;
}

bool inStrongFamilies(FcPattern* match, const std::vector<std::string>& strong) {
  FcChar8* fam = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
    for (const auto& s : strong)
      if (familyKey(reinterpret_cast<const char*>(fam)) == familyKey(s.c_str())) return true;
  return false;
}

std::optional<FcCandidate> fcMatch(const std::string& utf8Family, int weight, bool italic, bool fixed) {
  FcPatternPtr pat(FcPatternCreate(), FcPatternDestroy);
  if (!pat) return std::nullopt;
  if (!utf8Family.empty())
    FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8Family.c_str()));
  FcPatternAddDouble(pat.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pat.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (fixed) FcPatternAddInteger(pat.get(), FC_SPACING, FC_MONO);
  FcPatternAddBool(pat.get(), FC_OUTLINE, FcTrue);
  if (!FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(pat.get());

  // Strongly bound families are the name itself and its metric-compatible aliases; the
  // weakly bound rest is fontconfig's generic list, which means the name was not found.
  std::vector<std::string> strong;
  FcValue v;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pat.get(), FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i)
    if (binding == FcValueBindingStrong && v.type == FcTypeString)
      strong.emplace_back(reinterpret_cast<const char*>(v.u.s));

  FcResult result;
  FcPatternPtr match(FcFontMatch(nullptr, pat.get(), &result), FcPatternDestroy);
  if (!match) return std::nullopt;
  FcCandidate c;
  FcChar8* s = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &s) != FcResultMatch) return std::nullopt;
  c.file = reinterpret_cast<const char*>(s);
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &s) == FcResultMatch) c.family = reinterpret_cast<const char*>(s);
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &c.index);
  c.strong = !utf8Family.empty() && inStrongFamilies(match.get(), strong);
  return c;
}

// Windows keeps a face name to 31 characters and stops at a NUL; the name is ANSI.
std::string faceNameToUtf8(const std::string& ansi) {
  std::string name = ansi.substr(0, std::min(ansi.find('\0'), kMaxFaceName));
  return AnsiToUtf8(name);
}

Resolved resolve(const std::string& ansiName, int weight, bool italic, bool fixed) {
  std::string utf8 = faceNameToUtf8(ansiName);
  std::optional<FcCandidate> first = fcMatch(utf8, weight, italic, fixed);
  std::vector<FcCandidate> tries;
  if (first && first->strong) tries.push_back(*first);
  // An unknown face becomes the platform's default sans face (fixed pitch asked: its
  // typewriter face); fontconfig's own pick comes last, whatever it is.
  for (const char* fallback :
       {fixed ? "Liberation Mono" : "Liberation Sans", fixed ? "DejaVu Sans Mono" : "DejaVu Sans"})
    if (auto c = fcMatch(fallback, weight, italic, false); c && c->strong) tries.push_back(*c);
  if (first) tries.push_back(*first);

  for (const FcCandidate& c : tries) {
    Face* face = loadFace(c.file, c.index);
    if (!face) continue;
    Resolved r;
    r.face = face;
    r.family = c.family;
    r.substituted = !(c.strong && first && first->strong && c.file == first->file && c.index == first->index);
    // Judged by the face itself: fontconfig's match reports the weight and slant asked for
    // when its configuration emboldens or slants a face.
    r.syntheticBold = weight >= 600 && face->t.weightClass < 600;
    r.syntheticItalic = italic && face->t.italicAngle == 0 && !(face->ft->style_flags & FT_STYLE_FLAG_ITALIC);
    return r;
  }
  throw EFontError("No font could be loaded for the face \"" + ansiName.substr(0, kMaxFaceName) + "\"");
}

// ---- Request caches ---------------------------------------------------------------------

struct RequestKey {
  std::string name;
  int height = 0, weight = 0;
  bool italic = false, fixed = false;
  bool operator<(const RequestKey& o) const {
    return std::tie(name, height, weight, italic, fixed) < std::tie(o.name, o.height, o.weight, o.italic, o.fixed);
  }
  bool operator==(const RequestKey&) const = default;
};

struct InstanceKey {
  const Face* face;
  int em, cell;
  bool bold, italic, substituted;
  bool operator<(const InstanceKey& o) const {
    return std::tie(face, em, cell, bold, italic, substituted) <
           std::tie(o.face, o.em, o.cell, o.bold, o.italic, o.substituted);
  }
};

// Faces come first so that they outlive the instances (which hold sizes of them) at exit.
struct Caches {
  std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces;  // never trimmed
  std::map<RequestKey, Resolved> resolved;                             // height ignored in this one
  std::map<InstanceKey, std::unique_ptr<Instance>> instances;
  std::map<RequestKey, Instance*> requests;
  RequestKey lastKey;
  Instance* last = nullptr;

  void trim() {
    if (instances.size() < kMaxInstances && requests.size() < kMaxRequests && resolved.size() < kMaxRequests) return;
    // A pathological stream of distinct fonts: start over rather than grow without bound.
    last = nullptr;
    requests.clear();
    instances.clear();
    resolved.clear();
  }
};

Caches& caches() {
  static Caches c;
  return c;
}

std::map<std::pair<std::string, int>, std::unique_ptr<Face>>& faces() { return caches().faces; }

// Em size and cell height (0 = from the em) for a height as the platform reads it.
std::pair<int, int> sizeFor(const FaceTables& t, int height) {
  if (height == 0) return {kDefaultEm, 0};
  if (height < 0) {
    int64_t em = -static_cast<int64_t>(height);
    return {static_cast<int>(std::clamp<int64_t>(em, kMinEm, kMaxEm)), 0};
  }
  // A positive height is the cell (ascent + descent); the em is scaled to fit it.
  int units = std::max(1, t.winAscent + t.winDescent);
  double em = std::nearbyint(static_cast<double>(height) * t.unitsPerEm / units);
  int emPx = static_cast<int>(std::clamp<double>(em, kMinEm, kMaxEm));
  int cell = em > kMaxEm ? 0 : height;  // clamped: measured as the largest em
  return {emPx, cell};
}

}  // namespace

// ---- Face ---------------------------------------------------------------------------------

Face::~Face() {
  if (ft) FT_Done_Face(ft);
}

// ---- Instance -------------------------------------------------------------------------------

Instance::Instance(const Resolved& r, int emPixels, int cellHeight) : fResolved(r), fEm(emPixels) {
  FT_Face ft = face().ft;
  if (FT_New_Size(ft, &fSize) == 0) {
    FT_Activate_Size(fSize);
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(fEm));
  }
  computeMetrics(cellHeight);
  resetByteTable(SystemCodePage());
}

Instance::~Instance() {
  if (fSize) FT_Done_Size(fSize);
}

int Instance::scale(double units) const { return static_cast<int>(std::nearbyint(units * fEm / face().t.unitsPerEm)); }

// Pitch-and-family byte: the pitch bit is set for VARIABLE pitch, as the platform names it.
static uint8_t pitchAndFamily(const FaceTables& t) {
  uint8_t b = TMPF_VECTOR;
  if (t.trueType) b |= TMPF_TRUETYPE;
  if (!t.fixedPitch) b |= TMPF_FIXED_PITCH;
  const auto& p = t.panose;
  int cls = (t.familyClass >> 8) & 0xFF;
  if (t.fixedPitch || (p[0] == 2 && p[3] == 9)) return b | FF_MODERN;
  if (p[0] == 2 && p[1] >= 11 && p[1] <= 13) return b | FF_SWISS;
  if (p[0] == 2 && p[1] >= 2 && p[1] <= 10) return b | FF_ROMAN;
  if (p[0] == 3) return b | FF_SCRIPT;
  if (p[0] == 4 || p[0] == 5) return b | FF_DECORATIVE;
  if (cls == 8) return b | FF_SWISS;
  if ((cls >= 1 && cls <= 5) || cls == 7) return b | FF_ROMAN;
  if (cls == 10) return b | FF_SCRIPT;
  if (cls == 9 || cls == 12) return b | FF_DECORATIVE;
  return b | FF_DONTCARE;
}

void Instance::computeMetrics(int cellHeight) {
  const FaceTables& t = face().t;
  TTextMetric& m = fMetric;
  if (cellHeight > 0) {
    // The cell is what was asked for; the ascent takes its share of it.
    double units = std::max(1, t.winAscent + t.winDescent);
    m.Height = cellHeight;
    m.Ascent = static_cast<int>(std::nearbyint(cellHeight * t.winAscent / units));
    m.Descent = m.Height - m.Ascent;
  } else {
    m.Ascent = scale(t.winAscent);
    m.Descent = scale(t.winDescent);
    m.Height = m.Ascent + m.Descent;
  }
  m.InternalLeading = std::max(0, m.Height - fEm);
  // The line gap the platform adds below the cell: hhea's gap less what the Windows
  // ascent and descent already cover beyond hhea's.
  int extra = (t.winAscent + t.winDescent) - (t.hheaAscender - t.hheaDescender);
  m.ExternalLeading = std::max(0, scale(std::max(0, t.hheaLineGap - extra)));
  m.AveCharWidth = t.xAvgCharWidth > 0 ? scale(t.xAvgCharWidth) : std::max(1, scale(t.unitsPerEm / 2.0));
  m.MaxCharWidth = scale(t.advanceWidthMax);
  m.Weight = fResolved.syntheticBold ? 700 : static_cast<int>(t.weightClass);
  m.Overhang = 0;
  m.PitchAndFamily = pitchAndFamily(t);
  if (t.symbolCmap) {
    m.FirstChar = 0x20;
    m.LastChar = 0xFF;
    m.DefaultChar = 0x1F;
  }
  if (fResolved.syntheticBold) m.MaxCharWidth += 1, m.AveCharWidth += 1;
}

void Instance::resetByteTable(int codePage) {
  fByteAdvance.fill(-1);
  fByteCodePage = codePage;
}

int Instance::fillByte(uint8_t b) {
  // A symbol font is addressed by byte through the private-use page it maps its codes to.
  char32_t c = face().t.symbolCmap ? char32_t(0xF000 + b) : ByteToUnicode(b, fByteCodePage);
  int a = charAdvance(c);
  fByteAdvance[b] = a;
  return a;
}

int Instance::charAdvance(char32_t c) {
  auto it = fCharAdvance.find(c);
  if (it != fCharAdvance.end()) return it->second;
  int a = loadAdvance(glyphIndex(c));
  fCharAdvance.emplace(c, a);
  return a;
}

unsigned Instance::glyphIndex(char32_t c) const {
  if (c < fLatinGlyph.size() && fLatinGlyph[c] != kUnknownGlyph) return fLatinGlyph[c];
  FT_Face ft = face().ft;
  FT_UInt glyph = FT_Get_Char_Index(ft, c);
  if (glyph == 0 && face().t.symbolCmap && c < 0x100) glyph = FT_Get_Char_Index(ft, 0xF000 + c);
  if (c < fLatinGlyph.size()) fLatinGlyph[c] = glyph;
  return glyph;
}

// A character's advance is its designed width rounded to whole pixels, as the fonts these
// faces stand in for measure on screen. The faces' own hinting may move an advance by a
// pixel or more (a metric-compatible face at 16 pixels made "n" 7 pixels where the face it
// stands in for, and every reader drawing the output, have 8), and words laid out with such
// advances ran together where a reader sets them with the designed widths.
int Instance::loadAdvance(unsigned glyph) {
  FT_Face ft = face().ft;
  if (!fSize) return 0;
  FT_Activate_Size(fSize);
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return 0;
  long a = std::lround(ft->glyph->linearHoriAdvance / 65536.0);
  // Simulated bold is one pixel wider per character, as the platform emboldens.
  if (fResolved.syntheticBold && a > 0) ++a;
  return static_cast<int>(std::clamp<long>(a, 0, 1 << 24));
}

// ---- Lookups ---------------------------------------------------------------------------------

namespace {
// Whether a request is the one answered last. Text is measured a character at a time, so this
// runs for nearly every character: the numbers first, then the name a byte at a time (the
// library's compare costs more than the whole of a short name).
bool isLastRequest(const Caches& c, const TFont& font) {
  const RequestKey& k = c.lastKey;
  if (!c.last || k.height != font.Height() || k.weight != std::clamp(font.Weight(), 1, 1000) ||
      k.italic != font.Italic() || k.fixed != (font.Pitch() == fpFixed))
    return false;
  const std::string& name = font.Name();
  if (name.size() != k.name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] != k.name[i]) return false;
  return true;
}
}  // namespace

Instance& InstanceFor(const TFont& font) {
  Caches& c = caches();
  if (isLastRequest(c, font)) return *c.last;
  RequestKey key{font.Name(), font.Height(), std::clamp(font.Weight(), 1, 1000), font.Italic(),
                 font.Pitch() == fpFixed};
  auto req = c.requests.find(key);
  if (req != c.requests.end()) {
    c.lastKey = key;
    c.last = req->second;
    return *c.last;
  }
  c.trim();
  RequestKey styleKey = key;
  styleKey.height = 0;
  auto res = c.resolved.find(styleKey);
  if (res == c.resolved.end())
    res = c.resolved.emplace(styleKey, resolve(key.name, key.weight, key.italic, key.fixed)).first;
  const Resolved& r = res->second;
  auto [em, cell] = sizeFor(r.face->t, key.height);
  InstanceKey ik{r.face, em, cell, r.syntheticBold, r.syntheticItalic, r.substituted};
  auto inst = c.instances.find(ik);
  if (inst == c.instances.end()) inst = c.instances.emplace(ik, std::make_unique<Instance>(r, em, cell)).first;
  c.requests.emplace(key, inst->second.get());
  c.lastKey = key;
  c.last = inst->second.get();
  return *c.last;
}

Resolved ResolveName(const std::string& ansiName) {
  Caches& c = caches();
  c.trim();
  RequestKey key{ansiName, 0, 400, false, false};
  auto res = c.resolved.find(key);
  if (res == c.resolved.end()) res = c.resolved.emplace(key, resolve(ansiName, 400, false, false)).first;
  return res->second;
}

char32_t ByteToUnicode(uint8_t b, int codePage) {
  static auto& maps = *new std::map<std::pair<int, bool>, std::array<char32_t, 256>>;
  const bool system = codePage == SystemCodePage();
  auto it = maps.find({codePage, system});
  if (it == maps.end()) {
    std::array<char32_t, 256> map{};
    for (int i = 0; i < 256; ++i) {
      const std::string byte(1, static_cast<char>(i));
      std::u16string u = system ? AnsiToUtf16(byte) : CodePageToUtf16(byte, codePage);
      // Bytes the code page leaves undefined pass through as the C1 code of the same value.
      bool undefined = u.empty() || (u == u"?" && i != '?');
      map[i] = undefined ? char32_t(i) : char32_t(u[0]);
    }
    it = maps.emplace(std::make_pair(codePage, system), map).first;
  }
  return it->second[b];
}

}  // namespace vcl::fontcache
