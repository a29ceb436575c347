/*
 * Runs the converter for one command line. It can print the help, list one output format's
 * settings, hand a batch to RunBatch, or convert one document. parseArgs fills an Options and
 * returns any usage problem as its message, which RunConverter reports with status 2. convert
 * finds the output format, opens the inputs, builds the engine, applies PDF protection and
 * exports. Its problems are thrown as Failure or as library exceptions, and RunConverter turns
 * each one into a single "FILE: problem" line with status 1. In batch mode RunConverter passes
 * itself to RunBatch as the single-file converter, along with the option tokens that parseArgs
 * collected for each input.
 */
#include "cli/pqConvert.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "cli/pqBatch.h"
#include "documents/pqConversion.h"
#include "documents/pqDocument.h"
#include "documents/pqEngineSettings.h"
#include "documents/pqExport.h"
#include "documents/pqGraphicDocument.h"
#include "documents/pqOutputFormats.h"
#include "engine/pqCstDocEng.h"
#include "pdf/pqExPDFEng.h"
#include "platform/CodePage.h"
#include "platform/Codecs.h"
#include "platform/Hooks.h"
#include "platform/Metafile.h"

namespace quill::cli {

namespace fs = std::filesystem;

namespace {

// A failure to report: "FILE: problem".
struct Failure {
  // file is whatever is printed before the colon: an input, the output, an option such as
  // "--permissions", or "standard input".
  std::string file, problem;
};

// parseArgs fills this; convert, applyProtection, openInputs and RunConverter only read it.
struct Options {
  std::vector<std::string> inputs;
  std::string output, format, pages;
  // When unset, convert leaves the system code page as it is.
  std::optional<int> codePage;
  // When unset, the image reader's pixel limit is left unchanged.
  std::optional<int64_t> maxPicturePixels;
  bool open = false, help = false, quiet = false;
  // PDF protection. Passwords are read from files (or standard input) so that they never
  // appear in the process list, and are never echoed.
  std::string userPasswordFile, ownerPasswordFile, permissions, encryption;
  // Engine settings by name ("NAME=VALUE", applied in order) and the format to list.
  std::vector<std::string> settings;
  std::string listSettings;
  // Batch mode (--output-dir): every positional argument is an input; the other arguments
  // go to each input's conversion as given.
  std::string outputDir;
  // Zero means --jobs was not given. RunConverter then runs one job, and a nonzero value without
  // --output-dir is a usage error.
  int jobs = 0;
  // The tokens of each option other than --jobs, --output-dir and --format, with their values, in
  // command-line order.
  std::vector<std::string> batchOptions;
  // References of a document to other files are read only inside this folder ("": any).
  std::string resourceRoot;
  // The most pages a document may have (0: no limit).
  int pageLimit = kDefaultMaxPages;
  // Any one of the four PDF options turns encryption on, and the engine must then be a PDF engine.
  bool Protects() const {
    return !userPasswordFile.empty() || !ownerPasswordFile.empty() || !permissions.empty() || !encryption.empty();
  }
};

// Gives the extension without its dot: "out/report.pdf" gives "pdf", "a.tar.gz" gives "gz", and
// "README" gives "".
std::string extensionOf(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

// Parses the arguments; a usage problem comes back as its message.
std::optional<std::string> parseArgs(const std::vector<std::string>& args, Options& o) {
  // Arguments that are not options. In single mode the last one is the output and the rest are
  // inputs.
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After value() runs, args[at..i] holds the option and its value. For "--pages 1-3" at index
    // 4, at is 4 and i becomes 5, and both tokens are copied into batchOptions.
    const size_t at = i;  // the option's own position; value() moves i to its value
    // Takes the next argument as the value and moves i past it. This happens even when the value
    // starts with "-", so "--pages -2" works. At the end of the list it gives nullopt, which every
    // caller reports as "needs a value".
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)name;
      return args[++i];
    };
    // Options without a value fall through to the batchOptions copy below.
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--open") {
      o.open = true;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--user-password" || a == "--owner-password") {
      // Passwords on the command line are refused outright, whatever comes after them.
      return a + " would show the password in the process list; use " + a + "-file FILE (or - for standard input)";
    } else if (a == "--user-password-file" || a == "--owner-password-file" || a == "--permissions" ||
               a == "--encryption") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      if (a == "--user-password-file") o.userPasswordFile = *v;
      if (a == "--owner-password-file") o.ownerPasswordFile = *v;
      if (a == "--permissions") o.permissions = *v;
      if (a == "--encryption") {
        // Only these two lengths are accepted. Leaving the option empty later means 128 in
        // applyProtection.
        if (*v != "40" && *v != "128") return "--encryption needs 40 or 128, not '" + *v + "'";
        o.encryption = *v;
      }
    } else if (a == "--set" || a == "--list-settings") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      if (a == "--set") o.settings.push_back(*v);
      if (a == "--list-settings") {
        // Checking the name here is what lets RunConverter dereference its own FindOutputFormat
        // lookup for --list-settings without testing it.
        if (!FindOutputFormat(*v))
          return "--list-settings: unknown output format '" + *v + "' (available: " + OutputFormatList() + ")";
        o.listSettings = *v;
      }
    } else if (a == "--max-picture-pixels") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      int64_t n = 0;
      // The whole string must be a number. "12px", "-5", "0" and anything above MaxBitmapPixels
      // are refused, and an overflow fails through ec.
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec != std::errc() || end != v->data() + v->size() || n <= 0 || n > vcl::TBitmap::MaxBitmapPixels)
        return "--max-picture-pixels needs a number of pixels from 1 to " +
               std::to_string(vcl::TBitmap::MaxBitmapPixels) + ", not '" + *v + "'";
      o.maxPicturePixels = n;
    } else if (a == "--resource-root") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      std::error_code ec;
      // The folder must exist when the arguments are parsed, and an empty value is refused.
      if (v->empty() || !fs::is_directory(*v, ec)) return "--resource-root: '" + *v + "' is not a folder";
      o.resourceRoot = *v;
    } else if (a == "--page-limit") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      int n = 0;
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      // Unlike --max-picture-pixels, zero is accepted here; it lifts the page limit.
      if (ec != std::errc() || end != v->data() + v->size() || n < 0)
        return "--page-limit needs a number of pages (0 for none), not '" + *v + "'";
      o.pageLimit = n;
    } else if (a == "--format" || a == "--pages" || a == "--codepage") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      if (a == "--format") o.format = *v;
      if (a == "--pages") {
        // PageRangeProblem returns an empty string for a usable range.
        const std::string problem = PageRangeProblem(*v);
        if (!problem.empty()) return "--pages: " + problem;
        o.pages = *v;
      }
      if (a == "--codepage") {
        int cp = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), cp);
        // Only the form of the number is checked here. Whether the code page exists is found out
        // in convert, through SetSystemCodePage.
        if (ec != std::errc() || end != v->data() + v->size() || cp <= 0)
          return "--codepage needs a code page number, not '" + *v + "'";
        o.codePage = cp;
      }
    } else if (a == "--jobs" || a == "--output-dir") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      if (a == "--output-dir") o.outputDir = *v;
      if (a == "--jobs") {
        // The value is parsed straight into o.jobs. Any error returns at once, so a bad value
        // never reaches RunConverter.
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), o.jobs);
        if (ec != std::errc() || end != v->data() + v->size() || o.jobs < 1 || o.jobs > 1024)
          return "--jobs needs a number from 1 to 1024, not '" + *v + "'";
      }
      // Skips the batchOptions copy, because the batch gives every worker its own target instead.
      continue;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      positional.push_back(a);
      continue;
    }
    // Every option but the batch's own and --format (the batch passes it) reaches each input.
    if (a != "--format")
      for (size_t k = at; k <= i; ++k) o.batchOptions.push_back(args[k]);
  }
  // --help and --list-settings end parsing here, so neither needs an input or an output.
  if (o.help || !o.listSettings.empty()) return std::nullopt;
  if (o.jobs && o.outputDir.empty()) return "--jobs applies to a batch: give --output-dir DIR";
  if (!o.outputDir.empty()) {
    // Each input's conversion receives the same options and reads the password file itself, which
    // one standard input cannot serve several times.
    if (o.userPasswordFile == "-" || o.ownerPasswordFile == "-")
      return "a batch reads the password from a file, not from standard input";
    // A batch has no output argument: every positional argument is an input.
    o.inputs = positional;
    return std::nullopt;
  }
  // At least one input plus the output.
  if (positional.size() < 2) return "expected INPUT... and OUTPUT (see --help)";
  // Only one of the two files can be standard input, because it can be read only once.
  if (o.userPasswordFile == "-" && o.ownerPasswordFile == "-")
    return "only one of the password files can be standard input";
  o.output = positional.back();
  positional.pop_back();
  o.inputs = positional;
  // Several inputs are accepted only as picture inputs. For example, "a.png b.jpg out.pdf" passes,
  // while "a.png notes.txt out.pdf" is refused with notes.txt named in the message.
  if (o.inputs.size() > 1) {
    for (const std::string& in : o.inputs) {
      const TpqInputKind* kind = FindInputKind(in);
      if (!kind || kind->Viewer != TpqViewerKind::vkGraphic)
        return "several inputs make one document only when they are all pictures (" + in + " is not)";
    }
  }
  if (!o.permissions.empty()) {
    try {
      // The list is parsed here only to make a bad one a usage error (status 2). applyProtection
      // parses it again.
      ParseUserPermissions(o.permissions);
    } catch (const vcl::Exception& e) {
      return "--permissions: " + e.Message();
    }
  }
  // Settings are checked on a scratch engine of the output format, so that a bad name or
  // value is an argument error before anything is read or written.
  if (!o.settings.empty()) {
    // The format is chosen the same way as in convert. An unknown format skips this check, and
    // convert reports it later as a failure.
    const TpqOutputFormat* format = FindOutputFormat(o.format.empty() ? extensionOf(o.output) : o.format);
    if (format) {
      try {
        // Create builds a fresh engine just for this check. ApplySettings throws ESettingError for
        // an unknown name or an unusable value.
        ApplySettings(*format->Create(), o.settings);
      } catch (const ESettingError& e) {
        return "--set: " + e.Message();
      }
    }
  }
  return std::nullopt;
}

