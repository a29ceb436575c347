// Font file resolution through fontconfig, for code that draws glyphs itself (the raster
// canvas). The same face rules as the font service: family with its metric-compatible
// substitutes, weight and slant.
#include <fontconfig/fontconfig.h>

#include <map>
#include <tuple>

#include "platform/Fonts.h"

namespace vcl {

bool ResolveFontFile(const TFont& font, std::string& path, int& index) {
  using Key = std::tuple<std::string, int, bool, int>;
  static std::map<Key, std::pair<std::string, int>> cache;
  Key key{font.Name(), font.Weight(), font.Italic(), font.Charset() == SYMBOL_CHARSET};
  if (auto it = cache.find(key); it != cache.end()) {
    path = it->second.first;
    index = it->second.second;
    return !path.empty();
  }
  std::pair<std::string, int> found{"", 0};
  if (FcInit()) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.Name().c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(font.Weight()));
    FcPatternAddInteger(pat, FC_SLANT, font.Italic() ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FcChar8* file = nullptr;
    int idx = 0;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &idx);
      found = {reinterpret_cast<const char*>(file), idx};
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
  }
  cache[key] = found;
  path = found.first;
  index = found.second;
  return !path.empty();
}

}  // namespace vcl
