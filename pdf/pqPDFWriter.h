// The PDF file primitives shared by the PDF engines: object numbering, object framing with
// byte offsets, the cross-reference table and trailer, and the text forms of numbers,
// references, hexadecimal strings and dates.
//
// The file is written strictly front to back: an object's byte offset is recorded when its
// header is written, and the cross-reference table is built from those offsets at the end.
// Every line of PDF syntax ends with CR LF.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"

namespace quill {

using namespace vcl;

// Fixed-point text with exactly four decimals and '.' whatever the locale: 12 -> "12.0000".
std::string FormatNumber(double value);
// "n 0 R"
std::string ObjectRef(int objectNumber);
// Upper-case hexadecimal of every byte, without the angle brackets.
std::string PDFHexBytes(std::string_view bytes);
// The bytes of a text string (document information, outline titles) from system code-page
// text: unchanged when every byte is printable ASCII, otherwise UTF-16BE after the byte-order
// mark FE FF, so that readers show the characters meant rather than PDFDocEncoding's.
std::string PDFTextString(std::string_view ansi);
// The same for UTF-8 text: as is when every character is printable ASCII, else UTF-16BE
// after a byte-order mark.
std::string PDFTextStringUtf8(std::string_view utf8);
// A colour component 0..255 as c / 255 with four decimals.
std::string PDFColorComponent(uint8_t c);
// The time-zone suffix of a PDF date for a standard bias in minutes (UTC = local + bias):
// -60 -> "+01'00'", 300 -> "-05'00'", -330 -> "+05'30'", 0 -> "+00'00'".
std::string PDFTimeZone(int biasMinutes);
// "D:yyyymmddhhnnss" + PDFTimeZone(bias).
std::string PDFDateString(const std::tm& local, int biasMinutes);
// The date string for now, with the machine's standard (not daylight-saving) bias.
std::string PDFDateStringNow();

// Writes numbered objects into a stream it does not own and remembers where each one is.
class TpqPDFObjectWriter {
public:
  // The numbers 1..reserved are fixed by the caller; the first allocated number is reserved+1.
  TpqPDFObjectWriter(TStream& output, int reserved);
  TpqPDFObjectWriter(const TpqPDFObjectWriter&) = delete;
  TpqPDFObjectWriter& operator=(const TpqPDFObjectWriter&) = delete;

  TStream& Output() { return fOutput; }
  int64_t Size() { return fOutput.Size(); }
  int NextObjectNumber() { return ++fLastObject; }
  int LastObjectNumber() const { return fLastObject; }

  // Writes raw bytes.
  void Write(std::string_view text);
  void Write(const void* data, int64_t count);
  // Records that object n starts at this byte offset of the output.
  void RecordOffset(int64_t offset, int n);
  // A text holding CR LF is a dictionary body and gets "<<\r\n" ... ">>" around it; the
  // header "n 0 obj\r\n", the text and "\r\n" follow, and "endobj\r\n" when closeObject.
  void WriteObject(std::string text, int n, bool closeObject);
  // "stream\r\n" + data + "\r\nendstream\r\nendobj\r\n" after a stream object's header.
  void WriteStreamBody(const void* data, int64_t count);
  // The cross-reference table (one subsection 0..last) and the trailer with its entries,
  // ending with "%%EOF".
  void WriteXRefAndTrailer(const std::string& trailerEntries);

private:
  TStream& fOutput;
  int fLastObject;
  std::vector<int64_t> fOffsets;  // by object number; -1 for a number not written (yet)
};

}  // namespace quill