// Encryption settings for a PDF engine; a password file that cannot be read is the failure.
void applyProtection(const Options& o, TpqCustomDocumentEngine& engine) {
  // With no protection option the engine stays untouched, whatever its format.
  if (!o.Protects()) return;
  auto* pdf = dynamic_cast<TpqExPDFEngine*>(&engine);
  // The failure names the output file, because the output's format is what rules out protection.
  if (!pdf) throw Failure{o.output, "passwords, permissions and encryption apply to PDF output only"};
  TpqPDFEncryptionSettings s;
  s.SetEnabled(true);
  // The 40-bit level is used only on request. An empty --encryption gives 128 bits.
  s.SetLevel(o.encryption == "40" ? el40bit : el128bit);
  try {
    if (!o.permissions.empty()) s.SetUserPermissions(ParseUserPermissions(o.permissions));
  } catch (const vcl::Exception& e) {
    // This failure is reported against the option name, not a file.
    throw Failure{"--permissions", e.Message()};
  }
  // Turns a read error into a failure naming the file, or "standard input" for "-". The library's
  // own message is dropped.
  auto read = [](const std::string& file) {
    try {
      return ReadPasswordFile(file);
    } catch (const vcl::Exception&) {
      throw Failure{file == "-" ? "standard input" : file, "the password cannot be read"};
    }
  };
  // A password file that was not given leaves that password at the settings' default.
  if (!o.userPasswordFile.empty()) s.SetUserPassword(read(o.userPasswordFile));
  if (!o.ownerPasswordFile.empty()) s.SetOwnerPassword(read(o.ownerPasswordFile));
  pdf->SetEncryption(s);
}

