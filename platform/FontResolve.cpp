// Font file resolution for code that draws glyphs itself (the raster canvas). It asks the
// font service, so the face drawn is always the face measured (substitutes and fallbacks
// included).
#include "platform/FontCache.h"
#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace vcl {

bool ResolveFontFile(const TFont& font, std::string& path, int& index) {
  TFontLocation loc = LocateFont(font);
  path = loc.FileName;
  index = loc.FaceIndex;
  return !path.empty();
}

// ---- Fallback by character coverage -------------------------------------------------------

namespace {
std::string fallbackFor(const std::u32string& missing) {
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> want(FcCharSetCreate(), FcCharSetDestroy);
  for (char32_t c : missing) FcCharSetAddChar(want.get(), c);
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pat(FcPatternCreate(), FcPatternDestroy);
  FcPatternAddCharSet(pat.get(), FC_CHARSET, want.get());
  FcPatternAddBool(pat.get(), FC_OUTLINE, FcTrue);
  if (!FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern)) return {};
  FcDefaultSubstitute(pat.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(FcFontSort(nullptr, pat.get(), FcTrue, nullptr, &result),
                                                              FcFontSetDestroy);
  if (!set) return {};
  std::string best;
  size_t bestCovered = 0;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* f = set->fonts[i];
    FcCharSet* cs = nullptr;
    FcChar8* family = nullptr;
    FcBool outline = FcFalse;
    if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !cs) continue;
    if (FcPatternGetString(f, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
    if (FcPatternGetBool(f, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
    std::string name(reinterpret_cast<const char*>(family));
    // Names go through the system code page: only plain ASCII family names are usable.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
    size_t covered = 0;
    for (char32_t c : missing) covered += FcCharSetHasChar(cs, c) ? 1 : 0;
    if (covered > bestCovered) {
      best = name;
      bestCovered = covered;
      if (covered == missing.size()) break;
    }
  }
  return best;
}
}  // namespace

std::string FallbackFaceFor(const TFont& font, std::u16string_view text) {
  std::u32string missing;
  // One lookup of the face for the whole text; nothing below calls into the cache again.
  const fontcache::Instance& inst = fontcache::InstanceFor(font);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c <= 0x20 || (c >= 0xF000 && c <= 0xF0FF)) continue;  // blanks, controls, symbol-font codes
    if (missing.find(c) != std::u32string::npos) continue;
    if (inst.glyphIndex(c) == 0) missing.push_back(c);
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  static std::mutex lock;
  static std::map<std::u32string, std::string> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(missing);
  if (it != cache.end()) return it->second;
  if (cache.size() > 4096) cache.clear();
  return cache[missing] = fallbackFor(missing);
}

}  // namespace vcl
