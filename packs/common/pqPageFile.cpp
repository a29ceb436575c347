/*
 * Shared page-file container for the report packs. It provides little-endian byte reading and
 * writing, text and title encoding chosen by format version, page sources over memory, files or
 * streams, and recording and playback of drawings. IndexPageFile walks a file with a Cursor,
 * checking the signature, version, counts and every drawing's EMF, and returns where each block
 * lies without keeping the drawings; ReadDrawing later reads one drawing by its place.
 * WritePageFile writes the same layout: magic, version, a zero word, a length-prefixed header, a
 * page count, then for each page its info block and its counted drawings. Every damage found is
 * reported as an EpqReportFileError naming the part.
 */
#include "packs/common/pqPageFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/Classes.h"
#include "platform/CodePage.h"
#include "platform/EmfPlayer.h"
#include "platform/EmfReader.h"
#include "platform/Fonts.h"

namespace quill::packs {

using vcl::Exception;

// ---- Byte reader / writer ----------------------------------------------------------------
void TpqByteReader::need(size_t n) {
  // Written as n > size - pos so a huge n cannot overflow a sum. fPos only advances after this
  // check, so it never passes fSize.
  if (n > fSize - fPos) throw EpqReportFileError(fWhat + " is cut short");
}

uint8_t TpqByteReader::U8() {
  need(1);
  return fData[fPos++];
}

uint16_t TpqByteReader::U16() {
  need(2);
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  uint16_t v = static_cast<uint16_t>(fData[fPos] | (fData[fPos + 1] << 8));
  fPos += 2;
  return v;
}

uint32_t TpqByteReader::U32() {
  need(4);
  uint32_t v = uint32_t(fData[fPos]) | (uint32_t(fData[fPos + 1]) << 8) | (uint32_t(fData[fPos + 2]) << 16) |
               (uint32_t(fData[fPos + 3]) << 24);
  fPos += 4;
  return v;
}

// Reuses the unsigned bits as two's complement, so 0xFFFFFFFF gives -1.
int32_t TpqByteReader::I32() { return static_cast<int32_t>(U32()); }

std::string TpqByteReader::Bytes() {
  // Length-prefixed: a 32-bit count, then that many raw bytes.
  uint32_t n = U32();
  need(n);
  std::string s(reinterpret_cast<const char*>(fData + fPos), n);
  fPos += n;
  return s;
}

std::u16string TpqByteReader::Wide() {
  const uint32_t n = U32();
  // The count is in 16-bit units, so n is compared with half the bytes left; multiplying n by 2
  // instead could overflow.
  if (n > Left() / 2) throw EpqReportFileError(fWhat + " is cut short");
  std::u16string s(n, u'\0');
  for (char16_t& c : s) {
    c = static_cast<char16_t>(fData[fPos] | (fData[fPos + 1] << 8));
    fPos += 2;
  }
  return s;
}

void TpqByteWriter::U16(uint16_t v) {
  fData.push_back(static_cast<uint8_t>(v));
  fData.push_back(static_cast<uint8_t>(v >> 8));
}

void TpqByteWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) fData.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void TpqByteWriter::Bytes(const std::string& s) {
  U32(static_cast<uint32_t>(s.size()));
  fData.insert(fData.end(), s.begin(), s.end());
}

// Writes the number of UTF-16 units, not bytes, which is what Wide expects on reading.
void TpqByteWriter::Wide(std::u16string_view s) {
  U32(static_cast<uint32_t>(s.size()));
  for (char16_t c : s) U16(static_cast<uint16_t>(c));
}

// ---- Text ------------------------------------------------------------------------------------
TpqReportText TpqReportText::FromWide(std::u16string chars) {
  // Bytes holds an ANSI conversion alongside the wide characters.
  TpqReportText t;
  t.Bytes = vcl::Utf16ToAnsi(chars);
  t.Wide = std::move(chars);
  t.HasWide = true;
  return t;
}

// Text with no wide form is drawn from its stored bytes. Wide text is drawn as bytes only if
// encoding it for the font gives back exactly the same characters and leaves the charset as it
// was; otherwise it is drawn as UTF-16.
TpqTextRun TextRunFor(const TpqReportText& text, const vcl::TFont& font) {
  TpqTextRun run;
  if (!text.HasWide) {
    run.Bytes = text.Bytes;
    return run;
  }
  // The font's own code page: the bytes must give the characters back, in the same charset.
  vcl::TFont probe;
  probe.Assign(font);
  std::string bytes = vcl::EncodeFontText(text.Wide, probe);
  if (probe.Charset() == font.Charset() && vcl::DecodeFontText(bytes, font) == text.Wide) {
    run.Bytes = std::move(bytes);
    return run;
  }
  run.IsWide = true;
  run.Chars = text.Wide;
  return run;
}

