#include "platform/TextShaper.h"

#include <fribidi.h>
#include <ft2build.h>
#include <hb-ft.h>
#include <hb.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Fonts.h"

namespace vcl {

namespace {

// ---- Faces: FreeType faces with their HarfBuzz fonts, opened once per file ----------------
//
// The shaper keeps faces of its own: the raster canvas's faces belong to cairo, which keeps
// track of the size it set on them, and the font service's faces switch between its sizes.

struct ShapingFace {
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  FT_F26Dot6 charSize = 0;  // the size the face is set to now
};

std::mutex& shaperLock() {
  static std::mutex lock;
  return lock;
}

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

ShapingFace* openFace(const std::string& file, int index) {
  // Kept for the life of the process and never destroyed: the faces stay reachable (and
  // usable) until the very end, as FreeType's and cairo's own caches do.
  static auto& faces = *new std::map<std::pair<std::string, int>, ShapingFace>;
  auto key = std::make_pair(file, index);
  if (auto it = faces.find(key); it != faces.end()) return it->second.hb ? &it->second : nullptr;
  ShapingFace& f = faces[key];
  FT_Face ft = nullptr;
  if (file.empty() || !library() || FT_New_Face(library(), file.c_str(), index, &ft) != 0) return nullptr;
  f.ft = ft;
  f.hb = hb_ft_font_create_referenced(ft);
  FT_Done_Face(ft);  // the HarfBuzz font holds its own reference
  // Unhinted advances: positions stay fractional and the line keeps its designed width.
  hb_ft_font_set_load_flags(f.hb, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
  return &f;
}

// The em in pixels, as the raster canvas sizes the face: a negative height is the character
// height, a positive one the cell height (the face's usWinAscent plus usWinDescent).
double emPixelsOf(const TFont& font, FT_Face face) {
  const int h = font.Height();
  if (h < 0) return -h;
  if (h == 0) return 12;
  double cell = face->ascender - face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->usWinAscent + os2->usWinDescent > 0)
    cell = os2->usWinAscent + os2->usWinDescent;
  return cell > 0 ? h * static_cast<double>(face->units_per_EM) / cell : h;
}

void setEm(ShapingFace& f, double em) {
  const FT_F26Dot6 size = std::max<FT_F26Dot6>(64, std::lround(std::min(em, 1e5) * 64));
  if (f.charSize == size) return;
  FT_Set_Char_Size(f.ft, 0, size, 72, 72);
  hb_ft_font_changed(f.hb);
  f.charSize = size;
}

// ---- Characters ------------------------------------------------------------------------------

hb_unicode_funcs_t* unicode() { return hb_unicode_funcs_get_default(); }

bool isMark(char32_t c) {
  switch (hb_unicode_general_category(unicode(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return c == 0x200C || c == 0x200D;  // joiners bind to their neighbours
  }
}

bool isBlankOrControl(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

bool isShapedRange(char16_t c) {
  static constexpr std::pair<char16_t, char16_t> kRanges[] = {
      {0x0300, 0x036F},  // combining diacritical marks
      {0x0590, 0x08FF},  // Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic
      {0x0900, 0x0DFF},  // Devanagari ... Sinhala
      {0x0E00, 0x0FFF},  // Thai, Lao, Tibetan
      {0x1000, 0x109F},  // Myanmar
      {0x1100, 0x11FF},  // Hangul jamo
      {0x1700, 0x18AF},  // Philippine scripts, Khmer, Mongolian
      {0x1900, 0x1DFF},  // Limbu ... combining supplement
      {0x200C, 0x200F},  // joiners, direction marks
      {0x202A, 0x202E},  // embeddings and overrides
      {0x2066, 0x2069},  // isolates
      {0x20D0, 0x20FF},  // combining marks for symbols
      {0xA800, 0xABFF},  // Syloti Nagri ... Meetei Mayek
      {0xD800, 0xDFFF},  // beyond the first plane
      {0xFB1D, 0xFDFF},  // Hebrew and Arabic presentation forms
      {0xFE00, 0xFE0F},  // variation selectors
      {0xFE20, 0xFE2F},  // combining half marks
      {0xFE70, 0xFEFE},  // Arabic presentation forms B
  };
  for (auto [lo, hi] : kRanges)
    if (c >= lo && c <= hi) return true;
  return false;
}

// Code points of UTF-16 text with the index of each one's first unit; a lone surrogate
// stands for U+FFFD.
void decode(std::u16string_view text, std::vector<char32_t>& cps, std::vector<size_t>& at) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    at.push_back(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    cps.push_back(c);
  }
}

// ---- Runs ------------------------------------------------------------------------------------

struct Candidate {
  TFont font;
  std::string file;
  int index = 0;
  ShapingFace* face = nullptr;
  double em = 0;
  bool has(char32_t c) const { return FT_Get_Char_Index(face->ft, c) != 0; }
};

class Shaper {
public:
  Shaper(const TFont& font, std::u16string_view text, bool rtl) : fFont(font), fText(text), fRtl(rtl) {}

  TShapedText run() {
    TShapedText out;
    if (!addCandidate(fFont) || fText.empty()) return out;
    decode(fText, fCps, fAt);
    levels();
    faces();
    scripts();
    for (const Segment& s : segments()) out.Runs.push_back(shape(s));
    reorder(out.Runs);
    for (const TShapedRun& r : out.Runs) out.Width += r.Width;
    return out;
  }

private:
  struct Segment {
    size_t first, last;  // code points [first, last)
    int level;
    size_t face;
    hb_script_t script;
  };

  // The face of font as a candidate; the index of an equal face when it is one already.
  std::optional<size_t> addCandidate(const TFont& font) {
    TFontLocation loc = LocateFont(font);
    for (size_t i = 0; i < fCandidates.size(); ++i)
      if (fCandidates[i].file == loc.FileName && fCandidates[i].index == loc.FaceIndex) return i;
    ShapingFace* face = openFace(loc.FileName, loc.FaceIndex);
    if (!face) return std::nullopt;
    fCandidates.push_back(Candidate{font, loc.FileName, loc.FaceIndex, face, emPixelsOf(font, face->ft)});
    return fCandidates.size() - 1;
  }

  std::optional<size_t> fallback(std::u16string_view chars) {
    std::string name = FallbackFaceFor(fFont, chars);
    if (name.empty()) return std::nullopt;
    TFont f = fFont;
    f.SetName(name);
    return addCandidate(f);
  }

  // Embedding levels by the bidirectional algorithm; all zero for a left-to-right paragraph
  // without right-to-left letters.
  void levels() {
    const size_t n = fCps.size();
    fLevels.assign(n, fRtl ? 1 : 0);
    std::vector<FriBidiCharType> types(n);
    fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(fCps.data()), static_cast<FriBidiStrIndex>(n),
                           types.data());
    const bool anyRtl = std::any_of(types.begin(), types.end(), [](FriBidiCharType t) { return FRIBIDI_IS_RTL(t); });
    if (!fRtl && !anyRtl) {
      fLevels.assign(n, 0);
      return;
    }
    std::vector<FriBidiBracketType> brackets(n);
    fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(fCps.data()), static_cast<FriBidiStrIndex>(n),
                              types.data(), brackets.data());
    std::vector<FriBidiLevel> lv(n);
    FriBidiParType base = fRtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &base,
                                             lv.data()))
      return;
    for (size_t i = 0; i < n; ++i) fLevels[i] = lv[i];
  }

