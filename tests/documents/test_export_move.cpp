// The move of a finished export into place: a result of several files appears whole or not
// at all, whether the move fails half way or the process is being stopped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "documents/pqDocument.h"
#include "documents/pqExport.h"
#include "support/RecordingEngine.h"
#include "support/Shell.h"
#include "support/TempPaths.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

// A document whose export writes the given files (relative to the output's folder; the
// output file itself last) each holding `text`, the way an engine that writes a file per
// page and pictures beside it does.
class TFilesDocument : public TpqDocument {
public:
  TFilesDocument(std::vector<std::string> names, std::string text)
      : TpqDocument("files"), fNames(std::move(names)), fText(std::move(text)) {}
  int PageCount() const override { return 1; }
  TpqDocPageSize PageSize(int) const override { return {}; }
  void DrawPage(int, TCanvas&, const TRect&) override {}
  void ExportTo(const std::string&, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override {
    const fs::path dir = fs::path(OutputFile).parent_path();
    for (const std::string& n : fNames) {
      fs::create_directories((dir / n).parent_path());
      Engine.CreateOutputFile((dir / n).string())->WriteBuffer(fText.data(), static_cast<int64_t>(fText.size()));
    }
    Engine.CreateOutputFile(OutputFile)->WriteBuffer(fText.data(), static_cast<int64_t>(fText.size()));
  }

private:
  std::vector<std::string> fNames;
  std::string fText;
};

std::vector<std::string> pageNames(int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back("p" + std::to_string(i) + ".svg");
  return names;
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Every regular file under dir with its contents, by relative name.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = testsupport::ReadAll(e.path().string());
  return files;
}

class ExportMove : public ::testing::Test {
protected:
  void SetUp() override {
    dir = testsupport::TempPath("out");
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

}  // namespace

TEST_F(ExportMove, ANewFolderOfTheResultGoesInWholeAndTheOutputFileLast) {
  put(dir / "out.htm", "old");
  put(dir / "p1.svg", "old");
  TFilesDocument doc({"p1.svg", "pics/a.png", "pics/deep/b.png"}, "new");
  testsupport::RecordingEngine engine;
  TpqExportResult r = ExportDocument(doc, "in", (dir / "out.htm").string(), engine);
  EXPECT_EQ(r.Files, (std::vector<std::string>{(dir / "p1.svg").string(), (dir / "pics/a.png").string(),
                                               (dir / "pics/deep/b.png").string(), (dir / "out.htm").string()}));
  EXPECT_EQ(snapshot(dir),
            (std::map<std::string, std::string>{
                {"out.htm", "new"}, {"p1.svg", "new"}, {"pics/a.png", "new"}, {"pics/deep/b.png", "new"}}));
}

// A target name that cannot take its file fails the export and leaves the folder as it was:
// a folder where a page goes is seen before anything moves; a file where a folder of the
// result goes fails half way, and the pages already moved are taken back.
TEST_F(ExportMove, AFailedMoveLeavesTheOlderResultWhole) {
  struct Case {
    const char* name;
    const char* inTheWay;  // a folder (trailing slash) or a file at this name
    const char* message;
  };
  for (const Case& c : {Case{"folder", "p3.svg/", "p3.svg: is a folder"},
                        Case{"file", "pics", "pics/a.png: cannot be moved into place"}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> names = pageNames(5);
    names.push_back("pics/a.png");
    for (const std::string& n : pageNames(5))
      if (n + "/" != c.inTheWay) put(dir / n, "old " + n);
    const std::string way = c.inTheWay;
    if (way.back() == '/')
      fs::create_directories(dir / way);
    else
      put(dir / way, "in the way");
    put(dir / "out.svg", "old out");
    const auto before = snapshot(dir);
    TFilesDocument doc(names, "new");
    testsupport::RecordingEngine engine;
    try {
      ExportDocument(doc, "in", (dir / "out.svg").string(), engine);
      ADD_FAILURE() << "the export succeeded";
    } catch (const vcl::Exception& e) {
      EXPECT_NE(e.Message().find((dir / c.message).string()), std::string::npos) << e.Message();
    }
    EXPECT_EQ(snapshot(dir), before);
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().rfind(".vistrane-export-", 0), std::string::npos) << e.path();
  }
}

// A file the engine cannot write (a full disk) is named where the user would find it, at
// the target, never in the private folder.
TEST_F(ExportMove, AWriteErrorNamesTheFileAtTheTarget) {
  class TFullDisk : public TpqDocument {
  public:
    TFullDisk() : TpqDocument("in") {}
    int PageCount() const override { return 1; }
    TpqDocPageSize PageSize(int) const override { return {}; }
    void DrawPage(int, TCanvas&, const TRect&) override {}
    void ExportTo(const std::string&, const std::string& OutputFile, TpqCustomDocumentEngine&) override {
      throw EFileCreateError((fs::path(OutputFile).parent_path() / "out_2.bmp").string(), "No space left on device");
    }
  } doc;
  testsupport::RecordingEngine engine;
  try {
    ExportDocument(doc, "in", (dir / "out.bmp").string(), engine);
    ADD_FAILURE() << "the export succeeded";
  } catch (const EFileCreateError& e) {
    EXPECT_EQ(e.FileName(), (dir / "out_2.bmp").string());
    EXPECT_EQ(e.Reason(), "No space left on device");
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

// AbandonExports while thousands of pages are being moved: the move is undone, the older
// pages are all back and the private folder is gone. Run in a child process, since no export
// of that process moves anything afterwards.
TEST_F(ExportMove, AMoveStoppedHalfWayIsUndone) {
  const int kPages = 5000;
  for (const std::string& n : pageNames(kPages)) put(dir / n, "old");
  put(dir / "out.svg", "old");
  const auto before = snapshot(dir);
  EXPECT_EXIT(
      {
        TFilesDocument doc(pageNames(kPages), "new");
        testsupport::RecordingEngine engine;
        // Stops the export as soon as the first new page is in place.
        std::thread stopper([&] {
          while (testsupport::ReadAll((dir / "p1.svg").string()) != "new") std::this_thread::yield();
          AbandonExports();
        });
        bool abandoned = false;
        try {
          ExportDocument(doc, "in", (dir / "out.svg").string(), engine);
        } catch (const EExportAbandoned&) {
          abandoned = true;
        }
        stopper.join();
        _exit(abandoned && snapshot(dir) == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(snapshot(dir), before);
}
