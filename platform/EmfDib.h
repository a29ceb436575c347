// Device-independent bitmaps as metafile records carry them: a BITMAPINFO (header and
// colour table) followed by the pixel rows. Decoding checks every size against the bytes
// the record really holds; a DIB that cannot be decoded yields no bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/EmfRecords.h"
#include "platform/Graphics.h"

namespace vcl {

// Decodes info (BITMAPINFO) and bits into a bitmap; nullptr when unsupported or damaged.
// Handles core and info headers (V4/V5 too), 1/4/8/16/24/32 bits, BI_RGB, BI_BITFIELDS,
// BI_RLE8 and BI_RLE4. Colour tables indexed through a palette (DIB_PAL_COLORS) decode as
// grey levels, since the palette is not known here.
std::unique_ptr<TBitmap> DecodeDib(emf::ByteView info, emf::ByteView bits, bool palColors = false);

// The alpha channel of a 32-bit DIB (the top byte of BI_RGB, the alpha mask of a bit-field
// DIB, or the top byte when its colour masks leave it free), one byte per pixel in top-down
// row order; empty for other DIBs or when the bits are short.
std::vector<uint8_t> DecodeDibAlpha(emf::ByteView info, emf::ByteView bits);

// Encodes src (the part inside r) as a 24-bit bottom-up DIB: info receives a 40-byte
// BITMAPINFOHEADER, bits the rows padded to 4 bytes.
void EncodeDib24(const TBitmap& src, const TRect& r, std::vector<uint8_t>& info, std::vector<uint8_t>& bits);

}  // namespace vcl
