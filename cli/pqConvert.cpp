#include "cli/pqConvert.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/pqCstDocEng.h"
#include "pdf/pqExPDFEng.h"
#include "platform/CodePage.h"
#include "platform/EmfReader.h"
#include "platform/Hooks.h"
#include "platform/Metafile.h"
#include "viewer/core/pqOutputFormats.h"

namespace quill::cli {

namespace fs = std::filesystem;

namespace {

// A failure to report: "FILE: problem".
struct Failure {
  std::string file, problem;
};

struct Options {
  std::string input, output, format, pages;
  std::optional<int> codePage;
  bool open = false, help = false;
  // PDF protection. Passwords are read from files (or standard input) so that they never
  // appear in the process list, and are never echoed.
  std::string userPasswordFile, ownerPasswordFile, permissions, encryption;
  bool Protects() const {
    return !userPasswordFile.empty() || !ownerPasswordFile.empty() || !permissions.empty() || !encryption.empty();
  }
};

std::string extensionOf(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

// Parses the arguments; a usage problem comes back as its message.
std::optional<std::string> parseArgs(const std::vector<std::string>& args, Options& o) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)name;
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--open") {
      o.open = true;
    } else if (a == "--user-password" || a == "--owner-password") {
      return a + " would show the password in the process list; use " + a + "-file FILE (or - for standard input)";
    } else if (a == "--user-password-file" || a == "--owner-password-file" || a == "--permissions" ||
               a == "--encryption") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      if (a == "--user-password-file") o.userPasswordFile = *v;
      if (a == "--owner-password-file") o.ownerPasswordFile = *v;
      if (a == "--permissions") o.permissions = *v;
      if (a == "--encryption") {
        if (*v != "40" && *v != "128") return "--encryption needs 40 or 128, not '" + *v + "'";
        o.encryption = *v;
      }
    } else if (a == "--format" || a == "--pages" || a == "--codepage") {
      std::optional<std::string> v = value(a.c_str());
      if (!v) return "option " + a + " needs a value";
      if (a == "--format") o.format = *v;
      if (a == "--pages") o.pages = *v;
      if (a == "--codepage") {
        int cp = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), cp);
        if (ec != std::errc() || end != v->data() + v->size() || cp <= 0)
          return "--codepage needs a code page number, not '" + *v + "'";
        o.codePage = cp;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      positional.push_back(a);
    }
  }
  if (o.help) return std::nullopt;
  if (positional.size() != 2) return "expected INPUT and OUTPUT (see --help)";
  if (o.userPasswordFile == "-" && o.ownerPasswordFile == "-")
    return "only one of the password files can be standard input";
  o.input = positional[0];
  o.output = positional[1];
  return std::nullopt;
}

// Reads a metafile (EMF, or WMF converted to EMF) and insists that it is whole: a file cut
// short or with a damaged record is refused rather than converted in part.
TMetafile loadMetafile(const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw Failure{file, "no such file"};
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure{file, std::string("cannot be read: ") + std::strerror(errno)};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw Failure{file, "the file is empty"};
  TMetafile mf;
  try {
    vcl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    mf.LoadFromStream(stream);
    vcl::EmfReader reader = vcl::EmfReader::Parse(mf.Data());
    if (!reader.Complete()) {
      size_t good = reader.Records().empty() ? 0 : reader.Records().back().offset + reader.Records().back().size;
      throw Failure{file, "the metafile is truncated or damaged (no valid record at byte " + std::to_string(good) +
                              ")"};
    }
  } catch (const vcl::Exception& e) {
    throw Failure{file, e.Message()};
  }
  if (mf.Width() <= 0 || mf.Height() <= 0) throw Failure{file, "the metafile has no size"};
  return mf;
}

// The engines read a metafile's records in the pixels of the device it was recorded on, with
// that device's origin at the page's corner. A file recorded on another device (a printer,
// a 1200 dpi reference) or whose frame does not start at the device origin would come out
// scaled or shifted on the page, so it is first re-recorded at 96 pixels per inch with its
// frame filling the page.
bool recordedAtScreenScale(const TMetafile& mf) {
  const vcl::EmfReader reader = vcl::EmfReader::Parse(mf.Data());
  const vcl::EmfHeader& h = reader.Header();
  const double wantPerMM = 96 / 25.4;
  auto near = [&](double perMM) { return perMM > wantPerMM * 0.99 && perMM < wantPerMM * 1.01; };
  const int frameLeftPx = static_cast<int>(h.frame.Left * wantPerMM / 100);
  const int frameTopPx = static_cast<int>(h.frame.Top * wantPerMM / 100);
  return near(h.PixelsPerMMX()) && near(h.PixelsPerMMY()) && std::abs(frameLeftPx) <= 1 && std::abs(frameTopPx) <= 1;
}

TMetafile atScreenScale(const TMetafile& mf) {
  if (recordedAtScreenScale(mf)) return mf;
  TMetafile norm;
  norm.SetSize(mf.Width(), mf.Height());
  {
    vcl::TMetafileCanvas canvas(norm);
    canvas.StretchDraw(vcl::Rect(0, 0, mf.Width(), mf.Height()), mf);
  }
  return norm;
}