// Opens the inputs as one document: a single file through its kind's row, several pictures
// as one image list.
std::unique_ptr<TpqDocument> openInputs(const Options& o) {
  // Several pictures go straight into one graphic document, without the existence and kind checks
  // below.
  if (o.inputs.size() > 1) return std::make_unique<TpqGraphicDocument>(o.inputs);
  const std::string& in = o.inputs.front();
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path a "no such file" failure instead of
  // a filesystem exception.
  if (!fs::is_regular_file(in, ec)) throw Failure{in, "no such file"};
  if (!FindInputKind(in))
    throw Failure{in, "not a kind of file that can be converted (inputs: " + InputKindList() + ")"};
  TpqOpenOptions options;
  options.ResourceRoot = o.resourceRoot;
  // The page limit and the resource root reach the document reader through the open options.
  options.MaxPages = o.pageLimit;
  return OpenDocument(in, options);
}

void convert(const Options& o, std::ostream& out, std::ostream& err) {
  // --format wins over the output's extension, so "--format pdf out.bin" writes PDF.
  std::string formatName = o.format.empty() ? extensionOf(o.output) : o.format;
  const TpqOutputFormat* format = FindOutputFormat(formatName);
  // The message tells a missing extension apart from an unknown format.
  if (!format) {
    throw Failure{o.output, formatName.empty() ? "no output format (give the file an extension or use --format)"
                                               : "unsupported output format '" + formatName +
                                                     "' (available: " + OutputFormatList() + ")"};
  }
  if (o.codePage) {
    try {
      // The code page and the pixel limit are set before openInputs, so reading the document
      // already uses them.
      vcl::SetSystemCodePage(*o.codePage);
    } catch (const vcl::Exception&) {
      throw Failure{"--codepage", "unknown code page " + std::to_string(*o.codePage)};
    }
  }
  if (o.maxPicturePixels) vcl::SetImageReaderPixelLimit(*o.maxPicturePixels);
  std::unique_ptr<TpqDocument> doc = openInputs(o);

  // The page range and the --set values were checked in parseArgs and are applied by the
  // conversion engine.
  std::unique_ptr<TpqCustomDocumentEngine> engine =
      CreateConversionEngine(*format, *doc, o.output, o.pages, o.settings);
  // Protection needs the finished engine, because it checks the engine's type.
  applyProtection(o, *engine);
  // Progress for long documents, on a terminal only: the line is rewritten page by page.
  const bool progress = !o.quiet && isatty(STDERR_FILENO);
  int pagesDone = 0;
  if (progress) {
    // Counts every finished page and redraws the line every tenth one. After 30 pages it reads
    // "vistrane-convert: 30 pages".
    engine->OnEndPage = [&](vcl::TComponent&) {
      if (++pagesDone % 10 == 0) err << "\rvistrane-convert: " << pagesDone << " pages" << std::flush;
    };
  }

  TpqExportResult result = ExportDocument(*doc, o.inputs.front(), o.output, *engine);
  // The line is drawn only from page 10 on. \r returns to the start of the line and ESC[K erases
  // it, so a short document leaves nothing behind.
  if (progress && pagesDone >= 10) err << "\r\x1b[K" << std::flush;
  for (const std::string& f : result.Files) out << "wrote " << f << "\n";
  // A damaged input that a best-effort reader still converted: say what was lost.
  if (!result.Files.empty()) {
    // The warning is given only when something was written, because a failed export has nothing to
    // warn about.
    if (std::string lost = doc->LostContent(); !lost.empty())
      err << "vistrane-convert: warning: " << o.inputs.front() << ": content lost: " << lost << "\n";
  }
  // Only the first written file is opened, whether --open was given or the export asked for it.
  if ((o.open || result.OpenRequested) && !result.Files.empty()) {
    vcl::SetShellOpenEnabled(true);
    vcl::ShellOpen(result.Files.front());
  }
}

}  // namespace