std::u16string ReportTextChars(const TpqReportText& text, const vcl::TFont& font) {
  return text.HasWide ? text.Wide : vcl::DecodeFontText(text.Bytes, font);
}

// Measures with the same run choice that ReportTextOut draws with, so the width matches what is
// drawn.
int ReportTextWidth(const TpqReportText& text, const vcl::TFont& font) {
  const TpqTextRun run = TextRunFor(text, font);
  return run.IsWide ? vcl::TextExtentW(font, run.Chars).cx : vcl::TextExtent(font, run.Bytes).cx;
}

void ReportTextOut(vcl::TCanvas& canvas, int x, int y, const TpqReportText& text) {
  const TpqTextRun run = TextRunFor(text, canvas.Font());
  if (run.IsWide)
    canvas.TextOutW(x, y, run.Chars);
  else
    canvas.TextOut(x, y, run.Bytes);
}

// From kWideStringsVersion on, the title is stored as UTF-16 and converted to UTF-8; earlier
// versions keep its bytes unchanged.
std::string ReadTitle(TpqByteReader& r, uint16_t version) {
  return version >= kWideStringsVersion ? vcl::Utf16ToUtf8(r.Wide()) : r.Bytes();
}

void WriteTitle(TpqByteWriter& w, uint16_t version, const std::string& utf8) {
  if (version >= kWideStringsVersion)
    w.Wide(vcl::Utf8ToUtf16(utf8));
  else
    w.Bytes(utf8);
}

// The face name comes back in the ANSI code page for every version.
std::string ReadFaceName(TpqByteReader& r, uint16_t version) {
  return version >= kWideStringsVersion ? vcl::Utf16ToAnsi(r.Wide()) : r.Bytes();
}

void WriteFaceName(TpqByteWriter& w, uint16_t version, const std::string& name) {
  if (version >= kWideStringsVersion)
    w.Wide(vcl::AnsiToUtf16(name));
  else
    w.Bytes(name);
}

TpqReportText ReadText(TpqByteReader& r, uint16_t version) {
  return version >= kWideStringsVersion ? TpqReportText::FromWide(r.Wide()) : TpqReportText::FromBytes(r.Bytes());
}

void WriteText(TpqByteWriter& w, uint16_t version, const TpqReportText& text, const vcl::TFont& font) {
  if (version >= kWideStringsVersion) {
    w.Wide(ReportTextChars(text, font));
    return;
  }
  // Version 1 can only hold bytes, so wide text is refused here.
  if (text.HasWide) throw EpqReportFileError("version 1 keeps text as bytes; Unicode text needs version 2");
  w.Bytes(text.Bytes);
}

