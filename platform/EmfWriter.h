// Builds an enhanced metafile record by record. The recorder (TMetafileCanvas) and the WMF
// converter write through it; Finish() puts the header in front and EMR_EOF at the end,
// with the byte count, record count and handle count the records really need.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/EmfRecords.h"
#include "platform/Graphics.h"

namespace vcl {

class EmfWriter {
public:
  // Starts a record of the given type; write its body through the returned writer, then
  // call End(), which pads the record to 4 bytes and fills in its size.
  emf::ByteWriter Begin(uint32_t type);
  void End();
  // A record whose body is a list of 32-bit values.
  void Simple(uint32_t type, std::initializer_list<int32_t> values);

  // Helpers for records written in several places.
  void CreatePen(uint32_t handle, const TPen& pen);
  void CreateBrush(uint32_t handle, const TBrush& brush);
  // width: the logical font's average character width, 0 for the face's own.
  void CreateFont(uint32_t handle, const TFont& font, int escapement, int width = 0);
  // A poly record with 16-bit points when they fit, else the 32-bit form (type32).
  void Poly(uint32_t type16, uint32_t type32, const TPoint* pts, int count);
  void StretchDIBits(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop);
  // The same from a DIB already encoded (info = header and colour table).
  void StretchDIBitsRaw(const TRect& dst, const TRect& srcRect, const uint8_t* info, size_t infoSize,
                        const uint8_t* bits, size_t bitsSize, uint32_t usage, uint32_t rop);
  void SourcelessBlt(const TRect& dst, uint32_t rop);
  // EMR_TRANSPARENTBLT: src's srcRect drawn into dst leaving out the pixels of colour key.
  void TransparentBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TColor key);
  void ExtTextOutW(int x, int y, unsigned options, const TRect* rect, const std::u16string& text,
                   const std::vector<int>& dx);

  // Finishes: header (bounds in device pixels, inclusive; frame in 0.01 mm) and EOF.
  // Reference device: the screen at 96 pixels per inch.
  std::vector<uint8_t> Finish(const TRect& bounds, const TRect& frame, uint16_t handles);
  uint32_t RecordCount() const { return fRecords; }

  // 96 pixels per inch exactly on both axes.
  static constexpr int kRefDeviceWidth = 1920, kRefDeviceHeight = 960;
  static constexpr int kRefDeviceMMWidth = 508, kRefDeviceMMHeight = 254;

private:
  std::vector<uint8_t> fBody;
  size_t fRecordStart = 0;
  uint32_t fRecords = 0;
};

// Converts a platform pen/brush style to the EMF style value and back.
uint32_t PenStyleToEmf(TPenStyle s);
TPenStyle PenStyleFromEmf(uint32_t style);

}  // namespace vcl
