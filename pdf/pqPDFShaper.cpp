#include "pdf/pqPDFShaper.h"

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <map>
#include <set>

namespace quill {

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool IsCommonScript(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Characters drawn as part of the one before them: combining marks, joiners, variation
// selectors.
bool IsAttached(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
  }
}

bool IsBlank(char32_t c) { return c == 0x20 || c == 0xA0 || c == 0x3000; }

}  // namespace

char32_t PDFCodePointAt(const std::u16string& s, size_t i, size_t& units) {
  if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
    units = 2;
    return 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  units = 1;
  return s[i];
}

bool PDFNeedsShaping(const std::u16string& text) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    switch (hb_unicode_script(unicode, PDFCodePointAt(text, i, n))) {
      case HB_SCRIPT_COMMON:
      case HB_SCRIPT_INHERITED:
      case HB_SCRIPT_LATIN:
      case HB_SCRIPT_GREEK:
      case HB_SCRIPT_CYRILLIC:
      case HB_SCRIPT_ARMENIAN:
      case HB_SCRIPT_GEORGIAN:
      case HB_SCRIPT_HAN:
      case HB_SCRIPT_HIRAGANA:
      case HB_SCRIPT_KATAKANA:
      case HB_SCRIPT_BOPOMOFO:
      case HB_SCRIPT_HANGUL: break;
      default: return true;
    }
  }
  return false;
}

std::u16string PDFComposedText(const std::u16string& text) {
  // Canonical decomposition, marks in canonical order, then canonical composition (NFC).
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::u32string cps;
  auto decompose = [&](auto&& self, char32_t c) -> void {
    hb_codepoint_t a = 0, b = 0;
    if (!hb_unicode_decompose(unicode, c, &a, &b)) {
      cps.push_back(c);
      return;
    }
    self(self, a);
    if (b) self(self, b);
  };
  for (size_t i = 0, n = 0; i < text.size(); i += n) decompose(decompose, PDFCodePointAt(text, i, n));
  auto ccc = [&](char32_t c) { return static_cast<int>(hb_unicode_combining_class(unicode, c)); };
  for (size_t i = 0; i < cps.size();) {
    size_t j = i;
    while (j < cps.size() && ccc(cps[j]) != 0) ++j;
    std::stable_sort(cps.begin() + i, cps.begin() + j, [&](char32_t x, char32_t y) { return ccc(x) < ccc(y); });
    i = j + 1;
  }
  std::u32string composed;
  size_t starter = std::u32string::npos;
  int last = 0;
  for (char32_t c : cps) {
    const int cc = ccc(c);
    hb_codepoint_t both = 0;
    const bool blocked = composed.size() > starter + 1 && (last == 0 || last >= cc);
    if (starter != std::u32string::npos && !blocked && hb_unicode_compose(unicode, composed[starter], c, &both)) {
      composed[starter] = both;
      continue;
    }
    if (cc == 0) starter = composed.size();
    composed.push_back(c);
    last = cc;
  }
  cps = composed;
  std::u16string out;
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// ---- TpqPDFShapingFace ----------------------------------------------------------------------

TpqPDFShapingFace::TpqPDFShapingFace(const std::vector<uint8_t>& data) {
  if (data.empty()) return;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return;
  }
  fUnitsPerEm = std::max(1u, hb_face_get_upem(face));
  fFont = hb_font_create(face);
  hb_face_destroy(face);
  // Positions in font units, without hinting: the PDF scales the outlines itself.
  hb_font_set_scale(fFont, static_cast<int>(fUnitsPerEm), static_cast<int>(fUnitsPerEm));
  hb_ot_font_set_funcs(fFont);
}

TpqPDFShapingFace::~TpqPDFShapingFace() {
  if (fFont) hb_font_destroy(fFont);
}

uint16_t TpqPDFShapingFace::NominalGlyph(char32_t c) const {
  hb_codepoint_t glyph = 0;
  if (!fFont || !hb_font_get_nominal_glyph(fFont, c, &glyph)) return 0;
  return static_cast<uint16_t>(glyph);
}

bool TpqPDFShapingFace::Has(char32_t c) const { return NominalGlyph(c) != 0; }

