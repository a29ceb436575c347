/*
 * Checks a conversion request and then carries it out. The format comes from Format or else from
 * the output file's extension. The range, encryption, permissions, settings and input kinds are
 * all checked before any input is read. Then the code page is set, the inputs are opened as one
 * document, an engine is built and protected, and ExportDocument writes the result. RunConversion
 * calls the helpers in that order.
 */
#include "documents/pqConversion.h"

#include <filesystem>

#include "documents/pqEngineSettings.h"
#include "documents/pqGraphicDocument.h"
#include "documents/pqOutputFormats.h"
#include "engine/pqCstDocEng.h"
#include "pdf/pqExPDFEng.h"
#include "platform/CodePage.h"
#include "platform/Hooks.h"

namespace quill {

namespace fs = std::filesystem;

namespace {

std::string extensionOf(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // The path's extension keeps its dot, so "out.pdf" gives "pdf" and "out" gives an empty text.
  return ext.empty() ? ext : ext.substr(1);
}

const TpqOutputFormat& formatOf(const TpqConversionRequest& r) {
  // A given Format wins over the extension, so "report.x" with Format "pdf" looks up "pdf".
  const std::string name = r.Format.empty() ? extensionOf(r.OutputFile) : r.Format;
  if (name.empty()) throw EConversionArgument("no output format");
  const TpqOutputFormat* format = FindOutputFormat(name);
  if (!format)
    throw EConversionArgument("unsupported output format '" + name + "' (available: " + OutputFormatList() + ")");
  return *format;
}

void checkInputs(const std::vector<std::string>& inputs) {
  if (inputs.empty()) throw EConversionArgument("no input file");
  for (const std::string& in : inputs) {
    const TpqInputKind* kind = FindInputKind(in);
    if (!kind)
      throw EUnknownInputKind(fs::path(in).filename().string() +
                              ": not a kind of file that can be converted (inputs: " + InputKindList() + ")");
    // Every input needs a kind, and with more than one input each must be a picture, so ["a.png",
    // "b.txt"] is refused at b.txt.
    if (inputs.size() > 1 && kind->Viewer != TpqViewerKind::vkGraphic)
      throw EConversionArgument("several inputs make one document only when they are all pictures (" +
                                fs::path(in).filename().string() + " is not)");
  }
}

// Encryption for a PDF engine, from the request's passwords and permissions.
void applyProtection(const TpqConversionRequest& r, TpqCustomDocumentEngine& engine) {
  if (!r.Protect) return;
  auto* pdf = dynamic_cast<TpqExPDFEngine*>(&engine);
  if (!pdf) throw EConversionArgument("passwords, permissions and encryption apply to PDF output only");
  TpqPDFEncryptionSettings s;
  s.SetEnabled(true);
  // "40" chooses 40-bit; any other text, including "128" or an empty one, chooses 128-bit.
  s.SetLevel(r.Encryption == "40" ? el40bit : el128bit);
  if (!r.Permissions.empty()) s.SetUserPermissions(ParseUserPermissions(r.Permissions));
  s.SetUserPassword(r.UserPassword);
  s.SetOwnerPassword(r.OwnerPassword);
  pdf->SetEncryption(s);
}

std::unique_ptr<TpqDocument> openInputs(const TpqConversionRequest& r) {
  // Several inputs go to the picture document as a list; only a single input is checked on disk
  // here.
  if (r.Inputs.size() > 1) return std::make_unique<TpqGraphicDocument>(r.Inputs);
  std::error_code ec;
  // The error_code overload keeps the filesystem call from throwing, so the message names the
  // file. front() relies on checkInputs having refused an empty list.
  if (!fs::is_regular_file(r.Inputs.front(), ec)) throw vcl::EFOpenError(r.Inputs.front() + ": no such file");
  return OpenDocument(r.Inputs.front(), r.Open);
}

}  // namespace

void CheckPageRange(const std::string& pages) {
  // Each element: digits, "-digits", "digits-", "digits-digits"; blanks around are fine.
  size_t i = 0;
  auto bad = [&]() { return EConversionArgument("bad page range '" + pages + "' (e.g. 1,3,5-12 or -2 or 4-)"); };
  auto skipBlanks = [&]() {
    while (i < pages.size() && pages[i] == ' ') ++i;
  };
  auto digits = [&]() {
    size_t start = i;
    while (i < pages.size() && pages[i] >= '0' && pages[i] <= '9') ++i;
    // Nine digits at most (999999999), which still fits an int.
    if (i - start > 9) throw bad();  // more pages than any document holds
    return i > start;
  };
  if (pages.empty()) return;
  for (;;) {
    skipBlanks();
    const bool from = digits();
    bool dash = false, to = false;
    if (i < pages.size() && pages[i] == '-') {
      dash = true;
      ++i;
      to = digits();
    }
    // A lone "-", an empty item as in "1,,2", or a trailing comma has no number on either side and
    // is refused.
    if (!from && !to) throw bad();
    (void)dash;
    skipBlanks();
    if (i == pages.size()) return;
    // Only spaces count as blanks; "3-5-7" fails here at its second hyphen.
    if (pages[i] != ',') throw bad();
    ++i;
  }
}

void CheckConversionRequest(const TpqConversionRequest& r) {
  const TpqOutputFormat& format = formatOf(r);
  CheckPageRange(r.Pages);
  if (r.Encryption != "" && r.Encryption != "40" && r.Encryption != "128")
    throw EConversionArgument("encryption needs 40 or 128, not '" + r.Encryption + "'");
  if (!r.Permissions.empty()) {
    try {
      ParseUserPermissions(r.Permissions);
    } catch (const vcl::Exception& e) {
      throw EConversionArgument("permissions: " + e.Message());
    }
  }
  // Settings are tried on a scratch engine, so a bad one is refused before any input is read.
  try {
    ApplySettings(*format.Create(), r.Settings);
  } catch (const ESettingError& e) {
    // Only setting errors become argument errors; anything else the scratch engine raises passes
    // on unchanged.
    throw EConversionArgument(e.Message());
  }
  checkInputs(r.Inputs);
}

std::unique_ptr<TpqCustomDocumentEngine> CreateConversionEngine(const TpqOutputFormat& format, TpqDocument& doc,
                                                                const std::string& outputFile, const std::string& pages,
                                                                const std::vector<std::string>& settings) {
  std::unique_ptr<TpqCustomDocumentEngine> engine = format.Create();
  // These defaults are set before ApplySettings, so a setting of the same name overrides them.
  engine->Preferences().SetShowSetupDialog(false);
  engine->Preferences().SetOpenAfterCreate(false);
  engine->SetPagesToRender(pages);
  // Pages are written as they are finished, so a long document is never held whole; a
  // Preferences.ProcessAfterEachPage setting among the settings still decides.
  engine->Preferences().SetProcessAfterEachPage(true);
  if (auto* pictures = dynamic_cast<TpqGraphicDocument*>(&doc)) pictures->FitEngineToMetafiles(*engine);
  const std::string ext = extensionOf(outputFile);
  // The format's Extension is used only when the output file has none of its own.
  engine->SetFileExtension(ext.empty() ? format.Extension : ext);
  ApplySettings(*engine, settings);
  // The lambda holds its own copy of the settings, so the hook outlives this call. It answers
  // every setup dialog with mrOk and applies the settings only to document engines.
  vcl::SetSetupDialogHook([settings](vcl::TComponent& component, const std::string&) {
    if (auto* e = dynamic_cast<TpqCustomDocumentEngine*>(&component)) ApplySettings(*e, settings);
    return vcl::mrOk;
  });
  return engine;
}

TpqExportResult RunConversion(const TpqConversionRequest& r) {
  CheckConversionRequest(r);
  const TpqOutputFormat& format = formatOf(r);
  if (r.CodePage) {
    try {
      // This is set before any input is opened; an unknown number becomes an argument error.
      vcl::SetSystemCodePage(*r.CodePage);
    } catch (const vcl::Exception&) {
      throw EConversionArgument("unknown code page " + std::to_string(*r.CodePage));
    }
  }
  std::unique_ptr<TpqDocument> doc = openInputs(r);
  std::unique_ptr<TpqCustomDocumentEngine> engine =
      CreateConversionEngine(format, *doc, r.OutputFile, r.Pages, r.Settings);
  // Protection is applied after CreateConversionEngine has applied the settings.
  applyProtection(r, *engine);
  return ExportDocument(*doc, r.Inputs.front(), r.OutputFile, *engine);
}

}  // namespace quill
