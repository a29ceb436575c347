// Feeds arbitrary bytes to the TrueType reader and subsetter as a font file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/pqTrueType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quill::TpqTrueTypeFont font(std::vector<uint8_t>(data, data + size));
  quill::TpqTTCharMap map = quill::ReadTrueTypeCharMap(font);
  quill::ReadTrueTypeGlyphWidths(font);
  std::set<uint16_t> glyphs{0, 1, 2, 3};
  for (size_t i = 0; i < map.Glyphs().size() && i < 64; ++i) glyphs.insert(map.Glyphs()[i]);
  if (auto subset = quill::BuildTrueTypeSubset(font, glyphs)) {
    // A subset must itself read back as a sound font.
    quill::TpqTrueTypeFont again(*subset);
    if (!again.Embeddable()) __builtin_trap();
  }
  return 0;
}