// ---- Lines ----------------------------------------------------------------------------------

std::vector<int> AssignFaces(const std::u16string& line, std::vector<const TpqPDFShapingFace*>& faces,
                             const std::function<const TpqPDFShapingFace*(const std::u16string&)>& fallback) {
  std::vector<int> faceOf(line.size(), 0);
  struct Cp {
    size_t at, units;
    char32_t c;
    bool missing, attached, blank;
  };
  const TpqPDFShapingFace* own = faces.empty() ? nullptr : faces[0];
  std::vector<Cp> cps;
  for (size_t i = 0, n = 0; i < line.size(); i += n) {
    const char32_t c = PDFCodePointAt(line, i, n);
    const bool attached = IsAttached(c), blank = IsBlank(c);
    cps.push_back({i, n, c, !attached && !blank && !(own && own->Valid() && own->Has(c)), attached, blank});
  }
  for (size_t k = 0; k < cps.size();) {
    if (!cps[k].missing) {
      ++k;
      continue;
    }
    // The stretch: missing characters with the marks after them and the blanks between them.
    size_t end = k + 1;
    for (;;) {
      size_t next = end;
      while (next < cps.size() && (cps[next].attached || cps[next].blank)) ++next;
      while (end < cps.size() && cps[end].attached) ++end;
      if (next < cps.size() && cps[next].missing) {
        end = next + 1;
        continue;
      }
      break;
    }
    const size_t from = cps[k].at, to = end < cps.size() ? cps[end].at : line.size();
    const TpqPDFShapingFace* face = fallback(line.substr(from, to - from));
    if (face && face->Valid() && face->Has(cps[k].c)) {
      auto it = std::find(faces.begin(), faces.end(), face);
      const int index = static_cast<int>(it - faces.begin());
      if (it == faces.end()) faces.push_back(face);
      std::fill(faceOf.begin() + from, faceOf.begin() + to, index);
    }
    k = end;
  }
  // Marks take the face of their base character wherever it went.
  for (size_t k = 1; k < cps.size(); ++k)
    if (cps[k].attached)
      std::fill(faceOf.begin() + cps[k].at, faceOf.begin() + cps[k].at + cps[k].units, faceOf[cps[k - 1].at]);
  return faceOf;
}

