// Colour reduction of a rasterised page to its bitmap's PixelFormat, for encoders that
// store every pixel in full (JPEG): the pixels themselves take the reduced colours.
#pragma once

#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

// Reduces the pixels to at most maxColors colours (2..256): nothing changes when the page
// has that few already; otherwise they are quantised and dithered (libimagequant at a
// speed setting meant for whole pages, else the platform's reduction).
void ReduceToColourCount(TBitmap& bitmap, int maxColors);

// pf1bit: black and white by luminance; pf4bit, pf8bit: at most 16 or 256 colours;
// pf15bit, pf16bit: 5 (6 for green in pf16bit) bits a channel. Other formats: unchanged.
void ReducePixelsToFormat(TBitmap& bitmap);

}  // namespace quill
