// Colour reduction of a rasterised page to its bitmap's PixelFormat, for encoders that
// store every pixel in full (JPEG): the pixels themselves take the reduced colours.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

// Reduces the pixels to at most maxColors colours (2..256): nothing changes when the page
// has that few already; otherwise they are quantised and dithered (libimagequant at a
// speed setting meant for whole pages, else the platform's reduction).
void ReduceToColourCount(TBitmap& bitmap, int maxColors);

// The pixels as at most maxColors (2..256) palette entries (0x00RRGGBB) and one index a
// pixel, rows top-down, for the palette formats. A bitmap of that many colours or fewer
// keeps them exactly, in the order they first appear; one of more is quantised by a median
// cut of its histogram of colours. Only the pixels of rare colours (pictures, gradients)
// are dithered: the flat colours and anti-aliased edges of a page map to their nearest box,
// where dithering would add noise that costs bytes and looks no closer.
void IndexPixels(const TBitmap& bitmap, int maxColors, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices);

// pf1bit: black and white by luminance; pf4bit, pf8bit: at most 16 or 256 colours;
// pf15bit, pf16bit: 5 (6 for green in pf16bit) bits a channel. Other formats: unchanged.
void ReducePixelsToFormat(TBitmap& bitmap);

}  // namespace quill
