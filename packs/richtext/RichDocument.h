// The rich-text document: paragraphs, tables and pictures with their character and
// paragraph formatting, as read from an RTF file. Text is kept as Unicode (UTF-32) so that
// a document read under one code page lays out under another; the layout (RichLayout.h)
// measures and draws it as Unicode (the canvas's wide calls), whatever the system code page.
//
// Lengths in the model are twips (1/1440 inch), as RTF writes them; font sizes are
// half-points. Loading treats the file as hostile: group nesting, \binN lengths, picture
// data and sizes and table cell counts are all bounded (see RichReader.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace richtext {

enum class TRichAlign : uint8_t { Left, Center, Right, Justify };
enum class TRichTabKind : uint8_t { Left, Center, Right, Decimal };
enum class TRichVAlign : uint8_t { Normal, Super, Sub };

struct TRichCharFormat {
  std::string FontName = "Arial";  // in the system code page
  vcl::TFontCharset Charset = vcl::DEFAULT_CHARSET;
  int SizeHalfPoints = 24;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  bool Hidden = false, Caps = false;
  vcl::TColor Color = vcl::clBlack;
  vcl::TColor Highlight = vcl::clNone;  // text background, clNone for none
  TRichVAlign VAlign = TRichVAlign::Normal;
  bool operator==(const TRichCharFormat&) const = default;
};

struct TRichTab {
  int Position = 0;  // twips from the paragraph's left edge (the text column)
  TRichTabKind Kind = TRichTabKind::Left;
  bool operator==(const TRichTab&) const = default;
};

struct TRichParaFormat {
  TRichAlign Align = TRichAlign::Left;
  int LeftIndent = 0, RightIndent = 0, FirstIndent = 0;  // twips; FirstIndent may be negative
  int SpaceBefore = 0, SpaceAfter = 0;                   // twips
  // RTF \sl: 0 = single; > 0 at least; < 0 exactly; with LineMultiple, N/240 of single.
  int LineSpacing = 0;
  bool LineMultiple = false;
  bool KeepTogether = false, KeepWithNext = false, PageBreakBefore = false;
  vcl::TColor Shading = vcl::clNone;
  std::vector<TRichTab> Tabs;
};

// One piece of a paragraph. Text runs carry their format; tabs, line breaks, page breaks
// and pictures are pieces of their own.
enum class TRichItemKind : uint8_t { Text, Tab, LineBreak, PageBreak, Picture };

struct TRichPicture {
  std::shared_ptr<const vcl::TGraphic> Graphic;  // nil when the data could not be decoded
  int WidthTwips = 0, HeightTwips = 0;           // the displayed size (always > 0)
};

struct TRichItem {
  TRichItemKind Kind = TRichItemKind::Text;
  int Format = 0;       // index into TRichDocument::CharFormats
  std::u32string Text;  // Text items only
  int Picture = -1;     // index into TRichDocument::Pictures
};

struct TRichTable;

struct TRichParagraph {
  TRichParaFormat Format;
  int MarkFormat = 0;         // the paragraph mark's character format (empty lines)
  std::u32string ListMarker;  // "1." or a bullet, drawn in the first-line indent
  int ListMarkerFormat = 0;
  std::vector<TRichItem> Items;
};

struct TRichBorder {
  int WidthTwips = 0;  // 0 = no border
  vcl::TColor Color = vcl::clBlack;
};

struct TRichCell {
  int RightTwips = 0;  // right edge, from the row's origin (\cellx)
  TRichBorder Left, Top, Right, Bottom;
  vcl::TColor Shading = vcl::clNone;
  bool MergedLeft = false;   // continuation of a horizontal merge: joined to the cell before
  bool MergedAbove = false;  // continuation of a vertical merge: drawn without top border
  bool MergeStartVertical = false;
  std::vector<TRichParagraph> Paragraphs;
};

struct TRichRow {
  int LeftTwips = 0;    // \trleft
  int GapTwips = 108;   // \trgaph: half the space between cells
  int HeightTwips = 0;  // \trrh: > 0 at least, < 0 exactly
  TRichAlign Align = TRichAlign::Left;
  bool KeepTogether = false;
  std::vector<TRichCell> Cells;
};

struct TRichTable {
  std::vector<TRichRow> Rows;
};

// A block is a paragraph or a table (exactly one of the two is used).
struct TRichBlock {
  std::unique_ptr<TRichParagraph> Paragraph;
  std::unique_ptr<TRichTable> Table;
};

struct TRichPageSetup {
  int PaperWidth = 12240, PaperHeight = 15840;  // twips (Letter)
  int MarginLeft = 1800, MarginRight = 1800, MarginTop = 1440, MarginBottom = 1440;
};

struct TRichLoadOptions {
  // Hidden text (\v) is kept and laid out like visible text; otherwise it is dropped.
  bool KeepHiddenText = false;
};

class TRichDocument {
public:
  TRichDocument();
  ~TRichDocument();
  TRichDocument(TRichDocument&&) noexcept;
  TRichDocument& operator=(TRichDocument&&) noexcept;

  // Empties the document: one empty paragraph in the default format ("Normal text":
  // Arial 10 pt), so an empty document still lays out one line.
  void Clear();

  // Reads RTF. A file that does not start with "{\rtf" raises vcl::Exception
  // "FILE: not an RTF file"; damaged content gives a best-effort document.
  void LoadFromFile(const std::string& fileName, const TRichLoadOptions& options = {});
  void LoadFromStream(vcl::TStream& stream, const TRichLoadOptions& options = {});
  void LoadFromBytes(const uint8_t* data, size_t size, const TRichLoadOptions& options = {});

  // The document's plain text: paragraphs end with '\n', cells with '\t'; UTF-8.
  std::string PlainText() const;
  // Keeps characters start to end - 1 (end < 0: to the end) with their formatting, counted
  // as the RTF's own text: every character, tab and line break one, and a paragraph's end
  // one. Pictures and page breaks go with the position they stand at; a table goes whole
  // with its first character. What is left of a paragraph keeps its paragraph format.
  void KeepCharacters(int start, int end);

  std::vector<TRichBlock> Blocks;
  std::vector<TRichCharFormat> CharFormats;  // [0] is the default format
  std::vector<TRichPicture> Pictures;
  TRichPageSetup PageSetup;  // from the first section (or the document defaults)
  // The document's headers and footers (the first of each found), empty when absent.
  std::unique_ptr<TRichDocument> Header, Footer;
  int DefaultTabTwips = 720;
  // Problems met while reading (damaged pictures, cut data); the document is still usable.
  std::vector<std::string> Warnings;

  // Index of a character format, added when new.
  int AddFormat(const TRichCharFormat& f);

private:
  friend class TRichReader;
};

}  // namespace richtext
