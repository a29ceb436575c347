// The ReportBuilder pack: archives (.raf, docs/formats/raf.md) of generated pages, each
// with its AbsolutePageNo, printer setup and draw commands (text, shape, line, image, bar
// code, rich text); the device protocol that receives pages during printing; the archive
// reader that prints an archive to its publisher's devices; the list of device classes; and
// The painting of commands onto a canvas is the adapter's (adapters/pqRBXportIntf.h), which
// the preview uses as well.
//
// Report coordinates are thousandths of a millimetre (microns).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packs/common/pqPageFile.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace quill::packs {

constexpr TpqPageFileKind kRBFileKind{{'V', 'R', 'A', 'F'}, 2, "ReportBuilder archive"};

enum TppUnitType : uint8_t { utInches, utMillimeters, utMMThousandths, utScreenPixels };

// Margins and the page definition's printable size, kept in microns, read in Units.
class TppPrinterSetup {
public:
  TppUnitType Units() const { return fUnits; }
  void SetUnits(TppUnitType u) { fUnits = u; }
  double MarginLeft() const { return out(fMicrons[0]); }
  double MarginTop() const { return out(fMicrons[1]); }
  double MarginRight() const { return out(fMicrons[2]); }
  double MarginBottom() const { return out(fMicrons[3]); }
  double PrintableWidth() const { return out(fMicrons[4]); }
  double PrintableHeight() const { return out(fMicrons[5]); }
  // 0 left, 1 top, 2 right, 3 bottom margin, 4 printable width, 5 printable height.
  void SetMicrons(int which, int32_t v) { fMicrons[which] = v; }
  int32_t Microns(int which) const { return fMicrons[which]; }

private:
  double out(int32_t microns) const;
  TppUnitType fUnits = utMMThousandths;
  int32_t fMicrons[6] = {6350, 6350, 6350, 6350, 203200, 266700};
};

class TppDrawCommand {
public:
  virtual ~TppDrawCommand() = default;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // microns
  vcl::TRect DrawRect;                               // device pixels, set by the device
};

enum TppTextAlignment : uint8_t { taLeftJustified, taRightJustified, taCentered, taFullJustified };

// The mark a text line carries at the end of a paragraph.
constexpr char kEndOfParagraph = '\x01';

class TppDrawText : public TppDrawCommand {
public:
  bool AutoSize = false, ForceJustifyLastLine = false, IsMemo = false, Transparent = true, WordWrap = false;
  vcl::TColor Color = vcl::clWhite;
  vcl::TFont Font;
  int32_t Leading = 0;  // microns
  std::string Text;
  TppTextAlignment TextAlignment = taLeftJustified;
  vcl::TStrings WrappedText;
  // Text as characters (version 2 archives): WideText and one WideLines entry per WrappedText
  // line; Text and WrappedText then hold what the font's code page can, '?' for the rest.
  bool HasWide = false;
  std::u16string WideText;
  std::vector<std::u16string> WideLines;
  // Sets Text and WrappedText from characters.
  void SetWide(std::u16string text, std::vector<std::u16string> lines = {});
  TpqReportText TextOf() const;
  TpqReportText LineOf(size_t i) const;
};

