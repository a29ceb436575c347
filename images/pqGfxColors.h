// Colour reduction of a rasterised page to its bitmap's PixelFormat, for encoders that
// store every pixel in full (JPEG): the pixels themselves take the reduced colours.
#pragma once

#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

// pf1bit: black and white by luminance; pf4bit, pf8bit: at most 16 or 256 colours;
// pf15bit, pf16bit: 5 (6 for green in pf16bit) bits a channel. Other formats: unchanged.
void ReducePixelsToFormat(TBitmap& bitmap);

}  // namespace quill
