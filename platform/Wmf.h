// Windows metafiles (16-bit, optionally with the placeable header): conversion to an
// equivalent enhanced metafile, and writing a placeable WMF from an enhanced one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcl {

// True when the bytes start with a placeable header key or a plain WMF header.
bool LooksLikeWmf(const uint8_t* data, size_t size);

// Converts a placeable or plain WMF to EMF bytes. Records are converted one by one (map
// mode, window and viewport records stay as they are), so the EMF plays like the WMF.
// Raises EInvalidGraphic naming the problem when the bytes are not a WMF.
std::vector<uint8_t> WmfToEmf(const uint8_t* data, size_t size);

// Writes a placeable WMF (96 units per inch) showing the EMF at width x height pixels.
std::vector<uint8_t> EmfToPlaceableWmf(const std::vector<uint8_t>& emf, int width, int height);

}  // namespace vcl