enum TppShapeType : uint8_t { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TppDrawShape : public TppDrawCommand {
public:
  vcl::TBrush Brush;
  vcl::TPen Pen;  // width in microns
  TppShapeType ShapeType = stRectangle;
  int32_t XCornerRound = 0, YCornerRound = 0;  // microns
};

enum TppLinePosition : uint8_t { lpTop, lpBottom, lpLeft, lpRight };
enum TppLineStyle : uint8_t { lsSingle, lsDouble };

class TppDrawLine : public TppDrawCommand {
public:
  TppLinePosition LinePosition = lpTop;
  TppLineStyle LineStyle = lsSingle;
  vcl::TPen Pen;      // width in microns (0: a hairline)
  double Weight = 0;  // points
};

class TppDrawImage : public TppDrawCommand {
public:
  bool Center = false, MaintainAspectRatio = false, Stretch = false, Transparent = false, DirectDraw = false;
  vcl::TPicture Picture;
};

enum TppBarCodeType : uint8_t { bcCode39, bcCode128, bcEAN13 };

class TppDrawBarCode : public TppDrawCommand {
public:
  TppBarCodeType BarCodeType = bcCode128;
  std::string Data;
  vcl::TColor Color = vcl::clBlack;
  int32_t BarWidth = 508;  // microns of the narrowest bar (2 pixels at 96 per inch)
  // The symbol's size in pixels at resolution (x, y) per inch; raises EpqReportFileError for
  // data the symbology cannot encode.
  vcl::TSize CalcSize(double resX, double resY) const;
  // Draws the bars (and the human-readable text) with the top-left at (x, y).
  void Draw(vcl::TCanvas& canvas, int x, int y, double scale, double resX, double resY) const;
};

class TppDrawRichText : public TppDrawCommand {
public:
  vcl::TColor Color = vcl::clWhite;
  std::string RichTextStream;  // RTF
  int32_t StartCharPos = 0, EndCharPos = -1;
  bool Transparent = true;
};

// The plain text of an RTF stream (groups of destinations, control words and braces left
// out; \par becomes a line break), from character StartCharPos to EndCharPos (-1: the end).
std::string RichTextToPlain(const std::string& rtf, int start = 0, int end = -1);

class TppPage {
public:
  // The page's full size in microns: margins and printable size.
  int64_t WidthMicrons() const;
  int64_t HeightMicrons() const;
  int AbsolutePageNo = 0;
  bool MessagePage = false;  // a calculation pass or an unfinished page
  TppPrinterSetup PrinterSetup;
  std::vector<std::unique_ptr<TppDrawCommand>> DrawCommands;
};

class TppArchive {
public:
  void LoadFromBytes(const uint8_t* data, size_t size);
  void LoadFromFile(const std::string& fileName);
  const std::string& Title() const { return fTitle; }
  const std::vector<std::unique_ptr<TppPage>>& Pages() const { return fPages; }
  // Pages that are not message pages, in order.
  std::vector<const TppPage*> ReportPages() const;

private:
  std::string fTitle;
  std::vector<std::unique_ptr<TppPage>> fPages;
};

// ---- Devices -------------------------------------------------------------------------------
class TppPublisher;

class TppDevice : public vcl::TComponent {
public:
  explicit TppDevice(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  virtual void BeginJob() {}
  virtual void AcceptPage(TppPage& page) {}
  virtual void FinishJob() {}
  virtual void AbortJob() {}
  // The pages to output ("" every page; else numbers and ranges: "1,3-5").
  std::string PageRequest;
  bool IsRequested(const TppPage& page) const;
  std::string FileName;
  TppPublisher* Publisher = nullptr;
  int PagesReceived = 0;  // the pack's page bookkeeping
};

class TppFileDevice : public TppDevice {
public:
  using TppDevice::TppDevice;
  // The file device's own job start and end: open and close the output stream.
  void StartJob();
  void EndJob();
  vcl::TStream* OutputStream() const { return fStream.get(); }

private:
  std::unique_ptr<vcl::TFileStream> fStream;
};

class TppPublisher {
public:
  void AddDevice(TppDevice* d);
  void RemoveDevice(TppDevice* d);
  const std::vector<TppDevice*>& Devices() const { return fDevices; }

private:
  std::vector<TppDevice*> fDevices;
};

// A report that prints an archive's pages to its publisher's devices.
class TppArchiveReader {
public:
  std::string ArchiveFileName;
  bool AllowPrintToFile = true;
  TppPublisher Publisher;
  // Loads the archive (errors propagate before any device hears of it), then for each
  // device: BeginJob, AcceptPage per page, FinishJob; an error during the pages calls
  // AbortJob of every device before it propagates.
  void Print();
  // The archive last printed or loaded.
  const TppArchive* Archive() const { return fArchive.get(); }
  void Load();

private:
  std::unique_ptr<TppArchive> fArchive;
};

// The pack's list of device classes, by name (a device a user can pick by its description).
struct TppDeviceClass {
  std::string ClassName, DeviceName, DefaultExt;
  std::function<TppDevice*(vcl::TComponent* owner)> Create;
};
void ppRegisterDevice(const TppDeviceClass* c);
void ppUnRegisterDevice(const TppDeviceClass* c);
const std::vector<const TppDeviceClass*>& ppDeviceClasses();

// ---- Writer --------------------------------------------------------------------------------
class TppArchiveWriter {
public:
  // title: UTF-8. version: 1, or 2 for strings kept as wide strings (needed by text given as
  // characters, TppDrawText::SetWide).
  explicit TppArchiveWriter(std::string title = "", uint16_t version = 1) : fTitle(std::move(title)) {
    fContent.Version = version;
  }
  // Takes the page (its commands are written in order).
  void AddPage(const TppPage& page);
  std::vector<uint8_t> Bytes();
  void SaveToFile(const std::string& fileName);

private:
  std::string fTitle;
  TpqPageFileContent fContent;
};

}  // namespace quill::packs