// Encryption settings for a PDF engine; a password file that cannot be read is the failure.
void applyProtection(const Options& o, TpqCustomDocumentEngine& engine) {
  if (!o.Protects()) return;
  auto* pdf = dynamic_cast<TpqExPDFEngine*>(&engine);
  if (!pdf) throw Failure{o.output, "passwords, permissions and encryption apply to PDF output only"};
  TpqPDFEncryptionSettings s;
  s.SetEnabled(true);
  s.SetLevel(o.encryption == "40" ? el40bit : el128bit);
  try {
    if (!o.permissions.empty()) s.SetUserPermissions(ParseUserPermissions(o.permissions));
  } catch (const vcl::Exception& e) {
    throw Failure{"--permissions", e.Message()};
  }
  auto read = [](const std::string& file) {
    try {
      return ReadPasswordFile(file);
    } catch (const vcl::Exception&) {
      throw Failure{file == "-" ? "standard input" : file, "the password cannot be read"};
    }
  };
  if (!o.userPasswordFile.empty()) s.SetUserPassword(read(o.userPasswordFile));
  if (!o.ownerPasswordFile.empty()) s.SetOwnerPassword(read(o.ownerPasswordFile));
  pdf->SetEncryption(s);
}

void convert(const Options& o, std::ostream& out) {
  std::string formatName = o.format.empty() ? extensionOf(o.output) : o.format;
  const TpqOutputFormat* format = FindOutputFormat(formatName);
  if (!format) {
    throw Failure{o.output, formatName.empty() ? "no output format (give the file an extension or use --format)"
                                               : "unsupported output format '" + formatName +
                                                     "' (available: " + OutputFormatList() + ")"};
  }
  if (o.codePage) {
    try {
      vcl::SetSystemCodePage(*o.codePage);
    } catch (const vcl::Exception&) {
      throw Failure{"--codepage", "unknown code page " + std::to_string(*o.codePage)};
    }
  }
  TMetafile mf = atScreenScale(loadMetafile(o.input));

  std::unique_ptr<TpqCustomDocumentEngine> engine = format->Create();
  engine->Preferences().SetShowSetupDialog(false);
  engine->Preferences().SetOpenAfterCreate(o.open);
  vcl::SetShellOpenEnabled(o.open);
  engine->SetMeasurementUnit(muPixels);
  engine->SetPagesToRender(o.pages);
  // One page, the size of the metafile's frame, without margins.
  TpqPageSettings& page = engine->Page();
  page.SetPaperSize(psCustom);
  page.SetWidth(mf.Width());
  page.SetHeight(mf.Height());
  page.SetLeftMargin(0), page.SetTopMargin(0), page.SetRightMargin(0), page.SetBottomMargin(0);
  // The output is exactly the file asked for: its own extension, else the format's.
  std::string ext = extensionOf(o.output);
  engine->SetFileExtension(ext.empty() ? format->Extension : ext);
  engine->SetFileName(o.output);
  applyProtection(o, *engine);

  const bool existed = fs::exists(o.output);
  try {
    engine->BeginDoc();
    engine->PlayMetafile(0, 0, mf);
    engine->EndDoc();
  } catch (...) {
    // Nothing half-written stays behind: the engine's own files, and the output itself when
    // this run made it.
    engine->DiscardOutput();
    std::error_code ec;
    if (!existed) fs::remove(o.output, ec);
    throw;
  }
  for (const std::string& f : engine->CreatedFiles()) out << "wrote " << f << "\n";
}

}  // namespace

std::string UsageText() {
  return "usage: vistrane-convert [options] INPUT OUTPUT\n"
         "\n"
         "Converts INPUT (an EMF or WMF metafile, one page sized from its frame) into\n"
         "OUTPUT, whose format is taken from its extension unless --format is given.\n"
         "\n"
         "options:\n"
         "  --format EXT     output format: " +
         OutputFormatList() +
         "\n"
         "  --pages RANGE    pages to write, e.g. \"1,3,5-12\", \"-2\", \"4-\" (default: all)\n"
         "  --codepage N     the system code page for text (default 1252)\n"
         "  --open           open the result with the desktop's default application\n"
         "  --user-password-file FILE   PDF: encrypt; the password that opens the file is the\n"
         "                   first line of FILE (- for standard input; default empty)\n"
         "  --owner-password-file FILE  PDF: the password that lifts the restrictions (default:\n"
         "                   the user password, which then also lifts them)\n"
         "  --permissions LIST  PDF: what the user password allows: all, none, or a comma list\n"
         "                   of print, modify, copy, annotate, fill-forms, accessibility,\n"
         "                   assemble, print-high (default all)\n"
         "  --encryption 40|128  PDF: RC4 key length (default 128)\n"
         "  --help           show this text\n"
         "\n"
         "Exit status: 0 on success; 1 when the conversion failed (one line on standard\n"
         "error names the file and the problem, and no output is left behind); 2 for\n"
         "wrong arguments.\n";
}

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
  try {
    convert(o, out);
    return kExitOk;
  } catch (const Failure& f) {
    err << "vistrane-convert: " << f.file << ": " << f.problem << "\n";
  } catch (const EFileCreateError& e) {
    err << "vistrane-convert: " << (e.FileName().empty() ? o.output : e.FileName())
        << ": cannot be created" << (e.Reason().empty() ? "" : " (" + e.Reason() + ")") << "\n";
  } catch (const std::exception& e) {
    std::string msg = e.what();
    for (char& c : msg)
      if (c == '\r' || c == '\n') c = ' ';
    err << "vistrane-convert: " << o.output << ": " << msg << "\n";
  }
  return kExitFailed;
}

}  // namespace quill::cli
