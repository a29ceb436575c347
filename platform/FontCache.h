// Internal to the font service (Fonts.cpp, FontCache.cpp, FontResolve.cpp): the loaded faces, their sfnt
// metrics in design units, and the sized instances with their advance caches.
//
// Ownership: the cache owns every face and every instance; callers hold plain references
// that stay valid until the next call into the cache (an overfull instance cache is
// emptied). Single-threaded, like the rest of the system.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Fonts.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_SizeRec_* FT_Size;

namespace vcl::fontcache {

// Metrics of a face in font design units, read once from its sfnt tables.
struct FaceTables {
  unsigned unitsPerEm = 2048;
  int winAscent = 0, winDescent = 0;
  int hheaAscender = 0, hheaDescender = 0, hheaLineGap = 0, advanceWidthMax = 0;
  int typoAscender = 0, typoDescender = 0, typoLineGap = 0;
  int xAvgCharWidth = 0, capHeight = 0, xHeight = 0;
  int strikeoutSize = 0, strikeoutPosition = 0;
  int underlinePosition = 0, underlineThickness = 0;
  double italicAngle = 0;  // degrees, negative leans right
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  unsigned weightClass = 400, fsType = 0;
  uint32_t codePageRange1 = 0;
  std::array<uint8_t, 10> panose{};
  int familyClass = 0;
  bool fixedPitch = false, trueType = false, symbolCmap = false, hasOS2 = false;
};

struct Face {
  std::string fileName;
  int index = 0;
  FT_Face ft = nullptr;
  FaceTables t;
  std::string familyName, styleName, fullName, uniqueName;  // UTF-16 names, as ANSI
  std::vector<TFontCharset> charsets;
  ~Face();
};

// A face resolved for a request: the face plus the styles it has to simulate.
struct Resolved {
  Face* face = nullptr;
  std::string family;  // family as fontconfig reports it (UTF-8)
  bool substituted = false, syntheticBold = false, syntheticItalic = false;
};

// A face at one pixel size; advances are filled on first use.
class Instance {
public:
  Instance(const Resolved& r, int emPixels, int cellHeight);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const Resolved& resolved() const { return fResolved; }
  Face& face() const { return *fResolved.face; }
  int emPixels() const { return fEm; }
  // Text metrics without the request's own flags (italic, underline, charset ...).
  const TTextMetric& baseMetrics() const { return fMetric; }
  // Scales a design-unit value to pixels at this size.
  int scale(double units) const;

  // Call once before a run of byteAdvance: the byte table belongs to one code page.
  void syncCodePage(int codePage) {
    if (fByteCodePage != codePage) resetByteTable(codePage);
  }
  // Advance of a byte of the code page last synced (a table lookup after the first time).
  int byteAdvance(uint8_t b) {
    int a = fByteAdvance[b];
    return a >= 0 ? a : fillByte(b);
  }
  // Advance of a Unicode character (hashed after the first time).
  int charAdvance(char32_t c);
  // Glyph of a Unicode character (symbol fonts also through their private-use page).
  unsigned glyphIndex(char32_t c) const;

private:
  void resetByteTable(int codePage);
  int fillByte(uint8_t b);
  int loadAdvance(unsigned glyph);
  void computeMetrics(int cellHeight);

  Resolved fResolved;
  int fEm;
  FT_Size fSize = nullptr;
  TTextMetric fMetric;
  int fByteCodePage = -1;
  std::array<int, 256> fByteAdvance{};
  // Glyphs of the first 256 code points, asked of the face once each (every character of
  // a text is looked up to find a fallback face).
  static constexpr unsigned kUnknownGlyph = ~0u;
  mutable std::array<unsigned, 256> fLatinGlyph = makeUnknownGlyphs();
  static constexpr std::array<unsigned, 256> makeUnknownGlyphs() {
    std::array<unsigned, 256> a{};
    a.fill(kUnknownGlyph);
    return a;
  }
  std::unordered_map<char32_t, int> fCharAdvance;
};

// The sized instance for a platform font (cached per face, size and style).
Instance& InstanceFor(const TFont& font);
// The face a name resolves to, regular weight (cached).
Resolved ResolveName(const std::string& ansiName);
// The code point a byte of a single-byte code page stands for.
char32_t ByteToUnicode(uint8_t b, int codePage);

}  // namespace vcl::fontcache
