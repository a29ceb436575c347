// vistrane-server as clients and operators meet it: the built binary on 127.0.0.1, real
// requests, and what its log, its metrics, its children and its exit status show.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

#include "tests/server/ServerProcess.h"
#include "tests/support/Readers.h"
#include "tests/support/Shell.h"
#include "tests/support/TempPaths.h"

namespace {

using namespace servertest;

const std::string kServer = std::string(VISTRANE_BINARY_DIR) + "/vistrane-server";
const std::string kConverter = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";

// What a PDF may change between two runs: its dates and its ID.
std::string withoutDateAndId(std::string pdf) {
  static const std::regex moving(R"((/CreationDate|/ModDate) ?(\([^)]*\)|<[0-9A-Fa-f]*>)|/ID ?\[[^\]]*\])");
  return std::regex_replace(pdf, moving, "$1");
}

// An RTF file without the minute it was made at (two conversions may fall either side of one).
std::string withoutCreationTime(std::string rtf) {
  static const std::regex moving(R"(\{\\creatim[^}]*\})");
  return std::regex_replace(rtf, moving, "{\\creatim}");
}

// The converter's output for input as format (the first file it wrote, by the name it
// gave it), and its one-line message when it fails.
struct Converted {
  int Status;
  std::string Bytes, Name, Message;
};

Converted convertLocally(const fs::path& input, const std::string& format, const fs::path& dir) {
  // Run beside the input, so that the message names the file as the server's client knows it.
  const std::string out = (dir / (input.stem().string() + "." + format)).string();
  const testsupport::ShellRun run =
      testsupport::Shell("cd '" + input.parent_path().string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + kConverter +
                         "' '" + input.filename().string() + "' '" + out + "'");
  Converted c{run.status, "", "", run.out};
  if (c.Message.rfind("vistrane-convert: ", 0) == 0) c.Message.erase(0, 18);
  while (!c.Message.empty() && c.Message.back() == '\n') c.Message.pop_back();
  std::smatch wrote;
  if (std::regex_search(run.out, wrote, std::regex("wrote ([^\n]+)"))) {
    c.Name = fs::path(wrote[1].str()).filename().string();
    c.Bytes = ReadFile(wrote[1].str());
  }
  return c;
}

// A PNG whose header claims width x height pixels over a few bytes of picture data.
std::string pngClaiming(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return be32(uint32_t(data.size())) + typed + be32(uint32_t(crc));
  };
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string raw(1000, '\0'), packed(compressBound(uLong(raw.size())), '\0');
  uLongf packedSize = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  packed.resize(packedSize);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// A text document long enough that converting it to PNG takes seconds.
std::string longText() {
  std::string line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor\n";
  std::string text;
  for (int i = 0; i < 40000; ++i) text += line;
  return text;
}

void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class Server : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kServer)) GTEST_SKIP() << "vistrane-server is not built at " << kServer;
    dir = testsupport::TempPath("server");
    fs::remove_all(dir);
    fs::create_directories(dir / "uploads");
  }
  // Starts the server with flags; its requests' folders go under dir/uploads.
  std::unique_ptr<ServerProcess> start(std::vector<std::string> flags) {
    flags.insert(flags.end(), {"--temp-dir", (dir / "uploads").string()});
    auto s = std::make_unique<ServerProcess>(kServer, flags, dir);
    EXPECT_GT(s->Port(), 0) << "the server did not start: " << ReadFile(dir / "server.err");
    return s;
  }
  fs::path dir;
};

