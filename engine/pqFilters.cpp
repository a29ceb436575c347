/*
 * Implements the flate and run-length filters on whole buffers. The stream forms read the whole
 * source into a string, run the string form, and wrap the result in a new memory stream positioned
 * at 0. Flate compresses with one zlib deflate call and decompresses in a block loop. Run-length
 * encoding goes through RleWriter, which gathers literal bytes and writes repeat records. Decoding
 * checks each record against the remaining data and the closing 128 marker.
 */
#include "engine/pqFilters.h"

#include <zlib.h>

#include <vector>

namespace quill {

namespace {

std::string readAll(TStream& source) {
  // The whole source is read, whatever its position on entry.
  source.SetPosition(0);
  std::string data(static_cast<size_t>(source.Size()), '\0');
  source.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

std::unique_ptr<TMemoryStream> toStream(const std::string& data) {
  auto m = std::make_unique<TMemoryStream>();
  m->WriteString(data);
  m->SetPosition(0);
  return m;
}

std::string deflateAll(const std::string& in, int level) {
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) throw Exception("zlib could not be initialised");
  std::string out;
  // deflateBound is the largest possible output, so the single Z_FINISH call below can finish the
  // stream.
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  // Shrinks to the bytes produced; the zlib state is freed before any failure is thrown.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw Exception("zlib compression failed");
  return out;
}

// Inflates in blocks of 10240 bytes, as the decompression stream reads them.
std::string inflateAll(const std::string& in) {
  constexpr size_t kBlock = 10240;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZDecompressionError("Invalid ZStream operation!");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  std::vector<char> block(kBlock);
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(kBlock);
    int r = inflate(&z, Z_NO_FLUSH);
    size_t got = kBlock - z.avail_out;
    out.append(block.data(), got);
    if (r == Z_STREAM_END) break;
    // A filled block means more output is waiting, so the loop goes on; a call with no output that
    // has not reached the end means truncated or damaged data.
    if (r != Z_OK && !(r == Z_BUF_ERROR && got > 0)) {
      std::string why = z.msg ? z.msg : "unexpected end of data";
      inflateEnd(&z);
      throw EZDecompressionError("Invalid ZStream operation! (" + why + ")");
    }
  }
  inflateEnd(&z);
  return out;
}

// Run-length encoder state: the literal waiting to be written and what was written last.
class RleWriter {
public:
  explicit RleWriter(std::string& out) : fOut(out) {}

  void literalByte(char b) { fLiteral.push_back(b); }

  void flushLiteral() {
    // Chunks of at most 128 bytes with header n - 1, e.g. 300 literal bytes give headers 127, 127,
    // 43.
    for (size_t i = 0; i < fLiteral.size(); i += 128) {
      size_t n = std::min<size_t>(128, fLiteral.size() - i);
      fOut.push_back(static_cast<char>(n - 1));
      fOut.append(fLiteral, i, n);
      fLastWasRepeat = false;
    }
    fLiteral.clear();
  }

  void repeat(char b, size_t n) {
    flushLiteral();
    while (n >= 2) {
      size_t k = std::min<size_t>(128, n);
      // Never leave a single byte behind: a repeat record cannot hold one.
      if (n - k == 1) k = 127;
      // Header 257 - k, so 128 repeats give 129 and 2 give 255.
      fOut.push_back(static_cast<char>(257 - k));
      fOut.push_back(b);
      n -= k;
    }
    fLastWasRepeat = true;
  }

  // A pair counts as following a repeat when nothing is pending and the last record
  // written (or the start of the data) was a repeat.
  bool followsRepeat() const { return fLiteral.empty() && fLastWasRepeat; }

private:
  std::string& fOut;
  std::string fLiteral;
  // Starts true, so a pair at the very start of the data is written as a repeat.
  bool fLastWasRepeat = true;
};

}  // namespace

int TpqFlateFilter::ZLibLevel(uint8_t level) {
  static const int kLevels[4] = {0, 1, -1, 9};
  // An index above 3 gets zlib's default level.
  return level < 4 ? kLevels[level] : -1;
}

std::unique_ptr<TMemoryStream> TpqFlateFilter::EncodeStream(TStream& source, uint8_t level) {
  return toStream(deflateAll(readAll(source), ZLibLevel(level)));
}

std::string TpqFlateFilter::EncodeString(const std::string& data, uint8_t level) {
  return deflateAll(data, ZLibLevel(level));
}

std::unique_ptr<TMemoryStream> TpqFlateFilter::DecodeStream(TStream& source) {
  return toStream(inflateAll(readAll(source)));
}

std::string TpqFlateFilter::DecodeString(const std::string& data) { return inflateAll(data); }

std::string TpqRLEFilter::EncodeString(const std::string& data) {
  std::string out;
  RleWriter w(out);
  size_t i = 0;
  const size_t n = data.size();
  while (i < n) {
    size_t run = 1;
    while (i + run < n && data[i + run] == data[i]) ++run;
    size_t next = i + run;
    if (run >= 3) {
      w.repeat(data[i], run);
    } else if (run == 2) {
      // A pair becomes a repeat only after a repeat, before another run, or at the end of the
      // data. Otherwise it joins the pending literal, e.g. "abbc" is one literal record of four
      // bytes.
      bool nextStartsRun = next + 1 < n && data[next] == data[next + 1];
      bool endsData = next == n;
      if (w.followsRepeat() || nextStartsRun || endsData) {
        w.repeat(data[i], 2);
      } else {
        w.literalByte(data[i]);
        w.literalByte(data[i]);
      }
    } else {
      w.literalByte(data[i]);
    }
    i = next;
  }
  w.flushLiteral();
  // The end-of-data record that DecodeString requires.
  out.push_back(static_cast<char>(128));
  return out;
}

std::unique_ptr<TMemoryStream> TpqRLEFilter::EncodeStream(TStream& source) {
  return toStream(EncodeString(readAll(source)));
}

std::string TpqRLEFilter::DecodeString(const std::string& data) {
  if (data.empty() || static_cast<uint8_t>(data.back()) != 128) throw Exception("EndOfData Marker is wrong");
  const size_t end = data.size() - 1;
  std::string out;
  size_t i = 0;
  while (i < end) {
    uint8_t len = static_cast<uint8_t>(data[i++]);
    if (len == 128) throw Exception("Premature EndOfData Marker found");
    if (len < 128) {
      size_t count = size_t(len) + 1;
      // Compared against end - i, which cannot overflow because i never exceeds end.
      if (count > end - i) throw Exception("Unexpected EndOfFile found");
      out.append(data, i, count);
      i += count;
    } else {
      if (i >= end) throw Exception("Unexpected EndOfFile found");
      // A repeat header 129..255 gives 128 down to 2 copies of the next byte.
      out.append(257 - len, data[i++]);
    }
  }
  return out;
}

std::unique_ptr<TMemoryStream> TpqRLEFilter::DecodeStream(TStream& source) {
  return toStream(DecodeString(readAll(source)));
}

}  // namespace quill
