// Stream filters shared by the binary writers: zlib (flate) and run-length encoding.
// The caller owns every returned stream; every returned stream is positioned at 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classes.h"

namespace quill {

using namespace vcl;

// Raised by flate decoding of damaged data.
class EZDecompressionError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EZDecompressionError"; }
};

class TpqFilter {
public:
  virtual ~TpqFilter() = default;
  // Level is an index 0..3: no compression, fastest, zlib's default, best.
  virtual std::unique_ptr<TMemoryStream> EncodeStream(TStream& source, uint8_t level) { return nullptr; }
  virtual std::string EncodeString(const std::string& data, uint8_t level) { return ""; }
  virtual std::unique_ptr<TMemoryStream> EncodeStream(TStream& source) { return nullptr; }
  virtual std::string EncodeString(const std::string& data) { return ""; }
  virtual std::unique_ptr<TMemoryStream> DecodeStream(TStream& source) = 0;
  virtual std::string DecodeString(const std::string& data) = 0;
};

// zlib streams (RFC 1950), as FlateDecode and PNG expect.
class TpqFlateFilter : public TpqFilter {
public:
  using TpqFilter::EncodeStream;
  using TpqFilter::EncodeString;
  std::unique_ptr<TMemoryStream> EncodeStream(TStream& source, uint8_t level) override;
  std::string EncodeString(const std::string& data, uint8_t level) override;
  std::unique_ptr<TMemoryStream> DecodeStream(TStream& source) override;
  std::string DecodeString(const std::string& data) override;
  // The zlib level for a level index 0..3 (0, 1, -1, 9).
  static int ZLibLevel(uint8_t level);
};

// RunLengthDecode records: L in 0..127 then L + 1 literal bytes; L in 129..255 then one
// byte repeated 257 - L times; 128 ends the data. TIFF PackBits reads the same records.
class TpqRLEFilter : public TpqFilter {
public:
  using TpqFilter::EncodeStream;
  using TpqFilter::EncodeString;
  std::unique_ptr<TMemoryStream> EncodeStream(TStream& source) override;
  std::string EncodeString(const std::string& data) override;
  std::unique_ptr<TMemoryStream> DecodeStream(TStream& source) override;
  std::string DecodeString(const std::string& data) override;
};

}  // namespace quill