std::string UsageText() {
  // The kinds, formats and defaults come from the same lists and constants the code checks
  // against, so the text follows them.
  return "usage: vistrane-convert [options] INPUT... OUTPUT\n"
         "       vistrane-convert [options] --output-dir DIR --format EXT [--jobs N] INPUT...\n"
         "\n"
         "Converts INPUT into OUTPUT, whose format is taken from its extension unless\n"
         "--format is given. Input kinds: " +
         InputKindList() +
         ".\n"
         "Several pictures make one document of one picture a page; a multi-page TIFF\n"
         "gives a page per frame; a metafile alone gives one page the size of its frame.\n"
         "OUTPUT is written only when the whole conversion succeeded; it may not be an input.\n"
         "\n"
         "options:\n"
         "  --format EXT     output format: " +
         OutputFormatList() +
         "\n"
         "                   (OUTPUT's extension may also be htm, tiff, jpeg or wk1)\n"
         "  --pages RANGE    pages to write, e.g. \"1,3,5-12\", \"-2\", \"4-\" (default: all)\n"
         "  --codepage N     the system code page for text (default 1252)\n"
         "  --max-picture-pixels N  the largest picture decoded, in pixels (default " +
         std::to_string(vcl::kDefaultImagePixelLimit) +
         ", 8192 x 8192;\n"
         "                   at most " +
         std::to_string(vcl::TBitmap::MaxBitmapPixels) +
         ")\n"
         "  --resource-root DIR  read the files a document refers to (HTML images, style\n"
         "                   sheets) only inside DIR; others are left out with a warning\n"
         "                   (default: any file may be read)\n"
         "  --page-limit N   refuse documents of more than N pages (default " +
         std::to_string(kDefaultMaxPages) +
         "; 0: no limit)\n"
         "  --open           open the result with the desktop's default application\n"
         "  --quiet          no progress line (it is shown on a terminal for long documents)\n"
         "  --user-password-file FILE   PDF: encrypt; the password that opens the file is the\n"
         "                   first line of FILE (- for standard input; default empty)\n"
         "  --owner-password-file FILE  PDF: the password that lifts the restrictions (default:\n"
         "                   the user password, which then also lifts them)\n"
         "  --permissions LIST  PDF: what the user password allows: all, none, or a comma list\n"
         "                   of print, modify, copy, annotate, fill-forms, accessibility,\n"
         "                   assemble, print-high (default all)\n"
         "  --encryption 40|128  PDF: RC4 key length (default 128)\n"
         "  --set NAME=VALUE  set an engine setting by name, e.g. EmbedTrueTypeFonts=etfSubset\n"
         "                   or Compression.Level=clMaxCompress (repeatable; passwords only\n"
         "                   through the password files)\n"
         "  --list-settings FORMAT  list FORMAT's settings with type, values and default\n"
         "  --output-dir DIR  batch: convert each INPUT to its own file in DIR (made when\n"
         "                   missing), named after the input with EXT's extension\n"
         "  --jobs N         batch: N conversions at once, each in its own process (default 1);\n"
         "                   a failed input never stops the others, and all are named at the end\n"
         "  --help           show this text\n"
         "\n"
         "Exit status: 0 on success; 1 when the conversion failed (one line on standard\n"
         "error names the file and the problem, and no output is left behind); 2 for\n"
         "wrong arguments.\n";
}

