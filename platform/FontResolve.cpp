// Font file resolution for code that draws glyphs itself (the raster canvas). It asks the
// font service, so the face drawn is always the face measured (substitutes and fallbacks
// included).
#include "platform/Fonts.h"

namespace vcl {

bool ResolveFontFile(const TFont& font, std::string& path, int& index) {
  TFontLocation loc = LocateFont(font);
  path = loc.FileName;
  index = loc.FaceIndex;
  return !path.empty();
}

}  // namespace vcl