TEST_F(Server, ConcurrentConversionsOfMixedKindsEqualTheConvertersOutput) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"invoice.ace", "pdf"}, {"letter.rtf", "pdf"},  {"notes.txt", "txt"}, {"invoice.emf", "png"},
      {"sales.qrp", "pdf"},   {"page.html", "pdf"},   {"sales.raf", "txt"}, {"statement.frp", "pdf"},
      {"sales.ndr", "rtf"},   {"invoice.ace", "xls"},
  };
  std::vector<Converted> expected;
  fs::create_directories(dir / "local");
  for (const auto& [input, format] : cases) {
    expected.push_back(convertLocally(kSamples / input, format, dir / "local"));
    ASSERT_EQ(expected.back().Status, 0) << input << " -> " << format << ": " << expected.back().Message;
  }
  auto server = start({"--workers", "2", "--queue", "20", "--time-limit", "280"});
  constexpr int kRequests = 20;
  std::vector<Reply> replies(kRequests);
  std::vector<std::thread> clients;
  for (int i = 0; i < kRequests; ++i)
    clients.emplace_back([&, i] {
      const auto& [input, format] = cases[size_t(i) % cases.size()];
      replies[size_t(i)] = Convert(server->Port(), Request({kSamples / input}, format));
    });
  for (std::thread& t : clients) t.join();
  for (int i = 0; i < kRequests; ++i) {
    const auto& [input, format] = cases[size_t(i) % cases.size()];
    SCOPED_TRACE(input + " -> " + format);
    const Reply& r = replies[size_t(i)];
    ASSERT_EQ(r.Status, 200) << r.Body;
    const Converted& local = expected[size_t(i) % cases.size()];
    EXPECT_EQ(r.Headers.at("content-disposition"), "attachment; filename=\"" + local.Name + "\"");
    const std::string& want = local.Bytes;
    if (format == "pdf") {
      EXPECT_EQ(r.Headers.at("content-type"), "application/pdf");
      EXPECT_TRUE(withoutDateAndId(r.Body) == withoutDateAndId(want));
    } else if (format == "rtf") {
      EXPECT_TRUE(withoutCreationTime(r.Body) == withoutCreationTime(want))
          << r.Body.size() << " bytes against the converter's " << want.size();
    } else {
      EXPECT_TRUE(r.Body == want) << r.Body.size() << " bytes against the converter's " << want.size();
    }
  }
  const std::string metrics = Get(server->Port(), "/metrics").Body;
  long counted = 0;
  const std::regex okLine(R"(vistrane_conversions_total\{[^}]*outcome="ok"\} ([0-9]+))");
  for (std::sregex_iterator it(metrics.begin(), metrics.end(), okLine), end; it != end; ++it)
    counted += std::stol((*it)[1]);
  EXPECT_EQ(counted, kRequests) << metrics;
  EXPECT_NE(metrics.find("vistrane_conversions_total{kind=\"ace\",format=\"pdf\",outcome=\"ok\"} 2"),
            std::string::npos);
  EXPECT_NE(metrics.find("vistrane_conversion_duration_seconds_count 20"), std::string::npos);
  EXPECT_EQ(server->Terminate(), 0);
  // Every request's private folder is gone with its answer.
  EXPECT_TRUE(fs::is_empty(dir / "uploads"));
}

