// One conversion as a front end asks for it: input files, an output file, a format, pages,
// settings, a code page and PDF protection, run through OpenDocument and ExportDocument with
// the engine driven headlessly. The service's workers call it; the errors it raises say
// whose fault a failure is, so a front end can answer each kind in its own terms.
#pragma once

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

// Runs the whole conversion: CheckConversionRequest, then the inputs opened as one document
// and exported by ExportDocument. Errors of the inputs propagate as the document layer
// raises them (each names its file).
TpqExportResult RunConversion(const TpqConversionRequest& request);

}  // namespace quill
