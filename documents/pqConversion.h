// One conversion as a front end asks for it: input files, an output file, a format, pages,
// settings, a code page and PDF protection, run through OpenDocument and ExportDocument with
// the engine driven headlessly. The service's workers call it; the errors it raises say
// whose fault a failure is, so a front end can answer each kind in its own terms.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/pqDocument.h"
#include "documents/pqExport.h"
#include "platform/SysUtils.h"

namespace quill {

// The request itself is wrong: unknown format, bad setting, page range or permissions.
class EConversionArgument : public vcl::Exception {
public:
  using vcl::Exception::Exception;
  const char* ClassName() const override { return "EConversionArgument"; }
};

// An input whose kind no document reads (by its file name's extension).
class EUnknownInputKind : public vcl::Exception {
public:
  using vcl::Exception::Exception;
  const char* ClassName() const override { return "EUnknownInputKind"; }
};

struct TpqConversionRequest {
  // One file, or several pictures that become one document of one picture a page.
  std::vector<std::string> Inputs;
  // Where the result goes; its extension picks the format unless Format is given.
  std::string OutputFile;
  std::string Format;
  std::string Pages;                  // "1,3,5-12", "-2", "4-"; empty for all
  std::vector<std::string> Settings;  // "NAME=VALUE", applied in order
  std::optional<int> CodePage;
  // PDF protection. The passwords are text here; whoever fills them keeps them out of logs
  // and argument lists.
  bool Protect = false;
  std::string UserPassword, OwnerPassword, Permissions, Encryption;  // Encryption "40" or "128"
  TpqOpenOptions Open;
};

// Checks a page range's grammar: numbers, "a-b", "-b", "a-", separated by commas (blanks
// allowed). Raises EConversionArgument naming the range.
void CheckPageRange(const std::string& pages);

// Checks everything that can be checked before an input is read (format, settings, page
// range, permissions, code page, input kinds); raises EConversionArgument or
// EUnknownInputKind.
void CheckConversionRequest(const TpqConversionRequest& request);

struct TpqOutputFormat;

// The engine of one conversion, set up as every front end sets it up: no setup dialog,
// nothing opened from where the engine writes (the caller opens the file in its place), the
// pages asked for, pages written as they are finished, fitted to a list of pictures, the
// output's own extension (else the format's), then the settings in order. A report document
// shows its engine's setup dialog after setting its viewer's defaults: the settings answer
// that dialog too (through the process's setup-dialog hook, so one conversion at a time in a
// process: the converter, a batch worker, a service worker), and win over the defaults.
std::unique_ptr<TpqCustomDocumentEngine> CreateConversionEngine(const TpqOutputFormat& format, TpqDocument& doc,
                                                                const std::string& outputFile, const std::string& pages,
                                                                const std::vector<std::string>& settings);

// Runs the whole conversion: CheckConversionRequest, then the inputs opened as one document
// and exported by ExportDocument. Errors of the inputs propagate as the document layer
// raises them (each names its file).
TpqExportResult RunConversion(const TpqConversionRequest& request);

}  // namespace quill