  // A face for every character: the font's own when it has the character, else one that
  // has it. Marks and joiners keep their base's face, blanks and common signs the face of
  // what comes before them when it has them, so runs are not cut between words.
  void faces() {
    const size_t n = fCps.size();
    fFace.assign(n, 0);
    bool triedWhole = false;
    for (size_t k = 0; k < n; ++k) {
      const char32_t c = fCps[k];
      if (k > 0 && (isMark(c) || isBlankOrControl(c))) {
        fFace[k] = fFace[k - 1];
        continue;
      }
      if (isBlankOrControl(c)) continue;
      const hb_script_t script = hb_unicode_script(unicode(), c);
      if (k > 0 && script == HB_SCRIPT_COMMON && fCandidates[fFace[k - 1]].has(c)) {
        fFace[k] = fFace[k - 1];
        continue;
      }
      std::optional<size_t> found = firstHaving(c);
      if (!found && !triedWhole) {
        // One face for all the missing characters first: a script stays in one face.
        triedWhole = true;
        fallback(fText);
        found = firstHaving(c);
      }
      if (!found) {
        std::u16string one(fText.substr(fAt[k], (k + 1 < n ? fAt[k + 1] : fText.size()) - fAt[k]));
        if (fallback(one)) found = firstHaving(c);
      }
      fFace[k] = found.value_or(0);
    }
  }

  std::optional<size_t> firstHaving(char32_t c) const {
    for (size_t i = 0; i < fCandidates.size(); ++i)
      if (fCandidates[i].has(c)) return i;
    return std::nullopt;
  }

