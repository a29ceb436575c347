// Placeholder until the cairo raster canvas lands: a canvas that draws nothing.
#include "platform/Graphics.h"

namespace vcl {

std::unique_ptr<TCanvas> CreateRasterCanvas(TBitmap& bitmap) { return std::make_unique<TCanvas>(); }

}  // namespace vcl
