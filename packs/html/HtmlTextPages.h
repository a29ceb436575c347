// THtmlTextPages: a plain-text file cut into pages as the text mode of THtmlDocument cuts it
// (laid out at the page width, a page every page height + 1 pixels), with at most two parts
// of the text laid out at any time, so that a file of tens of megabytes takes memory in
// proportion to a part, not to the file. Pages are recorded a batch at a time, one drawing
// pass over each part serving every page of the batch that shows it.
//
// The text is split at line breaks between lines that are not blank into parts of about
// PartBytes; each part is a document of
// its own, without the body's top margin after the first part and without its bottom margin
// before the last, so the parts stack exactly as the lines of the whole file do. Paginate
// lays out each part once to measure it; Page lays out the parts a page shows again and
// draws them into that page's metafile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packs/html/HtmlDocument.h"

namespace htmlpack {

class THtmlTextPages {
public:
  THtmlTextPages();
  ~THtmlTextPages();
  THtmlTextPages(const THtmlTextPages&) = delete;
  THtmlTextPages& operator=(const THtmlTextPages&) = delete;

  // As THtmlDocument's, set before loading.
  void SetPreformattedFont(const std::string& face) { fPreFont = face; }
  void SetMargins(int width, int height) {
    fMarginWidth = width;
    fMarginHeight = height;
  }
  // MaxWidth is checked part by part, MaxHeight against the whole text's height.
  void SetLimits(const THtmlLimits& limits) { fLimits = limits; }
  // The size of a part in bytes of UTF-8 (a part ends at the first line break after it
  // between two lines that are not blank).
  void SetPartBytes(size_t bytes) { fPartBytes = bytes < 1 ? 1 : bytes; }

  // The file read and decoded as the text mode reads it (THtmlDocument::LoadFromFile).
  // Raises vcl::Exception "FILE: REASON" when it cannot be read.
  void LoadFromFile(const std::string& fileName);
  // The same from bytes.
  void LoadFromBytes(const std::string& bytes);

  // Measures every part at pageWidth and returns the number of pages. progress(0) is called
  // first and progress(n) when page n is reached; returning false stops early, keeping the
  // pages measured so far. Raises vcl::Exception when a limit is passed.
  int Paginate(int pageWidth, int pageHeight, const std::function<bool(int)>& progress = {});
  int PageCount() const { return fPageCount; }
  size_t PartCount() const { return fParts.size(); }
  // Every page's size: the widest part's width (at least the page width) x the page height.
  vcl::TSize PageSize() const { return vcl::TSize{fDocWidth, fPageHeight}; }
  // Page index (0-based) recorded into a metafile of PageSize(); the same metafile as
  // THtmlDocument::Paginate makes for that page of the whole text. The pages of the batch
  // holding it are recorded with it and kept until another batch is asked for.
  std::shared_ptr<const vcl::TMetafile> Page(int index);

  static constexpr size_t kDefaultPartBytes = 64 * 1024;
  static constexpr int kBatchPages = 16;

private:
  struct Part {
    size_t begin = 0, end = 0;  // bytes of fText
    int64_t top = 0;            // where the part starts in the whole text's layout
    int height = 0;
  };
  THtmlDocument& laidOut(size_t part);

  std::string fPreFont = "Courier New";
  int fMarginWidth = 8, fMarginHeight = 8;
  THtmlLimits fLimits;
  size_t fPartBytes = kDefaultPartBytes;
  std::string fText;  // UTF-8
  std::vector<Part> fParts;
  int fPageWidth = 0, fPageHeight = 0, fDocWidth = 0, fPageCount = 0;
  // The parts laid out last, the most recent first.
  struct Cached {
    size_t part;
    std::unique_ptr<THtmlDocument> doc;
  };
  std::vector<Cached> fCache;
  int fBatchFirst = 0;
  std::vector<std::shared_ptr<const vcl::TMetafile>> fBatch;
};

}  // namespace htmlpack