// ---- The container -----------------------------------------------------------------------
namespace {

// Bytes somewhere else, read in order.
class Cursor {
public:
  // Size is read once. Every step checks Left first, so fPos never passes fSize and Left cannot
  // wrap.
  Cursor(TpqPageFileSource& source, uint64_t from) : fSource(source), fSize(source.Size()), fPos(from) {}
  uint64_t Left() const { return fSize - fPos; }
  uint64_t Pos() const { return fPos; }
  uint32_t U32(const std::string& where) {
    if (Left() < 4) throw EpqReportFileError("the file ends " + where);
    uint8_t b[4];
    fSource.Read(fPos, b, 4);
    fPos += 4;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  // Where a block of declared length n lies, which must fit in what is left; skipped.
  TpqDrawingPlace Place(uint32_t n, const std::string& where) {
    // Comparing n with Left(), rather than pos + n with the size, keeps the test free of overflow.
    if (n > Left())
      throw EpqReportFileError(where + " declares " + std::to_string(n) + " bytes but only " + std::to_string(Left()) +
                               " are left");
    TpqDrawingPlace p{fPos, n};
    fPos += n;
    return p;
  }
  std::vector<uint8_t> Block(uint32_t n, const std::string& where) {
    const TpqDrawingPlace p = Place(n, where);
    // A zero length skips the read.
    std::vector<uint8_t> b(n);
    if (n) fSource.Read(p.Offset, b.data(), n);
    return b;
  }

private:
  TpqPageFileSource& fSource;
  uint64_t fSize, fPos;
};

// Messages count pages from 1: index 0 of 3 becomes "page 1 of 3".
std::string pageName(uint32_t i, uint32_t count) {
  return "page " + std::to_string(i + 1) + " of " + std::to_string(count);
}

class MemorySource : public TpqPageFileSource {
public:
  // Views bytes the caller owns without copying them, so the data must outlive the source.
  MemorySource(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  uint64_t Size() override { return fSize; }
  void Read(uint64_t offset, void* to, size_t n) override {
    // Written as offset > size and n > size - offset so that neither test overflows.
    if (offset > fSize || n > fSize - offset) throw EpqReportFileError("the file ends before its bytes");
    std::memcpy(to, fData + offset, n);
  }

private:
  const uint8_t* fData;
  size_t fSize;
};

class OwnedMemorySource : public TpqPageFileSource {
public:
  // fView is declared after fBytes, so it is built after the vector holds the moved bytes and
  // points at them.
  explicit OwnedMemorySource(std::vector<uint8_t> bytes)
      : fBytes(std::move(bytes)), fView(fBytes.data(), fBytes.size()) {}
  uint64_t Size() override { return fBytes.size(); }
  void Read(uint64_t offset, void* to, size_t n) override { fView.Read(offset, to, n); }

private:
  std::vector<uint8_t> fBytes;
  MemorySource fView;
};

// A file kept open; reads from several threads take turns.
class FileSource : public TpqPageFileSource {
public:
  // The file stays open for the source's lifetime. An open failure becomes an EpqReportFileError
  // naming the file, and the size is fixed at open.
  explicit FileSource(const std::string& fileName) {
    try {
      fFile = std::make_unique<vcl::TFileStream>(fileName, vcl::fmOpenRead);
    } catch (const Exception& e) {
      throw EpqReportFileError(fileName + ": cannot be read (" + e.Message() + ")");
    }
    fSize = static_cast<uint64_t>(std::max<int64_t>(0, fFile->Size()));
  }
  uint64_t Size() override { return fSize; }
  void Read(uint64_t offset, void* to, size_t n) override {
    // The seek and the read must not interleave between threads, so one lock covers both.
    std::lock_guard<std::mutex> hold(fLock);
    fFile->SetPosition(static_cast<int64_t>(offset));
    if (fFile->Read(to, static_cast<int64_t>(n)) != static_cast<int64_t>(n))
      throw EpqReportFileError("the file could not be read at byte " + std::to_string(offset));
  }

private:
  std::mutex fLock;
  std::unique_ptr<vcl::TFileStream> fFile;
  uint64_t fSize = 0;
};

class StreamSource : public TpqPageFileSource {
public:
  explicit StreamSource(vcl::TStream& stream) : fStream(stream) {}
  uint64_t Size() override { return static_cast<uint64_t>(std::max<int64_t>(0, fStream.Size())); }
  void Read(uint64_t offset, void* to, size_t n) override {
    // Seeks before every read, so each read moves the stream's own position.
    fStream.SetPosition(static_cast<int64_t>(offset));
    if (fStream.Read(to, static_cast<int64_t>(n)) != static_cast<int64_t>(n))
      throw EpqReportFileError("the file ends before its bytes");
  }

private:
  vcl::TStream& fStream;
};

}  // namespace

// The source owns the bytes, so the caller's vector is not needed afterwards.
std::shared_ptr<TpqPageFileSource> MemoryPageSource(std::vector<uint8_t> bytes) {
  return std::make_shared<OwnedMemorySource>(std::move(bytes));
}
std::shared_ptr<TpqPageFileSource> FilePageSource(const std::string& fileName) {
  return std::make_shared<FileSource>(fileName);
}
std::shared_ptr<TpqPageFileSource> StreamPageSource(vcl::TStream& stream) {
  return std::make_shared<StreamSource>(stream);
}

TpqPageFileIndex IndexPageFile(
    TpqPageFileSource& source, const TpqPageFileKind& kind, bool keepInfo,
    const std::function<void(uint32_t page, uint16_t version, const std::vector<uint8_t>& info)>& checkInfo) {
  const std::string desc = kind.Description;
  // Uses "an" before a description starting with a capital vowel: "ACE report" gives "an ACE
  // report file".
  const std::string what = (desc.find_first_of("AEIOU") == 0 ? "an " : "a ") + desc + " file";
  const uint64_t size = source.Size();
  if (size == 0) throw EpqReportFileError("the file is empty");
  uint8_t head[8] = {};
  // Files shorter than 8 bytes are refused as a wrong signature, since the signature and version
  // fill the first 8 bytes.
  if (size >= 8) source.Read(0, head, 8);
  if (size < 8 || std::memcmp(head, kind.Magic, 4) != 0) throw EpqReportFileError("not " + what + " (wrong signature)");
  TpqPageFileIndex c;
  // Version is the little-endian 16-bit value at byte 4; bytes 6 and 7 are not checked.
  c.Version = static_cast<uint16_t>(head[4] | (head[5] << 8));
  // Version 0 and any version newer than the kind knows are refused.
  if (c.Version == 0 || c.Version > kind.Version)
    throw EpqReportFileError("version " + std::to_string(c.Version) + " of the " + kind.Description +
                             " format is not supported (this build reads up to " + std::to_string(kind.Version) + ")");
  Cursor cur(source, 8);
  // The header is read into memory whole, and its length must fit in what is left.
  c.Header = cur.Block(cur.U32("inside the header"), "the header");
  uint32_t pages = cur.U32("before the page count");
  // Each page needs at least its two 4-byte fields.
  if (pages > kMaxPages || pages > cur.Left() / 8)
    throw EpqReportFileError("the page count " + std::to_string(pages) + " does not fit the file");
  // The count is bounded before the resize, so a forged count cannot force a huge allocation: with
  // 100 bytes left, at most 12 pages pass.
  c.Pages.resize(pages);
  std::vector<uint8_t> emf;
  for (uint32_t i = 0; i < pages; ++i) {
    const std::string where = "inside " + pageName(i, pages);
    TpqPageIndexRecord& p = c.Pages[i];
    p.InfoPlace = cur.Place(cur.U32(where), "the record of " + pageName(i, pages));
    // Info bytes are read only when they are kept or checked; otherwise only their place is
    // recorded.
    if (keepInfo || checkInfo) {
      std::vector<uint8_t> info = ReadBlock(source, p.InfoPlace);
      if (checkInfo) checkInfo(i, c.Version, info);
      if (keepInfo) p.Info = std::move(info);
    }
    uint32_t drawings = cur.U32(where);
    // Each drawing needs at least its 4-byte length, hence Left() / 4.
    if (drawings > kMaxDrawingsPerPage || drawings > cur.Left() / 4)
      throw EpqReportFileError(pageName(i, pages) + ": the drawing count " + std::to_string(drawings) +
                               " does not fit the file");
    p.Drawings.resize(drawings);
    for (uint32_t d = 0; d < drawings; ++d) {
      const std::string dname = pageName(i, pages) + ", drawing " + std::to_string(d + 1);
      p.Drawings[d] = cur.Place(cur.U32(where), dname);
      // A zero length marks a blank page and is not parsed.
      if (p.Drawings[d].Length == 0) continue;
      // One buffer is reused for every drawing. Each drawing is read and parsed in full here, so
      // loading checks all of them even though they are read again when drawn.
      emf.resize(p.Drawings[d].Length);
      source.Read(p.Drawings[d].Offset, emf.data(), emf.size());
      if (!vcl::EmfReader::LooksLikeEmf(emf.data(), emf.size()))
        throw EpqReportFileError(dname + " is not an enhanced metafile");
      try {
        // Parse errors from the EMF reader become EpqReportFileError messages naming the drawing.
        if (!vcl::EmfReader::Parse(emf).Complete()) throw EpqReportFileError(dname + " is a damaged enhanced metafile");
      } catch (const vcl::EInvalidGraphic& e) {
        throw EpqReportFileError(dname + ": " + e.Message());
      }
    }
  }
  // The file must end exactly after the last page; any bytes after it are refused.
  if (cur.Left() != 0) throw EpqReportFileError(std::to_string(cur.Left()) + " unexpected bytes after the last page");
  return c;
}

// Copies each drawing out of data using the places IndexPageFile has already checked, so every
// range lies inside the buffer.
TpqPageFileContent ReadPageFile(const uint8_t* data, size_t size, const TpqPageFileKind& kind) {
  MemorySource source(data, size);
  TpqPageFileIndex index = IndexPageFile(source, kind);
  TpqPageFileContent c;
  c.Version = index.Version;
  c.Header = std::move(index.Header);
  c.Pages.resize(index.Pages.size());
  for (size_t i = 0; i < index.Pages.size(); ++i) {
    c.Pages[i].Info = std::move(index.Pages[i].Info);
    for (const TpqDrawingPlace& d : index.Pages[i].Drawings)
      c.Pages[i].Drawings.emplace_back(data + d.Offset, data + d.Offset + d.Length);
  }
  return c;
}

std::vector<uint8_t> ReadBlock(TpqPageFileSource& source, const TpqDrawingPlace& place) {
  std::vector<uint8_t> b(place.Length);
  if (!b.empty()) source.Read(place.Offset, b.data(), b.size());
  return b;
}

std::unique_ptr<vcl::TMetafile> ReadDrawing(TpqPageFileSource& source, const TpqDrawingPlace& place) {
  // Length 0 gives null, which callers treat as a blank page.
  if (place.Length == 0) return nullptr;
  std::vector<uint8_t> emf(place.Length);
  source.Read(place.Offset, emf.data(), emf.size());
  return DrawingToMetafile(emf);
}

std::vector<uint8_t> WritePageFile(const TpqPageFileKind& kind, const TpqPageFileContent& content) {
  TpqByteWriter w;
  for (char ch : kind.Magic) w.U8(static_cast<uint8_t>(ch));
  // A Version of 0 is written as 1, because readers refuse 0.
  w.U16(content.Version != 0 ? content.Version : 1);
  // Fills bytes 6 and 7 of the signature block, which readers do not check.
  w.U16(0);
  w.U32(static_cast<uint32_t>(content.Header.size()));
  w.Data().insert(w.Data().end(), content.Header.begin(), content.Header.end());
  w.U32(static_cast<uint32_t>(content.Pages.size()));
  for (const TpqPageRecord& p : content.Pages) {
    w.U32(static_cast<uint32_t>(p.Info.size()));
    w.Data().insert(w.Data().end(), p.Info.begin(), p.Info.end());
    w.U32(static_cast<uint32_t>(p.Drawings.size()));
    for (const std::vector<uint8_t>& d : p.Drawings) {
      w.U32(static_cast<uint32_t>(d.size()));
      w.Data().insert(w.Data().end(), d.begin(), d.end());
    }
  }
  return std::move(w.Data());
}

std::vector<uint8_t> ReadReportFileBytes(const std::string& fileName) {
  try {
    return vcl::ReadFileBytes(fileName);
  } catch (const Exception& e) {
    throw EpqReportFileError(fileName + ": cannot be read (" + e.Message() + ")");
  }
}

void RaiseForFile(const std::string& fileName, const std::exception& e) {
  // Always throws, with the file name put before the original message.
  throw EpqReportFileError(fileName + ": " + e.what());
}

// ---- Drawings ----------------------------------------------------------------------------
std::unique_ptr<vcl::TMetafile> DrawingToMetafile(const std::vector<uint8_t>& emf) {
  // Empty bytes give null, just as for a blank page.
  if (emf.empty()) return nullptr;
  auto mf = std::make_unique<vcl::TMetafile>();
  mf->SetData(emf);
  return mf;
}

void PlayDrawing(const vcl::TMetafile& drawing, vcl::TCanvas& canvas, const vcl::TRect& dest) {
  drawing.Draw(canvas, dest);
}

TpqDrawingRecorder::TpqDrawingRecorder(int width, int height) {
  // The canvas records onto fMetafile, which is sized in page pixels.
  fMetafile.SetSize(width, height);
  fCanvas = std::make_unique<vcl::TMetafileCanvas>(fMetafile);
}

TpqDrawingRecorder::~TpqDrawingRecorder() = default;

vcl::TCanvas& TpqDrawingRecorder::Canvas() { return *fCanvas; }

std::vector<uint8_t> TpqDrawingRecorder::Finish() {
  // Resetting the canvas first ends the recording, so Data returns the finished metafile.
  fCanvas.reset();
  return fMetafile.Data();
}

void CheckPageSize(const std::string& page, double widthInches, double heightInches) {
  // Each side is checked separately. The message rounds up, so 200.2 is shown as 201.
  if (widthInches <= kMaxPageSideInches && heightInches <= kMaxPageSideInches) return;
  auto inches = [](double v) { return std::to_string(static_cast<long long>(std::ceil(v))); };
  throw EpqReportFileError(page + " is " + inches(widthInches) + " x " + inches(heightInches) +
                           " inches; pages larger than 200 inches a side cannot be written");
}

}  // namespace quill::packs