// The steps run in order: usage check, help, settings list, batch, output-is-input check,
// conversion. Each of the first five can end the run without opening any input.
int RunConverter(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (std::optional<std::string> problem = parseArgs(args, o)) {
    err << "vistrane-convert: " << *problem << "\n";
    return kExitUsage;
  }
  if (o.help) {
    out << UsageText();
    return kExitOk;
  }
  if (!o.listSettings.empty()) {
    // parseArgs has already checked this format name, so the lookup cannot fail.
    out << DescribeSettings(*FindOutputFormat(o.listSettings)->Create());
    return kExitOk;
  }
  if (!o.outputDir.empty()) {
    TpqBatch batch;
    batch.Jobs = o.jobs ? o.jobs : 1;
    batch.OutputDir = o.outputDir;
    batch.Format = o.format;
    batch.Inputs = o.inputs;
    batch.Options = o.batchOptions;
    batch.Settings = o.settings;
    // Like the single-file line, the batch progress is drawn only on a terminal and never with
    // --quiet.
    batch.Progress = !o.quiet && isatty(STDERR_FILENO);
    // CheckBatch returns an empty string for a usable batch. A problem is a usage error (status
    // 2), and no input is converted.
    if (std::string problem = CheckBatch(batch); !problem.empty()) {
      err << "vistrane-convert: " << problem << "\n";
      return kExitUsage;
    }
    // RunConverter itself is the converter the batch runs for each input.
    return RunBatch(batch, RunConverter, out, err);
  }
  try {
    // Writing over an input is refused before anything is opened, with status 2.
    CheckOutputIsNotInput(o.output, o.inputs);
  } catch (const EOutputIsInput& e) {
    err << "vistrane-convert: " << e.Message() << "\n";
    return kExitUsage;
  }
  try {
    convert(o, out, err);
    return kExitOk;
  } catch (const Failure& f) {
    err << "vistrane-convert: " << f.file << ": " << f.problem << "\n";
  } catch (const EFileCreateError& e) {
    // When the exception carries no file name, the output is blamed, and a reason is added in
    // parentheses only when there is one.
    err << "vistrane-convert: " << (e.FileName().empty() ? o.output : e.FileName()) << ": cannot be created"
        << (e.Reason().empty() ? "" : " (" + e.Reason() + ")") << "\n";
  } catch (const std::bad_alloc&) {
    // Memory runs out on what the input asks for (its pictures, its pages), not on the output.
    err << "vistrane-convert: " << o.inputs.front() << ": out of memory\n";
  } catch (const std::exception& e) {
    std::string msg = e.what();
    // Line breaks are flattened so that the failure stays a single line on standard error.
    for (char& c : msg)
      if (c == '\r' || c == '\n') c = ' ';
    // Messages about an input already start with its name; anything else is about the output.
    bool named = msg.rfind(o.output, 0) == 0;
    // A prefix test: with input "in.wmf", "in.wmf: bad header" is printed as it is, while "disk
    // full" becomes "out.pdf: disk full".
    for (const std::string& in : o.inputs) named = named || msg.rfind(in, 0) == 0;
    err << "vistrane-convert: " << (named ? "" : o.output + ": ") << msg << "\n";
  }
  // Every caught failure ends here with status 1.
  return kExitFailed;
}

}  // namespace quill::cli
