/*
 * Holds the input-kind table, finds a file's row by its extension, and opens documents through the
 * row's factory. A document whose page count passes the open options' limit is refused. A
 * process-wide paper-size provider feeds DefaultPaperSize, which keeps Letter when the provider
 * gives no usable answer.
 */
#include "documents/pqDocument.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "documents/pqBaseViewUtils.h"
#include "documents/pqGraphicDocument.h"
#include "documents/pqHtmlDocument.h"
#include "documents/pqReportDocuments.h"
#include "documents/pqRichDocument.h"
#include "platform/SysUtils.h"

namespace quill {

namespace {

TpqPaperSizeProvider& paperProvider() {
  // This is a function-local static, so one provider serves the whole process and
  // SetPaperSizeProvider replaces it.
  static TpqPaperSizeProvider provider;
  return provider;
}

// A kind whose document class opens from the path alone.
template <typename Document>
std::unique_ptr<TpqDocument> opener(const std::string& path, const TpqOpenOptions&) {
  // The open options are dropped, so these kinds get no progress callback or resource root;
  // OpenDocument still checks the page limit.
  return std::make_unique<Document>(path);
}

std::unique_ptr<TpqDocument> openAce(const std::string& path, const TpqOpenOptions& options) {
  return std::make_unique<TpqAceDocument>(path, options);
}

std::unique_ptr<TpqDocument> openRich(const std::string& path, const TpqOpenOptions& options) {
  return std::make_unique<TpqRichDocument>(path, options);
}

std::unique_ptr<TpqDocument> openHtml(const std::string& path, const TpqOpenOptions& options) {
  return std::make_unique<TpqHtmlDocument>(path, options);
}

std::unique_ptr<TpqDocument> openPictures(const std::string& path, const TpqOpenOptions&) {
  return std::make_unique<TpqGraphicDocument>(std::vector<std::string>{path});
}

}  // namespace

EPageLimit::EPageLimit(const std::string& fileName, int pages, int limit)
    : vcl::Exception(fileName + ": the document has " + std::to_string(pages) + " pages, more than the limit of " +
                     std::to_string(limit) + " (page limit)") {}

void SetPaperSizeProvider(TpqPaperSizeProvider provider) { paperProvider() = std::move(provider); }

TpqDocPageSize DefaultPaperSize() {
  TpqDocPageSize size;
  if (paperProvider()) {
    TpqDocPageSize fromPrinter;
    // The provider's answer is used only when it returns true with both sides positive; a width of
    // 0 keeps Letter.
    if (paperProvider()(fromPrinter) && fromPrinter.Width > 0 && fromPrinter.Height > 0) size = fromPrinter;
  }
  return size;
}

// The input kinds, in the order the Open dialog lists them. Each kind's document class
// lives in its own unit; a row is added here when the kind can be opened.
const std::vector<TpqInputKind>& InputKinds() {
  // Row order matters because GetInputKind reports a row's position plus one, so inserting a row
  // renumbers every later kind.
  static const std::vector<TpqInputKind> kinds = {
      {"ace", TpqViewerKind::vkAce, "", openAce},
      {"raf", TpqViewerKind::vkRB, "", opener<TpqRBDocument>},
      {"ndr", TpqViewerKind::vkRave, "", opener<TpqRaveDocument>},
      {"qrp", TpqViewerKind::vkQR, "", opener<TpqQRDocument>},
      {"frp", TpqViewerKind::vkFR, "", opener<TpqFRDocument>},
      {"rtf", TpqViewerKind::vkRich, "", openRich},
      {"html", TpqViewerKind::vkHtml, "Html", openHtml},
      {"htm", TpqViewerKind::vkHtml, "Html", openHtml},
      {"txt", TpqViewerKind::vkHtml, "Text", openHtml},
      {"png", TpqViewerKind::vkGraphic, "", openPictures},
      {"bmp", TpqViewerKind::vkGraphic, "", openPictures},
      {"jpeg", TpqViewerKind::vkGraphic, "", openPictures},
      {"jpg", TpqViewerKind::vkGraphic, "", openPictures},
      {"wmf", TpqViewerKind::vkGraphic, "", openPictures},
      {"emf", TpqViewerKind::vkGraphic, "", openPictures},
      {"tiff", TpqViewerKind::vkGraphic, "", openPictures},
      {"gif", TpqViewerKind::vkGraphic, "", openPictures},
      // The short spelling of TIFF; last, so the other rows keep their numbers.
      {"tif", TpqViewerKind::vkGraphic, "", openPictures},
  };
  return kinds;
}

std::string InputKindList() {
  std::string list;
  for (const TpqInputKind& k : InputKinds()) list += (list.empty() ? "" : ", ") + k.Extension;
  return list;
}

const TpqInputKind* InputKindOfExtension(std::string_view extension) {
  // One leading dot is removed and the rest is lower-cased, so ".HTM" finds the "htm" row.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  const std::string ext = vcl::LowerCase(extension);
  for (const TpqInputKind& k : InputKinds())
    if (k.Extension == ext) return &k;
  return nullptr;
}

const TpqInputKind* FindInputKind(std::string_view fileName) {
  const std::string ext = InputExtensionOf(fileName);
  return ext.empty() ? nullptr : InputKindOfExtension(ext);
}

std::unique_ptr<TpqDocument> OpenDocument(const std::string& path, const TpqOpenOptions& options) {
  const TpqInputKind* kind = FindInputKind(path);
  if (!kind) throw vcl::Exception(path + ": not a kind of file that can be opened");
  TpqOpenOptions opts = options;
  // This works on a copy, so the caller's options are left unchanged. A Mode the caller gives wins
  // over the row's, and "notes.txt" with no Mode opens in "Text" mode.
  if (opts.Mode.empty()) opts.Mode = kind->Mode;
  // doc owns the result, so a document refused for its page count is freed as the exception
  // leaves. MaxPages 0 skips that check.
  std::unique_ptr<TpqDocument> doc = kind->Open(path, opts);
  // Every kind keeps to the page limit (the HTML and rich-text documents check it while
  // they lay out, before the pages are made).
  if (opts.MaxPages > 0 && doc->PageCount() > opts.MaxPages) throw EPageLimit(path, doc->PageCount(), opts.MaxPages);
  return doc;
}

}  // namespace quill
