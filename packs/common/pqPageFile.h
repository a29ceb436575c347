// Pages of metafiles with a header: the one file layout under the ACE, QuickReport and
// FastReport packs (docs/formats/page-file.md).
//
//   magic (4 bytes)  version (u16)  reserved (u16)
//   header length (u32)  header bytes
//   page count (u32)
//   per page: info length (u32)  info bytes  drawing count (u32)
//             per drawing: length (u32)  EMF bytes (length 0: no drawing)
//
// Everything is little-endian. The reader trusts nothing: every length and count is checked
// against the bytes that are really left before anything is allocated, each drawing must be
// a complete enhanced metafile, and bytes after the last page are an error. Header and info
// blocks are each pack's own; a pack reads them with TpqByteReader, which raises on a short
// block, and ignores bytes it does not know at their end (a later minor version may add
// fields there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"

namespace quill::packs {

// A damaged or foreign report file. The message names the file (when known) and the problem.
class EpqReportFileError : public vcl::Exception {
public:
  using vcl::Exception::Exception;
  const char* ClassName() const override { return "EpqReportFileError"; }
};

// Which kind of page file: its magic, the newest version this build reads, and a name for
// messages ("ACE report").
struct TpqPageFileKind {
  char Magic[4];
  uint16_t Version;
  const char* Description;
};

struct TpqPageRecord {
  std::vector<uint8_t> Info;
  // EMF bytes per drawing; an empty vector is a drawing the file leaves out.
  std::vector<std::vector<uint8_t>> Drawings;
};

struct TpqPageFileContent {
  uint16_t Version = 0;
  std::vector<uint8_t> Header;
  std::vector<TpqPageRecord> Pages;
};

// Limits that no real report reaches; larger counts are refused as damage.
constexpr uint32_t kMaxPages = 1000000;
constexpr uint32_t kMaxDrawingsPerPage = 100000;

// The largest page side any output accepts: 200 inches (PDF readers stop at 14,400 units).
constexpr double kMaxPageSideInches = 200;
// Raises EpqReportFileError "PAGE is W x H inches; pages larger than 200 inches a side
// cannot be written" for a larger page (page names it: "page 3").
void CheckPageSize(const std::string& page, double widthInches, double heightInches);

// Reads a whole page file; raises EpqReportFileError with the problem (no file name).
TpqPageFileContent ReadPageFile(const uint8_t* data, size_t size, const TpqPageFileKind& kind);

// Where a page file's bytes are read from when its drawings are read as they are played: the
// file stays where it is and only the drawing asked for is in memory.
class TpqPageFileSource {
public:
  virtual ~TpqPageFileSource() = default;
  virtual uint64_t Size() = 0;
  // n bytes at offset; raises EpqReportFileError when they cannot be read.
  virtual void Read(uint64_t offset, void* to, size_t n) = 0;
};
// Bytes held in memory.
std::shared_ptr<TpqPageFileSource> MemoryPageSource(std::vector<uint8_t> bytes);
// A file kept open (and read from any thread); raises EpqReportFileError "FILE: cannot be
// read (...)" when it cannot be opened.
std::shared_ptr<TpqPageFileSource> FilePageSource(const std::string& fileName);
// A stream read in place: it must outlive the source, and be read by one thread.
std::shared_ptr<TpqPageFileSource> StreamPageSource(vcl::TStream& stream);

struct TpqDrawingPlace {
  uint64_t Offset = 0;
  uint32_t Length = 0;  // 0: a drawing the file leaves out
};
struct TpqPageIndexRecord {
  std::vector<uint8_t> Info;  // empty when the index keeps only its place
  TpqDrawingPlace InfoPlace;
  std::vector<TpqDrawingPlace> Drawings;
};
struct TpqPageFileIndex {
  uint16_t Version = 0;
  std::vector<uint8_t> Header;
  std::vector<TpqPageIndexRecord> Pages;
};
// Checks a whole page file as ReadPageFile does (each drawing is read and parsed once, one at
// a time) and keeps where its drawings are instead of their bytes; with keepInfo false, the
// pages' info blocks too (checkInfo, when given, is called with each page's info block).
TpqPageFileIndex IndexPageFile(
    TpqPageFileSource& source, const TpqPageFileKind& kind, bool keepInfo = true,
    const std::function<void(uint32_t page, uint16_t version, const std::vector<uint8_t>& info)>& checkInfo = {});
// The bytes at place.
std::vector<uint8_t> ReadBlock(TpqPageFileSource& source, const TpqDrawingPlace& place);
// The drawing at place as an enhanced metafile (nil for a drawing left out).
std::unique_ptr<vcl::TMetafile> ReadDrawing(TpqPageFileSource& source, const TpqDrawingPlace& place);
// Writes content.Version (0: version 1).
std::vector<uint8_t> WritePageFile(const TpqPageFileKind& kind, const TpqPageFileContent& content);

// Reads a file's bytes for a pack; raises EpqReportFileError "FILE: problem" when it cannot.
std::vector<uint8_t> ReadReportFileBytes(const std::string& fileName);
// Rethrows the current EpqReportFileError (or any other Exception) with "FILE: " in front.
[[noreturn]] void RaiseForFile(const std::string& fileName, const std::exception& e);

// Little-endian reads from a bounded block; a read past its end raises EpqReportFileError
// "<what> is cut short".
class TpqByteReader {
public:
  TpqByteReader(const uint8_t* data, size_t size, std::string what)
      : fData(data), fSize(size), fWhat(std::move(what)) {}
  explicit TpqByteReader(const std::vector<uint8_t>& block, std::string what)
      : TpqByteReader(block.data(), block.size(), std::move(what)) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32();
  // A length-prefixed (u32) byte string, bounded by the block.
  std::string Bytes();
  // A wide string: a u32 count of UTF-16 units, then the units (little-endian).
  std::u16string Wide();
  size_t Left() const { return fSize - fPos; }
  bool AtEnd() const { return fPos >= fSize; }

private:
  void need(size_t n);
  const uint8_t* fData;
  size_t fSize, fPos = 0;
  std::string fWhat;
};

class TpqByteWriter {
public:
  void U8(uint8_t v) { fData.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(const std::string& s);
  void Wide(std::u16string_view s);
  std::vector<uint8_t>& Data() { return fData; }

private:
  std::vector<uint8_t> fData;
};

// ---- Text ------------------------------------------------------------------------------------
// From version 2 every string of a report file that holds text is a wide string (UTF-16LE,
// TpqByteReader::Wide); version 1 strings are bytes.
constexpr uint16_t kWideStringsVersion = 2;

// A text of a report: its bytes as a version 1 file keeps them (in the code page of the font
// it is drawn in), or its characters as a later version keeps them (Wide; Bytes then holds
// what the system code page can, '?' for the rest, for callers that only take bytes).
struct TpqReportText {
  std::string Bytes;
  std::u16string Wide;
  bool HasWide = false;
  static TpqReportText FromBytes(std::string bytes) { return {std::move(bytes), {}, false}; }
  static TpqReportText FromWide(std::u16string chars);
};

// How text is drawn in font. Bytes of a version 1 file are drawn as they are. Characters that
// the font's code page holds whole are drawn as those bytes too (the byte calls, so a report
// gives the same output in either version); others keep their characters (the wide calls).
struct TpqTextRun {
  bool IsWide = false;
  std::string Bytes;
  std::u16string Chars;
};
TpqTextRun TextRunFor(const TpqReportText& text, const vcl::TFont& font);
// The characters of text drawn in font (bytes decoded in the font's code page).
std::u16string ReportTextChars(const TpqReportText& text, const vcl::TFont& font);
// The width of text in font, in pixels.
int ReportTextWidth(const TpqReportText& text, const vcl::TFont& font);
// Draws text at (x, y) on canvas in its font with the byte or the wide call.
void ReportTextOut(vcl::TCanvas& canvas, int x, int y, const TpqReportText& text);

// Titles are UTF-8 (version 1 keeps them as bytes, later versions as a wide string); face
// names are in the system code page, the form of font names (a wide string from version 2).
std::string ReadTitle(TpqByteReader& r, uint16_t version);
void WriteTitle(TpqByteWriter& w, uint16_t version, const std::string& utf8);
std::string ReadFaceName(TpqByteReader& r, uint16_t version);
void WriteFaceName(TpqByteWriter& w, uint16_t version, const std::string& name);
// A text string of a command: bytes (version 1) or a wide string. Writing, font is the font
// the text is drawn in (bytes given to a later version are its code page's); version 1 cannot
// hold text given as characters (EpqReportFileError).
TpqReportText ReadText(TpqByteReader& r, uint16_t version);
void WriteText(TpqByteWriter& w, uint16_t version, const TpqReportText& text, const vcl::TFont& font);

// A page's drawing as a metafile (nil for a drawing the file leaves out).
std::unique_ptr<vcl::TMetafile> DrawingToMetafile(const std::vector<uint8_t>& emf);

// Plays a page's EMF onto canvas with the page's own coordinates: its frame, which the
// writers make the page's rectangle, lands on dest.
void PlayDrawing(const vcl::TMetafile& drawing, vcl::TCanvas& canvas, const vcl::TRect& dest);

// Records one drawing: a metafile canvas whose frame is the page (width x height pixels).
// Draw on Canvas(), then Finish() returns the EMF bytes.
class TpqDrawingRecorder {
public:
  TpqDrawingRecorder(int width, int height);
  ~TpqDrawingRecorder();
  vcl::TCanvas& Canvas();
  std::vector<uint8_t> Finish();

private:
  vcl::TMetafile fMetafile;
  std::unique_ptr<vcl::TMetafileCanvas> fCanvas;
};

}  // namespace quill::packs
