/*
 * Turns the raw bytes of an enhanced metafile into a list of size-checked records and the decoded
 * header fields. Parse first validates the header record. It then walks the records by their
 * declared sizes until EMR_EOF or the first record that does not fit. Finally it decodes the
 * header from the first listed record. EmfHeader's helpers turn the reference-device and frame
 * fields into pixel measures.
 */
#include "platform/EmfReader.h"

#include <cmath>

#include "platform/SysUtils.h"

namespace vcl {

using namespace emf;

namespace {
constexpr size_t kMinHeaderSize = 88;  // the header without its optional extensions

double perMM(int pixels, int mm) {
  // Non-positive sizes give the 96-per-inch screen value, about 3.78 pixels per mm; 1920 pixels
  // over 508 mm also gives about 3.78.
  if (pixels <= 0 || mm <= 0) return 96.0 / 25.4;
  double r = static_cast<double>(pixels) / mm;
  // A reference device of less than 1 or more than 100 pixels per millimetre is not a
  // screen or a printer; fall back to the screen rather than blow the picture up.
  return r < 1 || r > 100 ? 96.0 / 25.4 : r;
}

EmfHeader readHeader(const ByteView& rec) {
  EmfHeader h;
  h.bounds = rec.rect(8);
  h.frame = rec.rect(24);
  h.version = rec.u32(44);
  h.declaredBytes = rec.u32(48);
  h.declaredRecords = rec.u32(52);
  h.handles = rec.u16(56);
  uint32_t nDesc = rec.u32(60), offDesc = rec.u32(64);
  h.palEntries = rec.u32(68);
  h.devicePixels = TSize{rec.i32(72), rec.i32(76)};
  h.deviceMillimeters = TSize{rec.i32(80), rec.i32(84)};
  // The micrometre extension is read only when the record reaches byte 108 and the description
  // does not start inside it.
  if (rec.size() >= 108 && (offDesc == 0 || offDesc >= 108)) h.deviceMicrometers = TSize{rec.i32(100), rec.i32(104)};
  // nDesc is widened before doubling so a huge count cannot wrap; a description that does not fit
  // is dropped whole, not cut.
  if (nDesc > 0 && offDesc >= kMinHeaderSize && rec.has(offDesc, size_t(nDesc) * 2)) {
    for (uint32_t i = 0; i < nDesc; ++i) h.description.push_back(static_cast<char16_t>(rec.u16(offDesc + 2 * i)));
  }
  return h;
}
}  // namespace

double EmfHeader::PixelsPerMMX() const { return perMM(devicePixels.cx, deviceMillimeters.cx); }
double EmfHeader::PixelsPerMMY() const { return perMM(devicePixels.cy, deviceMillimeters.cy); }

int EmfHeader::FrameWidthPixels() const {
  // Frame units are 0.01 mm and an inch is 2540 of them, so a frame 2540 wide gives 96 pixels; abs
  // keeps a reversed frame positive.
  return static_cast<int>(RoundHalfEven(std::abs(double(frame.Right) - frame.Left) * 96.0 / 2540.0));
}
int EmfHeader::FrameHeightPixels() const {
  return static_cast<int>(RoundHalfEven(std::abs(double(frame.Bottom) - frame.Top) * 96.0 / 2540.0));
}

bool EmfReader::LooksLikeEmf(const uint8_t* data, size_t size) {
  ByteView v(data, size);
  return v.has(0, kMinHeaderSize) && v.u32(0) == EMR_HEADER && v.u32(40) == ENHMETA_SIGNATURE;
}

EmfReader EmfReader::Parse(const std::vector<uint8_t>& data) { return Parse(data.data(), data.size()); }

EmfReader EmfReader::Parse(const uint8_t* data, size_t size) {
  ByteView all(data, size);
  if (!all.has(0, 8)) throw EInvalidGraphic("the metafile is empty or truncated");
  if (all.u32(0) != EMR_HEADER || !all.has(0, kMinHeaderSize) || all.u32(40) != ENHMETA_SIGNATURE)
    throw EInvalidGraphic("not an enhanced metafile (no EMF header record)");
  uint32_t headerSize = all.u32(4);
  if (headerSize < kMinHeaderSize || headerSize % 4 != 0 || !all.has(0, headerSize))
    throw EInvalidGraphic("the EMF header record has an invalid size (" + std::to_string(headerSize) + ")");

  EmfReader r;
  size_t off = 0;
  while (all.has(off, 8)) {
    uint32_t type = all.u32(off), recSize = all.u32(off + 4);
    if (recSize < 8 || recSize % 4 != 0 || !all.has(off, recSize)) break;
    r.fRecords.push_back(EmfRecord{type, recSize, off, all.sub(off, recSize)});
    off += recSize;
    if (type == EMR_EOF) {
      r.fComplete = true;
      break;
    }
  }
  // front() exists here: the header checks above ensure the first record has a size of at least
  // 88, a multiple of 4, inside the data, so the loop listed it.
  r.fHeader = readHeader(r.fRecords.front().bytes);
  return r;
}

}  // namespace vcl
