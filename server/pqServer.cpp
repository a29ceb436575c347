#include "server/pqServer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "documents/pqConversion.h"
#include "documents/pqDocument.h"
#include "documents/pqOutputFormats.h"
#include "pdf/pqPDFCrypt.h"
#include "pdf/pqPDFEng.h"
#include "server/pqResultZip.h"

namespace quill::server {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- The status table ------------------------------------------------------------------------

TpqStatus StatusOf(const std::string& key) {
  struct Row {
    const char* Key;
    TpqStatus Status;
  };
  static const Row table[] = {
      {"ok", {200, "ok"}},
      {"EConversionArgument", {400, "bad_request"}},  // format, setting, pages, permissions
      {"ESettingError", {400, "bad_request"}},
      {"EOutputIsInput", {400, "bad_request"}},
      {"bad-form", {400, "bad_request"}},  // the multipart form itself
      {"too-large", {413, "too_large"}},   // body over --max-upload
      {"EUnknownInputKind", {415, "unsupported_kind"}},
      {"ENothingToWrite", {422, "nothing_to_write"}},  // the pages asked for, or the document, hold no page
      {"crashed", {422, "worker_killed"}},             // the worker died: memory, stack, a signal
      {"std::bad_alloc", {422, "worker_killed"}},      // the worker's memory limit
      {"EFileCreateError", {500, "error"}},            // our side could not write the result
      {"internal", {500, "error"}},
      {"busy", {503, "busy"}},          // every worker and queue place taken
      {"draining", {503, "draining"}},  // SIGTERM: no new conversions
      {"timeout", {504, "timeout"}},    // past --time-limit; the worker is killed
  };
  for (const Row& row : table)
    if (key == row.Key) return row.Status;
  return {422, "damaged"};
}

// ---- Admission -----------------------------------------------------------------------------

// A request holds a place from before its body is read until it is answered; at most
// Workers of the holders run a worker at once, the others wait in line.
class TpqServer::Admission {
public:
  Admission(int workers, int queue) : fWorkers(workers), fPlaces(workers + queue) {}

  bool Enter() {
    std::lock_guard<std::mutex> lock(fLock);
    if (fHeld >= fPlaces) return false;
    ++fHeld;
    return true;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(fLock);
    fCv.wait(lock, [&] { return fRunning < fWorkers; });
    ++fRunning;
  }
  void Leave(bool ran) {
    {
      std::lock_guard<std::mutex> lock(fLock);
      --fHeld;
      if (ran) --fRunning;
    }
    fCv.notify_one();
  }
  int Running() {
    std::lock_guard<std::mutex> lock(fLock);
    return fRunning;
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(fLock);
    return fHeld - fRunning;
  }

private:
  std::mutex fLock;
  std::condition_variable fCv;
  const int fWorkers, fPlaces;
  int fHeld = 0, fRunning = 0;
};

namespace {

// ---- Small helpers -----------------------------------------------------------------------------

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

void answerError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\": " + jsonString(message) + "}\n", "application/json");
}

// A file name a client sent, reduced to a plain name in the request's folder: the last path
// element, with only letters, digits, '.', '-' and '_' kept.
std::string safeName(const std::string& name) {
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  for (char& c : base)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  if (base.empty() || base.find_first_not_of('.') == std::string::npos) base = "upload" + base;
  if (base.front() == '.') base = "upload" + base;
  return base.substr(0, 200);
}

std::string requestId(const httplib::Request& req) {
  std::string given = req.get_header_value("X-Request-Id");
  bool ok = !given.empty() && given.size() <= 64;
  for (char c : given) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.');
  if (ok) return given;
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
  return buf;
}

const char* contentTypeOf(const std::string& extension) {
  static const std::pair<const char*, const char*> types[] = {
      {"pdf", "application/pdf"},
      {"rtf", "application/rtf"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"xhtml", "application/xhtml+xml"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"xls", "application/vnd.ms-excel"},
      {"png", "image/png"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"emf", "image/emf"},
      {"wmf", "image/wmf"},
  };
  for (const auto& [ext, type] : types)
    if (extension == ext) return type;
  return "application/octet-stream";
}