  // Scripts with common and inherited characters taking the script around them.
  void scripts() {
    const size_t n = fCps.size();
    fScripts.assign(n, HB_SCRIPT_COMMON);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (size_t k = 0; k < n; ++k) {
      hb_script_t s = hb_unicode_script(unicode(), fCps[k]);
      if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) s = last;
      fScripts[k] = s;
      if (s != HB_SCRIPT_INVALID) last = s;
    }
    hb_script_t next = HB_SCRIPT_COMMON;
    for (size_t k = n; k-- > 0;) {
      if (fScripts[k] == HB_SCRIPT_INVALID)
        fScripts[k] = next;
      else
        next = fScripts[k];
    }
  }

  std::vector<Segment> segments() const {
    std::vector<Segment> out;
    for (size_t k = 0; k < fCps.size(); ++k) {
      if (!out.empty() && out.back().level == fLevels[k] && out.back().face == fFace[k] &&
          out.back().script == fScripts[k]) {
        out.back().last = k + 1;
        continue;
      }
      out.push_back(Segment{k, k + 1, fLevels[k], fFace[k], fScripts[k]});
    }
    return out;
  }

  TShapedRun shape(const Segment& s) {
    Candidate& c = fCandidates[s.face];
    setEm(*c.face, c.em);
    TShapedRun run;
    run.FileName = c.file;
    run.FaceIndex = c.index;
    run.EmPixels = c.em;
    run.Rtl = s.level % 2 == 1;
    run.Start = fAt[s.first];
    run.Length = (s.last < fAt.size() ? fAt[s.last] : fText.size()) - run.Start;

    hb_buffer_t* buf = hb_buffer_create();
    // The whole line is the context, so letters join across a change of face or direction.
    hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(fText.data()), static_cast<int>(fText.size()),
                        static_cast<unsigned>(run.Start), static_cast<int>(run.Length));
    hb_buffer_set_direction(buf, run.Rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, s.script);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(c.face->hb, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    run.Glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      TShapedGlyph g;
      g.Glyph = info[i].codepoint;
      g.Cluster = info[i].cluster;
      g.XAdvance = pos[i].x_advance / 64.0;
      g.XOffset = pos[i].x_offset / 64.0;
      g.YOffset = pos[i].y_offset / 64.0;
      run.Width += g.XAdvance;
      run.Glyphs.push_back(g);
    }
    hb_buffer_destroy(buf);
    return run;
  }

  // Visual order: from the highest level down to the lowest odd one, every stretch of runs
  // at that level or above is reversed.
  void reorder(std::vector<TShapedRun>& runs) const {
    std::vector<int> level;
    for (const TShapedRun& r : runs) {
      size_t k = std::lower_bound(fAt.begin(), fAt.end(), r.Start) - fAt.begin();
      level.push_back(fLevels[k]);
    }
    if (level.empty()) return;
    const int top = *std::max_element(level.begin(), level.end());
    int lowestOdd = top + 1;
    for (int l : level)
      if (l % 2 == 1) lowestOdd = std::min(lowestOdd, l);
    for (int l = top; l >= lowestOdd; --l) {
      for (size_t i = 0; i < runs.size();) {
        if (level[i] < l) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < runs.size() && level[j] >= l) ++j;
        std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
        std::reverse(level.begin() + static_cast<std::ptrdiff_t>(i), level.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }
  }

  const TFont& fFont;
  std::u16string_view fText;
  bool fRtl;
  std::vector<Candidate> fCandidates;
  std::vector<char32_t> fCps;
  std::vector<size_t> fAt;
  std::vector<int> fLevels;
  std::vector<size_t> fFace;
  std::vector<hb_script_t> fScripts;
};

}  // namespace

bool NeedsShaping(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x0300) continue;
    if (isShapedRange(c)) return true;
    if (hb_unicode_general_category(unicode(), c) == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK) return true;
  }
  return false;
}

bool JoinsPrevious(char32_t c, char32_t previous) {
  if (c < 0x0300) return false;
  return isMark(c) || hb_unicode_combining_class(unicode(), previous) == HB_UNICODE_COMBINING_CLASS_VIRAMA;
}

TShapedText ShapeText(const TFont& font, std::u16string_view text, bool rtlReading) {
  std::lock_guard<std::mutex> guard(shaperLock());
  return Shaper(font, text, rtlReading).run();
}

std::vector<int> TextAdvances(const TFont& font, std::u16string_view text) {
  std::vector<int> dx;
  dx.reserve(text.size());
  if (NeedsShaping(text)) {
    std::vector<double> exact(text.size(), 0);
    for (const TShapedRun& run : ShapeText(font, text).Runs)
      for (const TShapedGlyph& g : run.Glyphs)
        if (g.Cluster < exact.size()) exact[g.Cluster] += g.XAdvance;
    double sum = 0;
    int done = 0;
    for (double a : exact) {
      sum += a;
      const int upTo = static_cast<int>(std::lround(sum));
      dx.push_back(upTo - done);
      done = upTo;
    }
    return dx;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size();
    dx.push_back(TextExtentW(font, text.substr(i, pair ? 2 : 1)).cx);
    if (pair) dx.push_back(0), ++i;
  }
  return dx;
}

}  // namespace vcl