// Each refusal has its status and a JSON message; none of them costs the server anything.
TEST_F(Server, BadRequestsGetTheirStatusAndTheServerKeepsServing) {
  const std::string emf = ReadFile(kSamples / "invoice.emf");
  writeFile(dir / "damaged.emf", emf.substr(0, 300));
  writeFile(dir / "huge.png", pngClaiming(100000, 100000));
  writeFile(dir / "deep.rtf", "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "}");
  writeFile(dir / "notes.xyz", "not a kind we read");
  fs::create_directories(dir / "local");
  const Converted damaged = convertLocally(dir / "damaged.emf", "pdf", dir / "local");
  ASSERT_EQ(damaged.Status, 1);

  auto server = start({"--workers", "2"});
  const long residentBefore = server->ResidentKb();
  struct Case {
    const char* What;
    std::vector<Part> Parts;
    int Status;
    std::string Message;  // a part of the error's text
  };
  const fs::path ace = kSamples / "invoice.ace";
  const std::vector<Case> cases = {
      {"damaged metafile", Request({dir / "damaged.emf"}, "pdf"), 422, damaged.Message},
      {"picture claiming 100000 x 100000 pixels", Request({dir / "huge.png"}, "pdf"), 422, "huge.png"},
      {"unknown input kind", Request({dir / "notes.xyz"}, "pdf"), 415, "notes.xyz: not a kind of file"},
      {"unknown format", Request({ace}, "docx"), 400, "unsupported output format 'docx'"},
      {"bad page range", Request({ace}, "pdf", {{"pages", "", "1,,x"}}), 400, "bad page range"},
      {"unknown setting", Request({ace}, "pdf", {{"set", "", "NoSuchSetting=1"}}), 400, "NoSuchSetting"},
      {"password for a picture", Request({ace}, "png", {{"user_password", "", "pw"}}), 400, "PDF output only"},
      {"no files", {{"format", "", "pdf"}}, 400, "no files"},
      {"unknown field", Request({ace}, "pdf", {{"colour", "", "red"}}), 400, "unknown form field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Reply r = Convert(server->Port(), c.Parts);
    EXPECT_EQ(r.Status, c.Status) << r.Body;
    EXPECT_EQ(r.Headers.count("content-type") ? r.Headers.at("content-type") : "", "application/json");
    EXPECT_NE(r.Body.find(c.Message), std::string::npos) << r.Body;
    EXPECT_EQ(r.Body.find(dir.string()), std::string::npos) << "the private folder shows: " << r.Body;
  }
  // The damaged file's answer is the converter's own message.
  EXPECT_NE(Convert(server->Port(), cases[0].Parts).Body.find("\"" + damaged.Message + "\""), std::string::npos);
  // A document nested 100,000 groups deep either converts or fails in its worker alone.
  const Reply deep = Convert(server->Port(), Request({dir / "deep.rtf"}, "pdf"));
  EXPECT_TRUE(deep.Status == 200 || deep.Status == 422) << deep.Status << " " << deep.Body;

  EXPECT_EQ(Get(server->Port(), "/health").Status, 200);
  EXPECT_EQ(Convert(server->Port(), Request({ace}, "pdf")).Status, 200);
  // The server itself read none of these files: its memory stays where it was.
  EXPECT_LT(server->ResidentKb() - residentBefore, 50 * 1024);
  EXPECT_TRUE(server->Children().empty());
  EXPECT_EQ(server->Terminate(), 0);
}

TEST_F(Server, UploadOverTheLimitGets413BeforeItsBodyIsRead) {
  auto server = start({"--max-upload", "1M"});
  // Declares 10 GB and sends none of it: an answer can only come without reading the body.
  const int fd = Connect(server->Port());
  ASSERT_GE(fd, 0);
  SendAll(fd,
          "POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
          "Content-Length: 10737418240\r\n\r\n");
  const Reply r = ReadReply(fd);
  close(fd);
  EXPECT_EQ(r.Status, 413);
  EXPECT_NE(r.Body.find("larger than 1048576 bytes"), std::string::npos) << r.Body;
  // A body that is over the limit without saying so in advance is cut off where it passes it.
  const Reply chunky =
      Convert(server->Port(), {{"files", "big.txt", std::string(2 << 20, 'x')}, {"format", "", "pdf"}});
  EXPECT_EQ(chunky.Status, 413) << chunky.Body;
  EXPECT_EQ(Get(server->Port(), "/health").Status, 200);
  EXPECT_LT(server->ResidentKb(), 400 * 1024);
  EXPECT_EQ(server->Terminate(), 0);
  EXPECT_TRUE(fs::is_empty(dir / "uploads"));
}

TEST_F(Server, ConversionPastTheTimeLimitGets504AndItsWorkerIsGone) {
  writeFile(dir / "long.txt", longText());
  auto server = start({"--workers", "1", "--queue", "0", "--time-limit", "2"});
  std::atomic<bool> done{false};
  Reply slow;
  std::thread client([&] {
    slow = Convert(server->Port(), Request({dir / "long.txt"}, "png"));
    done = true;
  });
  // While the one worker is taken and there is no queue, the next request is turned away.
  Reply busy;
  for (int i = 0; i < 50 && !done && server->Children().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!done) busy = Convert(server->Port(), Request({kSamples / "notes.txt"}, "txt"));
  client.join();
  EXPECT_EQ(slow.Status, 504) << slow.Body;
  if (busy.Status) {
    EXPECT_EQ(busy.Status, 503) << busy.Body;
  }
  EXPECT_TRUE(server->Children().empty());
  EXPECT_TRUE(fs::is_empty(dir / "uploads"));
  EXPECT_EQ(Convert(server->Port(), Request({kSamples / "notes.txt"}, "txt")).Status, 200);
  EXPECT_NE(Get(server->Port(), "/metrics").Body.find("outcome=\"timeout\"} 1"), std::string::npos);
  EXPECT_EQ(server->Terminate(), 0);
}

TEST_F(Server, SigtermFinishesTheConversionsInFlightThenExitsZero) {
  auto server = start({"--workers", "2"});
  constexpr int kInFlight = 3;
  std::vector<Reply> replies(kInFlight);
  std::vector<std::thread> clients;
  for (int i = 0; i < kInFlight; ++i)
    clients.emplace_back(
        [&, i] { replies[size_t(i)] = Convert(server->Port(), Request({kSamples / "sales.raf"}, "pdf")); });
  // SIGTERM once the workers run.
  for (int i = 0; i < 200 && server->Children().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server->Terminate(), 0);
  for (std::thread& t : clients) t.join();
  for (const Reply& r : replies) {
    EXPECT_EQ(r.Status, 200) << r.Body;
    EXPECT_EQ(r.Body.rfind("%PDF-", 0), 0u);
  }
  EXPECT_NE(server->Log().find("\"event\":\"stopped\""), std::string::npos);
  // Once stopped, nothing listens.
  EXPECT_EQ(Connect(server->Port()), -1);
}

TEST_F(Server, LogIsOneJsonLineARequestWithoutContentOrPasswords) {
  const std::string password = "Correct-Horse-7731";
  auto server = start({});
  EXPECT_EQ(Get(server->Port(), "/ready").Status, 200);
  const Reply r = Convert(server->Port(), Request({kSamples / "notes.txt"}, "pdf",
                                                  {{"user_password", "", password},
                                                   {"owner_password", "", password + "-owner"},
                                                   {"permissions", "", "print"},
                                                   {"pages", "", "1"}}));
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_NE(r.Body.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(server->Terminate(), 0);
  const std::string log = server->Log();
  EXPECT_EQ(log.find(password), std::string::npos);
  const std::string notes = ReadFile(kSamples / "notes.txt");
  EXPECT_EQ(log.find(notes.substr(0, std::min<size_t>(notes.size(), 20))), std::string::npos);
  // Every line is one JSON object; the conversion's line says what was converted, not how.
  std::istringstream lines(log);
  std::string line, convertLine;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    if (line.find("\"path\":\"/convert\"") != std::string::npos) convertLine = line;
  }
  EXPECT_TRUE(
      std::regex_search(convertLine, std::regex(R"("id":"[0-9a-f]{16}".*"status":200,"kind":"txt",)"
                                                R"("format":"pdf","pages":"1","files":1,"bytes_in":[1-9][0-9]*,)"
                                                R"("bytes_out":[1-9][0-9]*,"outcome":"ok","duration_ms":)")))
      << convertLine;
  // qpdf opens the file with the password only.
  REQUIRE_READER("qpdf");
  writeFile(dir / "protected.pdf", r.Body);
  const auto check =
      testsupport::Shell("qpdf --password='" + password + "' --check '" + (dir / "protected.pdf").string() + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(testsupport::Shell("qpdf --check '" + (dir / "protected.pdf").string() + "'").status, 0);
}

// A document's references reach the files uploaded with it, and nothing outside its upload
// (another request's files, the server's own): the same page the converter draws with the
// outside picture comes back from the server without it.
TEST_F(Server, DocumentReferencesStayInsideTheirOwnUpload) {
  REQUIRE_READER("convert");
  ASSERT_EQ(testsupport::Shell("convert -size 40x30 xc:red '" + (dir / "pic.png").string() + "'").status, 0);
  writeFile(dir / "beside.html",
            "<html><body><p>Hello</p><img src=\"pic.png\" width=\"40\" height=\"30\"></body></html>");
  writeFile(dir / "outside.html", "<html><body><p>Hello</p><img src=\"" + (dir / "pic.png").string() +
                                      "\" width=\"40\" height=\"30\"></body></html>");
  auto hasImage = [](const std::string& pdf) { return std::regex_search(pdf, std::regex("/Subtype ?/Image")); };
  fs::create_directories(dir / "local");
  ASSERT_TRUE(hasImage(convertLocally(dir / "outside.html", "pdf", dir / "local").Bytes));

  auto server = start({});
  const Reply beside = Convert(server->Port(), Request({dir / "beside.html", dir / "pic.png"}, "pdf"));
  ASSERT_EQ(beside.Status, 200) << beside.Body;
  EXPECT_TRUE(hasImage(beside.Body));
  // A result of several files (the page and its picture) comes as one ZIP archive.
  const Reply zipped = Convert(server->Port(), Request({dir / "beside.html", dir / "pic.png"}, "html"));
  ASSERT_EQ(zipped.Status, 200) << zipped.Body;
  EXPECT_EQ(zipped.Headers.at("content-type"), "application/zip");
  EXPECT_EQ(zipped.Headers.at("content-disposition"), "attachment; filename=\"beside.zip\"");
  writeFile(dir / "beside.zip", zipped.Body);
  if (testsupport::HaveTool("unzip")) {
    const auto listing = testsupport::Shell("unzip -l '" + (dir / "beside.zip").string() + "'");
    EXPECT_EQ(listing.status, 0) << listing.out;
    EXPECT_NE(listing.out.find("beside.html"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("beside_1_"), std::string::npos) << listing.out;  // the page's picture
  }
  if (server->Log().find("\"confined\":true") == std::string::npos)
    GTEST_SKIP() << "no Landlock on this kernel: workers are not confined to their upload";
  const Reply outside = Convert(server->Port(), Request({dir / "outside.html"}, "pdf"));
  ASSERT_EQ(outside.Status, 200) << outside.Body;
  EXPECT_FALSE(hasImage(outside.Body));
  EXPECT_EQ(server->Terminate(), 0);
}

// Only where the worker's address-space limit is in force (not under AddressSanitizer): a
// picture that decodes into more memory than a worker may have ends that worker alone.
TEST_F(Server, PictureLargerThanTheWorkersMemoryEndsOnlyItsWorker) {
  auto server = start({"--memory-limit", "64M"});
  if (!server->MemoryLimit()) GTEST_SKIP() << "no address-space limit in this build (AddressSanitizer)";
  REQUIRE_READER("convert");
  // 140 kB of JPEG that decodes into 144 MB of pixels.
  const fs::path big = dir / "big.jpg";
  ASSERT_EQ(testsupport::Shell("convert -size 6000x6000 xc:white -quality 50 '" + big.string() + "'").status, 0);
  const long residentBefore = server->ResidentKb();
  const Reply r = Convert(server->Port(), Request({big}, "pdf"));
  EXPECT_EQ(r.Status, 422) << r.Body;
  EXPECT_NE(r.Body.find("more memory than it may have"), std::string::npos) << r.Body;
  EXPECT_LT(server->ResidentKb() - residentBefore, 10 * 1024);
  EXPECT_EQ(Convert(server->Port(), Request({kSamples / "notes.txt"}, "txt")).Status, 200);
  EXPECT_EQ(server->Terminate(), 0);
}

TEST_F(Server, FlagsAndEnvironmentVariablesAreChecked) {
  const auto bad = testsupport::Shell("'" + kServer + "' --workers none");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("--workers: bad value 'none'"), std::string::npos) << bad.out;
  const auto badEnv = testsupport::Shell("VISTRANE_TIME_LIMIT=-3 '" + kServer + "'");
  EXPECT_EQ(badEnv.status, 2);
  EXPECT_NE(badEnv.out.find("VISTRANE_TIME_LIMIT"), std::string::npos) << badEnv.out;
  const auto help = testsupport::Shell("'" + kServer + "' --help");
  for (const char* name : {"VISTRANE_LISTEN", "VISTRANE_WORKERS", "VISTRANE_QUEUE", "VISTRANE_MAX_UPLOAD",
                           "VISTRANE_MEMORY_LIMIT", "VISTRANE_TIME_LIMIT", "VISTRANE_GRACE_PERIOD"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
}

}  // namespace
