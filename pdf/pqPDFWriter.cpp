#include "pdf/pqPDFWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/CodePage.h"

namespace quill {

std::string FormatNumber(double value) { return FormatFixed(value, 4); }

std::string ObjectRef(int objectNumber) { return std::to_string(objectNumber) + " 0 R"; }

std::string PDFHexBytes(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

namespace {
// Text of printable ASCII as it is; anything else as UTF-16BE after its byte-order mark.
std::string TextString(std::string_view bytes, std::u16string (*toUtf16)(std::string_view)) {
  const bool plain = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (plain) return std::string(bytes);
  std::string out = "\xFE\xFF";
  for (char16_t u : toUtf16(bytes)) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}
}  // namespace

std::string PDFTextString(std::string_view ansi) {
  return TextString(ansi, [](std::string_view s) { return AnsiToUtf16(s); });
}

std::string PDFTextStringUtf8(std::string_view utf8) {
  return TextString(utf8, [](std::string_view s) { return Utf8ToUtf16(s); });
}

std::string PDFColorComponent(uint8_t c) { return FormatFixed(c / 255.0, 4); }

std::string PDFTimeZone(int biasMinutes) {
  // The bias counts minutes to add to local time to get UTC, so a zone east of UTC has a
  // negative bias and a "+" offset. Hours and minutes both take the offset's sign once.
  const int offset = -biasMinutes;
  const int magnitude = std::abs(offset);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02d'%02d'", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return buf;
}

std::string PDFDateString(const std::tm& t, int biasMinutes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf + PDFTimeZone(biasMinutes);
}

std::string PDFDateStringNow() {
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // timezone: seconds west of UTC in standard time, which is the platform's standard bias.
  return PDFDateString(local, static_cast<int>(timezone / 60));
}

// ---- Object writer --------------------------------------------------------------------------

TpqPDFObjectWriter::TpqPDFObjectWriter(TStream& output, int reserved) : fOutput(output), fLastObject(reserved) {}

void TpqPDFObjectWriter::Write(std::string_view text) {
  fOutput.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TpqPDFObjectWriter::Write(const void* data, int64_t count) {
  if (count > 0) fOutput.WriteBuffer(data, count);
}

void TpqPDFObjectWriter::RecordOffset(int64_t offset, int n) {
  if (n < 0) return;
  if (static_cast<size_t>(n) >= fOffsets.size()) fOffsets.resize(static_cast<size_t>(n) + 1, -1);
  fOffsets[static_cast<size_t>(n)] = offset;
}

void TpqPDFObjectWriter::WriteObject(std::string text, int n, bool closeObject) {
  if (text.find("\r\n") != std::string::npos) text = "<<\r\n" + text + ">>";
  RecordOffset(Size(), n);
  std::string out = std::to_string(n) + " 0 obj\r\n" + text + "\r\n";
  if (closeObject) out += "endobj\r\n";
  Write(out);
}

void TpqPDFObjectWriter::WriteStreamBody(const void* data, int64_t count) {
  Write("stream\r\n");
  Write(data, count);
  Write("\r\nendstream\r\nendobj\r\n");
}

void TpqPDFObjectWriter::WriteXRefAndTrailer(const std::string& trailerEntries) {
  const int64_t xref = Size();
  std::string out = "xref\r\n0 " + std::to_string(fLastObject + 1) + "\r\n";
  out += "0000000000 65535 f\r\n";
  char entry[32];
  for (int n = 1; n <= fLastObject; ++n) {
    const int64_t offset = static_cast<size_t>(n) < fOffsets.size() ? fOffsets[static_cast<size_t>(n)] : -1;
    // A number that was handed out but never written still needs its line, or every later
    // entry would be read as the wrong object: it is listed as free.
    if (offset < 0) {
      out += "0000000000 65535 f\r\n";
    } else {
      std::snprintf(entry, sizeof entry, "%.10lld %.5d n\r\n", static_cast<long long>(offset), 0);
      out += entry;
    }
    // Written in blocks, so a long document's table is never held whole in memory.
    if (out.size() >= 65536) {
      Write(out);
      out.clear();
    }
  }
  out += "trailer\r\n<<\r\n" + trailerEntries + "\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF";
  Write(out);
}

}  // namespace quill