std::vector<TpqPDFRun> ShapeLine(const std::u16string& line, const std::vector<int>& faceOf,
                                 const std::vector<const TpqPDFShapingFace*>& faces) {
  std::vector<TpqPDFRun> runs;
  if (line.empty()) return runs;

  // Code points with the unit each starts at.
  std::vector<FriBidiChar> cps;
  std::vector<size_t> unitOf;
  for (size_t i = 0, n = 0; i < line.size(); i += n) {
    cps.push_back(PDFCodePointAt(line, i, n));
    unitOf.push_back(i);
  }
  const auto count = static_cast<FriBidiStrIndex>(cps.size());
  std::vector<FriBidiCharType> types(cps.size());
  std::vector<FriBidiBracketType> brackets(cps.size());
  std::vector<FriBidiLevel> levels(cps.size(), 0);
  fribidi_get_bidi_types(cps.data(), count, types.data());
  fribidi_get_bracket_types(cps.data(), count, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction, levels.data()))
    std::fill(levels.begin(), levels.end(), 0);

  // Scripts: characters common to all scripts (blanks, digits, punctuation, marks) go with
  // the script before them, or the first one after them at the start of the line.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(cps.size());
  for (size_t k = 0; k < cps.size(); ++k) scripts[k] = hb_unicode_script(unicode, cps[k]);
  hb_script_t last = HB_SCRIPT_COMMON;
  for (size_t k = 0; k < cps.size(); ++k) {
    if (IsCommonScript(scripts[k]))
      scripts[k] = last;
    else
      last = scripts[k];
  }
  last = HB_SCRIPT_LATIN;
  for (size_t k = cps.size(); k-- > 0;) {
    if (IsCommonScript(scripts[k]))
      scripts[k] = last;
    else
      last = scripts[k];
  }

  // Runs of one level, script and face, in logical order.
  struct Piece {
    size_t from, to;  // code point indexes
    FriBidiLevel level;
  };
  std::vector<Piece> pieces;
  for (size_t k = 0; k < cps.size(); ++k) {
    const int face = faceOf[unitOf[k]];
    if (!pieces.empty()) {
      Piece& p = pieces.back();
      if (levels[p.from] == levels[k] && scripts[p.from] == scripts[k] && faceOf[unitOf[p.from]] == face) {
        p.to = k + 1;
        continue;
      }
    }
    pieces.push_back({k, k + 1, levels[k]});
  }

  hb_buffer_t* buffer = hb_buffer_create();
  for (const Piece& p : pieces) {
    TpqPDFRun run;
    run.Face = faceOf[unitOf[p.from]];
    run.RightToLeft = p.level & 1;
    run.From = unitOf[p.from];
    run.Count = (p.to < cps.size() ? unitOf[p.to] : line.size()) - run.From;
    const TpqPDFShapingFace* face = run.Face >= 0 && size_t(run.Face) < faces.size() ? faces[run.Face] : nullptr;
    if (face && face->Valid()) {
      hb_buffer_clear_contents(buffer);
      // The whole line is context, so letters join across the run's ends.
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(line.data()), static_cast<int>(line.size()),
                          static_cast<unsigned>(run.From), static_cast<int>(run.Count));
      hb_buffer_set_direction(buffer, run.RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buffer, scripts[p.from]);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(face->Font(), buffer, nullptr, 0);
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
      int xScale = 0, yScale = 0;
      hb_font_get_scale(face->Font(), &xScale, &yScale);
      const double k = 1000.0 / std::max(1, xScale);
      run.Glyphs.reserve(n);
      for (unsigned g = 0; g < n; ++g)
        run.Glyphs.push_back({static_cast<uint16_t>(info[g].codepoint), pos[g].x_advance * k, pos[g].x_offset * k,
                              pos[g].y_offset * k, info[g].cluster});
    }
    runs.push_back(std::move(run));
  }
  hb_buffer_destroy(buffer);

  // Rule L2: from the highest level down to the lowest odd one, reverse every stretch of
  // runs at that level or above.
  std::vector<FriBidiLevel> runLevels;
  for (const Piece& p : pieces) runLevels.push_back(p.level);
  FriBidiLevel highest = 0, lowestOdd = 255;
  for (FriBidiLevel l : runLevels) {
    highest = std::max(highest, l);
    if (l & 1) lowestOdd = std::min(lowestOdd, l);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runLevels[i] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runLevels[j] >= level) ++j;
      std::reverse(runs.begin() + i, runs.begin() + j);
      std::reverse(runLevels.begin() + i, runLevels.begin() + j);
      i = j;
    }
  }
  return runs;
}

namespace {

std::u16string Utf16Of(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// The parts a shaper may draw a character as, each drawn by a glyph of its own (the
// character's canonical decomposition; Thai and Lao sara am as nikhahit and sara aa), or
// nothing when some part has no glyph among drawn.
std::u32string DrawnParts(char32_t c, const TpqPDFShapingFace& face, const std::set<uint16_t>& drawn) {
  std::u32string parts;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  auto split = [&](auto&& self, char32_t p) -> void {
    hb_codepoint_t a = 0, b = 0;
    if (p == 0x0E33 || p == 0x0EB3) {
      parts += {p + 0x1A, p - 1};
    } else if (hb_unicode_decompose(unicode, p, &a, &b)) {
      self(self, a);
      if (b) self(self, b);
    } else {
      parts += p;
    }
  };
  split(split, c);
  if (parts.size() < 2) return {};
  for (char32_t p : parts)
    if (!drawn.count(face.NominalGlyph(p))) return {};
  return parts;
}

// The character two characters make, where Unicode has one (also the Indic letters with
// nukta that normalisation leaves apart: ज + ़ -> ज़ U+095B); 0 when none.
char32_t JoinedCharacter(char32_t a, char32_t b) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  hb_codepoint_t both = 0;
  if (hb_unicode_compose(unicode, a, b, &both)) return both;
  static const std::map<std::pair<char32_t, char32_t>, char32_t> indic = [unicode] {
    std::map<std::pair<char32_t, char32_t>, char32_t> m;
    for (char32_t c = 0x0900; c < 0x0E00; ++c) {
      hb_codepoint_t x = 0, y = 0;
      if (hb_unicode_decompose(unicode, c, &x, &y) && y) m.emplace(std::make_pair(char32_t(x), char32_t(y)), c);
    }
    return m;
  }();
  auto it = indic.find({a, b});
  return it == indic.end() ? 0 : it->second;
}

}  // namespace

