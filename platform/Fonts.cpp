// Placeholder until the fontconfig/FreeType font service lands: rough proportional metrics.
#include "platform/Fonts.h"

#include <cstdlib>

namespace vcl {

namespace {
int pixelHeight(const TFont& f) { return f.Height() < 0 ? -f.Height() * 115 / 100 : f.Height(); }
}

TSize TextExtent(const TFont& font, std::string_view text) {
  int h = pixelHeight(font);
  return TSize{static_cast<int>(text.size()) * h / 2, h};
}

TTextMetric GetTextMetrics(const TFont& font) {
  TTextMetric tm;
  tm.Height = pixelHeight(font);
  tm.Ascent = tm.Height * 8 / 10;
  tm.Descent = tm.Height - tm.Ascent;
  tm.AveCharWidth = tm.Height / 2;
  tm.MaxCharWidth = tm.Height;
  tm.Weight = font.Weight();
  return tm;
}

bool GetOutlineTextMetrics(const TFont&, TOutlineTextMetric&) { return false; }
std::vector<uint8_t> GetFontData(const TFont&) { return {}; }
std::vector<int> GetCharWidths(const TFont& font, uint8_t first, uint8_t last) {
  return std::vector<int>(last >= first ? last - first + 1 : 0, pixelHeight(font) / 2);
}
std::vector<TFontCharset> GetFaceCharsets(const std::string&) { return {ANSI_CHARSET}; }
unsigned GetGlyphIndex(const TFont&, char32_t) { return 0; }

}  // namespace vcl
