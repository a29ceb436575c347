// HTML and plain-text documents laid out by litehtml and drawn through vcl::TCanvas: the
// document's size at a width, any vertical slice drawn onto a canvas or into a metafile, and
// the page cutting of the HTML viewer (slices of the page height, one every height + 1).
//
// Nothing is fetched from the network: images and style sheets are read from files relative
// to the document (or from data: URLs); other references are left out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Metafile.h"

namespace htmlpack {

enum class THtmlMode { Html, Text };

class THtmlDocument {
public:
  THtmlDocument();
  ~THtmlDocument();
  THtmlDocument(const THtmlDocument&) = delete;
  THtmlDocument& operator=(const THtmlDocument&) = delete;

  // Fonts: the default face for HTML text and the face of preformatted text (and of the
  // text mode). Set before loading.
  void SetDefaultFont(const std::string& face) { fDefaultFont = face; }
  void SetPreformattedFont(const std::string& face) { fPreFont = face; }
  const std::string& DefaultFont() const { return fDefaultFont; }
  const std::string& PreformattedFont() const { return fPreFont; }
  // The body's default margins in pixels (8 by default, as browsers have it; a document's
  // own style sheets may set others). Set before loading.
  void SetMargins(int width, int height) {
    fMarginWidth = width;
    fMarginHeight = height;
  }

  // Html: the file's bytes in the charset it declares (byte order mark, <meta charset>, or
  // http-equiv Content-Type), else UTF-8 when they are valid UTF-8, else the system code
  // page. Text: the file shown as preformatted text, UTF-8 when valid, else the system code
  // page. Raises vcl::Exception "FILE: REASON" when the file cannot be read.
  void LoadFromFile(const std::string& fileName, THtmlMode mode = THtmlMode::Html);
  // The same from bytes; baseDir is where relative references are looked up ("" for none).
  void LoadFromBytes(const std::string& bytes, THtmlMode mode, const std::string& baseDir = "");

  bool Loaded() const;
  // The document's size when formatted at width (the width may come out larger when the
  // content is wider than asked).
  vcl::TSize DocumentSize(int width);

  // Draws the part of the document formatted at width that starts at y and is height
  // pixels tall, its top-left at (x0, y0) on the canvas and clipped to width x height.
  // Raises vcl::Exception "Vertical Height exceeds 4000" for a height above 4000.
  void DrawSlice(vcl::TCanvas& canvas, int width, int y, int height, int x0 = 0, int y0 = 0);
  // The same slice recorded into a new metafile of sliceWidth x height pixels (sliceWidth
  // 0: width).
  std::unique_ptr<vcl::TMetafile> SliceToMetafile(int width, int y, int height, int sliceWidth = 0);

  // The page cutting of the HTML viewer: the document formatted at pageWidth (asked twice,
  // the second time at the width the first answer gave: DW x DH), then for y = 0,
  // pageHeight + 1, 2 (pageHeight + 1), ... while y < DH a metafile of DW x pageHeight with
  // the part starting at y. progress(0) is called before formatting and progress(n) before
  // page n; returning false stops early, keeping the pages made so far.
  std::vector<std::unique_ptr<vcl::TMetafile>> Paginate(int pageWidth, int pageHeight,
                                                        const std::function<bool(int)>& progress = {});

  static constexpr int MaxSliceHeight = 4000;

  struct Impl;

private:
  struct Slice {
    vcl::TCanvas* canvas;
    int y, height;  // the document's rows shown
    int x0, y0;     // where the slice's top-left lands on the canvas
  };
  void drawSlices(const std::vector<Slice>& slices, int docWidth);

  std::string fDefaultFont = "Times New Roman";
  std::string fPreFont = "Courier New";
  int fMarginWidth = 8, fMarginHeight = 8;
  std::unique_ptr<Impl> fImpl;
};

// Converts bytes of a named charset to UTF-8; false when the charset is unknown.
bool CharsetToUtf8(const std::string& bytes, const std::string& charset, std::string& utf8);
// The charset an HTML file declares (lower case), "" when none.
std::string DeclaredCharset(const std::string& bytes);
bool IsValidUtf8(const std::string& bytes);

}  // namespace htmlpack