std::vector<std::u16string> GlyphCharacters(const std::u16string& line, const TpqPDFRun& run,
                                            const TpqPDFShapingFace& face) {
  const size_t n = run.Glyphs.size();
  std::vector<std::u16string> out(n);
  std::vector<uint32_t> starts;
  for (const auto& g : run.Glyphs) starts.push_back(g.Cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  const size_t runEnd = run.From + run.Count;
  for (size_t c = 0; c < starts.size(); ++c) {
    const size_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : runEnd;
    // The cluster's glyphs in logical order.
    std::vector<size_t> glyphs;
    for (size_t g = 0; g < n; ++g)
      if (run.Glyphs[g].Cluster == starts[c]) glyphs.push_back(g);
    if (run.RightToLeft) std::reverse(glyphs.begin(), glyphs.end());
    if (glyphs.size() == 1) {
      out[glyphs[0]] = PDFComposedText(line.substr(from, to - from));
      continue;
    }
    // Characters of the cluster, and which glyph took each; a character drawn as the
    // glyphs of its parts is matched part by part.
    std::set<uint16_t> drawn;
    for (size_t g : glyphs) drawn.insert(run.Glyphs[g].Glyph);
    struct Char {
      std::u16string text;
      char32_t cp;
      bool taken;
    };
    std::vector<Char> chars;
    for (size_t i = from, units = 0; i < to; i += units) {
      const char32_t cp = PDFCodePointAt(line, i, units);
      const std::u32string parts = drawn.count(face.NominalGlyph(cp)) ? std::u32string() : DrawnParts(cp, face, drawn);
      if (parts.empty()) chars.push_back({line.substr(i, units), cp, false});
      for (char32_t part : parts) chars.push_back({Utf16Of(part), part, false});
    }
    std::vector<bool> tookOne(glyphs.size(), false);
    for (size_t k = 0; k < glyphs.size(); ++k) {
      const uint16_t glyph = run.Glyphs[glyphs[k]].Glyph;
      for (Char& ch : chars)
        if (!ch.taken && face.NominalGlyph(ch.cp) == glyph) {
          ch.taken = tookOne[k] = true;
          out[glyphs[k]] = ch.text;
          break;
        }
    }
    // A glyph of the character two of them make (a letter with nukta) takes both.
    for (size_t k = 0; k < glyphs.size(); ++k) {
      const uint16_t glyph = run.Glyphs[glyphs[k]].Glyph;
      for (size_t i = 0; !tookOne[k] && i + 1 < chars.size(); ++i) {
        if (chars[i].taken || chars[i + 1].taken) continue;
        const char32_t joined = JoinedCharacter(chars[i].cp, chars[i + 1].cp);
        if (!joined || face.NominalGlyph(joined) != glyph) continue;
        chars[i].taken = chars[i + 1].taken = tookOne[k] = true;
        out[glyphs[k]] = PDFComposedText(chars[i].text + chars[i + 1].text);
      }
    }
    // What no glyph drew as its own was drawn by a glyph of the font's making (a mark in
    // another form, two signs in one glyph); the letters keep their own characters, so
    // the map gives a glyph the same characters wherever it is drawn.
    const size_t rest = static_cast<size_t>(std::find(tookOne.begin(), tookOne.end(), false) - tookOne.begin());
    const size_t heir = glyphs[rest < glyphs.size() ? rest : 0];
    for (const Char& ch : chars)
      if (!ch.taken) out[heir] += ch.text;
    out[heir] = PDFComposedText(out[heir]);
  }
  return out;
}

}  // namespace quill
