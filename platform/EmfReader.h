// Reads the record structure of an enhanced metafile. The reader never trusts the file: each
// record's size is checked (at least 8 bytes, a multiple of 4, inside the data) before it
// is listed, and the header's own byte and record counts are only informative, because
// real files get them wrong. Reading stops at EMR_EOF or at the first record that does not
// fit; everything before it stays usable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/EmfRecords.h"
#include "platform/Types.h"

namespace vcl {

// One record: its type, its declared size and a view on all of its bytes (the 8-byte
// type/size prefix included, so that offsets given by the format, which count from the
// record's start, apply unchanged).
struct EmfRecord {
  uint32_t type = 0;
  uint32_t size = 0;
  size_t offset = 0;  // position in the file
  emf::ByteView bytes;
};

// The typed fields of EMR_HEADER.
struct EmfHeader {
  TRect bounds;  // device pixels of what was drawn (inclusive)
  TRect frame;   // 0.01 mm (inclusive)
  uint32_t version = 0;
  uint32_t declaredBytes = 0, declaredRecords = 0;
  uint16_t handles = 0;
  uint32_t palEntries = 0;
  TSize devicePixels;       // reference device size in pixels
  TSize deviceMillimeters;  // reference device size in millimetres
  TSize deviceMicrometers;  // 0 when the header has no such extension
  std::u16string description;
  // Pixels per millimetre of the reference device (96 dpi when the header gives nonsense).
  double PixelsPerMMX() const;
  double PixelsPerMMY() const;
  // Frame size in pixels at 96 per inch, rounded half to even.
  int FrameWidthPixels() const;
  int FrameHeightPixels() const;
};

class EmfReader {
public:
  // Raises EInvalidGraphic when the bytes do not start with an EMF header record.
  static EmfReader Parse(const std::vector<uint8_t>& data);
  static EmfReader Parse(const uint8_t* data, size_t size);
  // True when data begins like an EMF (header record type and signature).
  static bool LooksLikeEmf(const uint8_t* data, size_t size);

  const EmfHeader& Header() const { return fHeader; }
  // Records in file order, the header first; EMR_EOF is the last one when present.
  const std::vector<EmfRecord>& Records() const { return fRecords; }
  // False when the data ended (or a record was damaged) before EMR_EOF.
  bool Complete() const { return fComplete; }

private:
  EmfHeader fHeader;
  std::vector<EmfRecord> fRecords;
  bool fComplete = false;
};

}  // namespace vcl