// What one /convert request leaves for the log line (filled by the handler, written by the
// logger on the same thread).
struct RequestNote {
  std::string Id, Kind, Format, Pages, Outcome;
  size_t Files = 0;
  uint64_t BytesIn = 0, BytesOut = 0;
  Clock::time_point Start;
};
thread_local RequestNote tNote;

// The request's private folder, removed with everything in it when the request is answered.
class PrivateFolder {
public:
  explicit PrivateFolder(const std::string& root) {
    std::string templ = (fs::path(root) / "vistrane-req-XXXXXX").string();
    if (!mkdtemp(templ.data())) return;  // mkdtemp makes it 0700: no other user reads uploads
    fPath = templ;
    fs::create_directory(fs::path(fPath) / "in");
    fs::create_directory(fs::path(fPath) / "out");
  }
  ~PrivateFolder() {
    if (fPath.empty()) return;
    std::error_code ec;
    fs::remove_all(fPath, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
};

// The fields of the form, as uploaded.
struct Form {
  std::vector<std::string> Files;  // paths in the private folder
  std::vector<std::string> Names;  // as the client named them (made safe)
  std::string Format, Pages, CodePage, UserPassword, OwnerPassword, Permissions, Encryption;
  bool HasPassword = false;
  std::vector<std::string> Settings;
};

// Every form field but files; values are small (a setting, a password), files are streamed.
constexpr size_t kFieldLimit = 64 * 1024;

std::string* fieldOf(Form& form, const std::string& name) {
  if (name == "format") return &form.Format;
  if (name == "pages") return &form.Pages;
  if (name == "codepage") return &form.CodePage;
  if (name == "user_password") return &form.UserPassword;
  if (name == "owner_password") return &form.OwnerPassword;
  if (name == "permissions") return &form.Permissions;
  if (name == "encryption") return &form.Encryption;
  if (name == "set") {
    form.Settings.emplace_back();
    return &form.Settings.back();
  }
  return nullptr;
}

// The message of a failure in the client's terms: the private folder's path never shows.
std::string clientMessage(std::string message, const std::string& folder) {
  for (const std::string& prefix : {folder + "/in/", folder + "/out/", folder + "/"}) {
    for (size_t at; (at = message.find(prefix)) != std::string::npos;) message.erase(at, prefix.size());
  }
  return message;
}

std::string labelOfKind(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  const TpqInputKind* kind = FindInputKind(names.front());
  return kind ? kind->Extension : "unknown";
}

std::string labelOfFormat(const std::string& format) {
  const TpqOutputFormat* f = FindOutputFormat(format);
  return f ? f->Names.front() : "unknown";
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// ---- The server ----------------------------------------------------------------------------

TpqServer::TpqServer(TpqServerConfig config)
    : fConfig(std::move(config)),
      fHttp(std::make_unique<httplib::Server>()),
      fAdmission(std::make_unique<Admission>(fConfig.Workers, fConfig.Queue)) {
  // Every admitted request keeps a thread while it uploads, waits or converts; a few more
  // answer the probes and the metrics while all of those are busy.
  const size_t threads = size_t(fConfig.Workers + fConfig.Queue + 4);
  fHttp->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // A backstop: the handler refuses a declared length itself, before reading anything.
  fHttp->set_payload_max_length(size_t(fConfig.MaxUpload));
  routes();
}

TpqServer::~TpqServer() = default;

int TpqServer::Bind() {
  if (fConfig.Port == 0) return fHttp->bind_to_any_port(fConfig.Host);
  return fHttp->bind_to_port(fConfig.Host, fConfig.Port) ? fConfig.Port : -1;
}

bool TpqServer::Serve() {
  const bool ok = fHttp->listen_after_bind();
  {
    std::lock_guard<std::mutex> lock(fServedLock);
    fServed = true;
  }
  fServedCv.notify_all();
  return ok;
}

void TpqServer::Drain() {
  fDraining = true;
  // stop() closes the listening socket; the server's threads finish the requests they hold
  // before Serve returns.
  fHttp->stop();
  std::unique_lock<std::mutex> lock(fServedLock);
  const auto grace = std::chrono::microseconds(int64_t(fConfig.GracePeriod * 1e6));
  if (!fServedCv.wait_for(lock, grace, [&] { return fServed; })) {
    std::fprintf(stdout, "{\"event\":\"grace-period-over\",\"killed\":%d}\n", fAdmission->Running());
    std::fflush(stdout);
    fWorkers.KillAll();
  }
}

void TpqServer::routes() {
  using namespace httplib;
  fHttp->set_pre_routing_handler([](const Request& req, Response& res) {
    tNote = RequestNote{};
    tNote.Start = Clock::now();
    tNote.Id = requestId(req);
    res.set_header("X-Request-Id", tNote.Id);
    return Server::HandlerResponse::Unhandled;
  });
  fHttp->set_expect_100_continue_handler([this](const Request& req, Response& res) {
    const std::string length = req.get_header_value("Content-Length");
    uint64_t n = 0;
    std::from_chars(length.data(), length.data() + length.size(), n);
    if (n > fConfig.MaxUpload) {
      answerError(res, 413, "the upload is larger than " + std::to_string(fConfig.MaxUpload) + " bytes");
      return 413;
    }
    return 100;
  });
  fHttp->set_error_handler([](const Request&, Response& res) {
    if (res.body.empty())
      answerError(res, res.status, "the request cannot be served (status " + std::to_string(res.status) + ")");
  });
  fHttp->set_logger([](const Request& req, const Response& res) {
    // One line a request. Never the content, never a password or a setting's value: what a
    // request converted shows only as its kind, format, page range and sizes.
    std::string line = "{\"id\":" + jsonString(tNote.Id) + ",\"method\":" + jsonString(req.method) +
                       ",\"path\":" + jsonString(req.path) + ",\"status\":" + std::to_string(res.status);
    if (req.path == "/convert") {
      line += ",\"kind\":" + jsonString(tNote.Kind) + ",\"format\":" + jsonString(tNote.Format) +
              ",\"pages\":" + jsonString(tNote.Pages) + ",\"files\":" + std::to_string(tNote.Files) +
              ",\"bytes_in\":" + std::to_string(tNote.BytesIn) + ",\"bytes_out\":" + std::to_string(tNote.BytesOut) +
              ",\"outcome\":" + jsonString(tNote.Outcome);
    }
    line += ",\"duration_ms\":" + vcl::FormatFixed(secondsSince(tNote.Start) * 1000, 1) + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
  fHttp->Get("/health",
             [](const Request&, Response& res) { res.set_content("{\"status\": \"ok\"}\n", "application/json"); });
  fHttp->Get("/ready", [this](const Request&, Response& res) {
    if (fDraining) {
      res.status = 503;
      res.set_content("{\"ready\": false}\n", "application/json");
    } else {
      res.set_content("{\"ready\": true}\n", "application/json");
    }
  });
  fHttp->Get("/metrics", [this](const Request&, Response& res) {
    fMetrics.SetInFlight(fAdmission->Running());
    fMetrics.SetQueued(fAdmission->Waiting());
    res.set_content(fMetrics.Text(), "text/plain; version=0.0.4");
  });
  fHttp->Post("/convert",
              [this](const Request& req, Response& res, const ContentReader& reader) { convert(req, res, reader); });
}

void TpqServer::convert(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  RequestNote& note = tNote;
  Form form;
  auto finish = [&](const std::string& key, const std::string& message) {
    const TpqStatus s = StatusOf(key);
    note.Outcome = s.Outcome;
    if (s.Status != 200) answerError(res, s.Status, message);
    fMetrics.Count(note.Kind.empty() ? "none" : note.Kind, note.Format.empty() ? "none" : note.Format, s.Outcome,
                   secondsSince(note.Start), note.BytesIn, note.BytesOut);
  };
  // Refusals that come before the body is read close the connection: the body the client is
  // still sending is never read.
  if (fDraining) {
    res.set_header("Connection", "close");
    return finish("draining", "the server is shutting down");
  }
  const std::string length = req.get_header_value("Content-Length");
  uint64_t declared = 0;
  std::from_chars(length.data(), length.data() + length.size(), declared);
  if (declared > fConfig.MaxUpload) {
    res.set_header("Connection", "close");
    return finish("too-large", "the upload is larger than " + std::to_string(fConfig.MaxUpload) + " bytes");
  }
  if (!fAdmission->Enter()) {
    res.set_header("Connection", "close");
    return finish("busy", "every worker is busy and the queue is full; try again later");
  }
  bool ran = false;
  struct Leave {
    Admission& a;
    bool& ran;
    ~Leave() { a.Leave(ran); }
  } leave{*fAdmission, ran};

  if (!req.is_multipart_form_data()) return finish("bad-form", "expected a multipart/form-data body");
  PrivateFolder folder(fConfig.TempDir);
  if (folder.Path().empty()) return finish("internal", "cannot make a private folder for the upload");

  // Stream the form: files go straight to the private folder, other fields into memory.
  std::ofstream file;
  std::string* field = nullptr;
  std::string problem, problemKey = "bad-form";
  const bool read = reader(
      [&](const httplib::MultipartFormData& part) {
        file.close();
        field = nullptr;
        if (part.name == "files") {
          if (form.Files.size() >= size_t(fConfig.MaxFiles)) {
            problem = "more than " + std::to_string(fConfig.MaxFiles) + " files";
            return false;
          }
          std::string name = safeName(part.filename.empty() ? "upload" : part.filename);
          // Two uploads of one name stay two files.
          for (int n = 2; std::find(form.Names.begin(), form.Names.end(), name) != form.Names.end(); ++n)
            name = std::to_string(n) + "-" + safeName(part.filename);
          form.Names.push_back(name);
          form.Files.push_back((fs::path(folder.Path()) / "in" / name).string());
          file.open(form.Files.back(), std::ios::binary);
          return bool(file);
        }
        if (part.name == "user_password" || part.name == "owner_password") form.HasPassword = true;
        field = fieldOf(form, part.name);
        if (!field) {
          problem = "unknown form field '" + safeName(part.name) + "'";
          return false;
        }
        return true;
      },
      [&](const char* data, size_t size) {
        note.BytesIn += size;
        if (note.BytesIn > fConfig.MaxUpload) {
          problem = "the upload is larger than " + std::to_string(fConfig.MaxUpload) + " bytes";
          problemKey = "too-large";
          return false;
        }
        if (field) {
          if (field->size() + size > kFieldLimit) {
            problem = "a form field is longer than " + std::to_string(kFieldLimit) + " bytes";
            return false;
          }
          field->append(data, size);
        } else if (file.is_open()) {
          file.write(data, std::streamsize(size));
        }
        return true;
      });
  file.close();
  note.Files = form.Files.size();
  note.Kind = labelOfKind(form.Names);
  note.Format = labelOfFormat(form.Format);
  note.Pages = form.Pages.substr(0, 64);
  if (!read) return finish(problemKey, problem.empty() ? "the multipart form cannot be read" : problem);
  if (form.Files.empty()) return finish("bad-form", "no files in the form (field 'files')");
  if (form.Format.empty()) return finish("bad-form", "no format in the form (field 'format')");

  TpqConversionRequest request;
  request.Inputs = form.Files;
  // Several pictures make one document; after a document (an HTML page, a report), the other
  // files are what it refers to (its pictures), lying beside it in the upload.
  const TpqInputKind* first = FindInputKind(form.Names.front());
  if (first && first->Viewer != TpqViewerKind::vkGraphic) request.Inputs.resize(1);
  request.Format = form.Format;
  // The result is named after the first input, with the extension the client asked for.
  const TpqOutputFormat* format = FindOutputFormat(form.Format);
  if (!format)
    return finish("EConversionArgument",
                  "unsupported output format '" + form.Format + "' (available: " + OutputFormatList() + ")");
  std::string ext = vcl::LowerCase(form.Format);
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  const std::string stem = fs::path(form.Names.front()).stem().string();
  request.OutputFile = (fs::path(folder.Path()) / "out" / (stem + "." + ext)).string();
  request.Pages = form.Pages;
  request.Settings = form.Settings;
  // A document's pictures and style sheets come from its own upload, never from elsewhere on
  // the server (an HTML page naming /etc/passwd or ../other-upload gets nothing).
  request.Open.ResourceRoot = folder.Path();
  if (!form.CodePage.empty()) {
    int cp = 0;
    auto [end, ec] = std::from_chars(form.CodePage.data(), form.CodePage.data() + form.CodePage.size(), cp);
    if (ec != std::errc() || end != form.CodePage.data() + form.CodePage.size() || cp <= 0)
      return finish("EConversionArgument", "codepage needs a code page number");
    request.CodePage = cp;
  }
  request.Protect = form.HasPassword || !form.Permissions.empty() || !form.Encryption.empty();
  request.UserPassword = std::move(form.UserPassword);
  request.OwnerPassword = std::move(form.OwnerPassword);
  // The passwords' bytes are overwritten when the request is answered, whichever way.
  struct Wipe {
    TpqConversionRequest& r;
    ~Wipe() {
      WipeSecret(r.UserPassword);
      WipeSecret(r.OwnerPassword);
    }
  } wipe{request};
  request.Permissions = form.Permissions;
  request.Encryption = form.Encryption;

  fAdmission->Run();
  ran = true;
  TpqWorkerResult result;
  try {
    result = RunInWorker(request, folder.Path(), {fConfig.MemoryLimit, fConfig.TimeLimit}, fWorkers);
  } catch (const vcl::Exception& e) {
    return finish("internal", e.Message());
  }
  switch (result.Outcome) {
    case TpqWorkerOutcome::woTimedOut: return finish("timeout", result.Message);
    case TpqWorkerOutcome::woCrashed: return finish("crashed", result.Message);
    case TpqWorkerOutcome::woFailed: return finish(result.ErrorClass, clientMessage(result.Message, folder.Path()));
    case TpqWorkerOutcome::woDone: break;
  }
  if (result.Files.empty()) return finish("internal", "the conversion wrote no file");
  // One file goes as itself; several (an HTML page and its pictures, a page a file) as one
  // ZIP archive.
  std::string body, type, name;
  try {
    if (result.Files.size() == 1) {
      std::ifstream in(result.Files.front(), std::ios::binary);
      body.assign(std::istreambuf_iterator<char>(in), {});
      name = fs::path(result.Files.front()).filename().string();
      type = contentTypeOf(ext);
    } else {
      body = ZipFiles((fs::path(folder.Path()) / "out").string(), result.Files);
      name = stem + ".zip";
      type = "application/zip";
    }
  } catch (const vcl::Exception& e) {
    return finish("internal", e.Message());
  }
  note.BytesOut = body.size();
  res.set_header("Content-Disposition", "attachment; filename=\"" + safeName(name) + "\"");
  res.set_content(std::move(body), type.c_str());
  finish("ok", "");
}

// ---- Warm-up -----------------------------------------------------------------------------

void WarmUp(const std::string& tempDir) {
  std::string templ = (fs::path(tempDir) / "vistrane-warmup-XXXXXX").string();
  if (!mkdtemp(templ.data())) return;
  try {
    TpqPDFEngine e;
    e.SetFileName((fs::path(templ) / "warmup").string());
    e.Preferences().SetShowSetupDialog(false);
    e.Preferences().SetOpenAfterCreate(false);
    e.BeginDoc();
    TFont font;
    font.SetName("Arial");
    font.SetSize(10);
    e.SetFont(font);
    e.TextOut(40, 40, "Vistrane");
    e.EndDoc();
  } catch (const std::exception&) {
    // A machine without fonts still serves; its workers start cold.
  }
  std::error_code ec;
  fs::remove_all(templ, ec);
}

}  // namespace quill::server
