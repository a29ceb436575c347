// The PNG writer shared by the engines: an RGB image (colour type 2, 8 bits) with one
// transparent colour, written chunk by chunk. The engines reach it through
// TpqCustomDocumentEngine::BitmapToPNG; the pieces are public so that the chunk layout can
// be checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/pqClasses.h"
#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

// The largest data part of one IDAT chunk.
constexpr size_t PNGMaxIDATData = 10240;

// CRC-32 of the PNG standard over the chunk type and the data.
uint32_t PNGChunkCRC(const char type[4], const uint8_t* data, size_t size);
// Length, type, data, CRC.
void WritePNGChunk(TpqExtMemStream& out, const char type[4], const uint8_t* data, size_t size);
// The compressed image data as IDAT chunks of at most PNGMaxIDATData bytes; the last one
// holds the remainder and no chunk is empty (nothing at all for no data).
void WritePNGImageData(TpqExtMemStream& out, const std::string& compressed);
// Every row from the top: filter byte 0, then red, green and blue of each pixel.
std::string PNGScanlines(const TBitmap& bitmap);
// The scanlines through zlib at level 9.
std::string PNGCompress(const std::string& scanlines);
// The whole file: signature, IHDR, tRNS, IDAT..., IEND. Raises EInvalidGraphic for a
// bitmap without pixels, which PNG cannot hold.
std::unique_ptr<TpqExtMemStream> WritePNG(const TBitmap& bitmap, TColor transparentColor);

}  // namespace quill
