// Shared fixtures of the adapter tests: an engine that logs the document calls an adapter
// makes (with the page settings at each page start), a temporary folder, and page-file
// boundaries for the damage tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packs/common/pqPageFile.h"
#include "support/RecordingEngine.h"

namespace adaptertest {

namespace fs = std::filesystem;

inline std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Logs BeginDoc, NewPage (each with the page's size and margins in pixels and orientation),
// PlayMetafile and EndDoc, before doing them. ClassNameOverride makes it look like an
// engine of another class (for the filter-class choices).
class CallLogEngine : public testsupport::RecordingEngine {
public:
  std::vector<std::string> Calls;
  std::string ClassNameOverride;
  // Called at each PlayMetafile with the 1-based count of calls so far (tests throw here).
  std::function<void(int)> OnPlay;
  int Plays = 0;

  CallLogEngine() { SetMeasurementUnit(quill::muInches); }
  std::string ClassName() const override { return ClassNameOverride.empty() ? "CallLogEngine" : ClassNameOverride; }
  std::string pageText() {
    quill::TpqPageSettings& p = Page();
    return num(p.WidthPx()) + "x" + num(p.HeightPx()) + (p.Orientation() == quill::poLandScape ? " land" : "") +
           " m=" + num(p.LeftMarginPx()) + "," + num(p.TopMarginPx()) + "," + num(p.RightMarginPx()) + "," +
           num(p.BottomMarginPx());
  }
  void BeginDoc() override {
    Calls.push_back("BeginDoc " + pageText());
    RecordingEngine::BeginDoc();
  }
  void NewPage() override {
    // The base BeginDoc opens page 1 through NewPage; only the adapter's calls count.
    if (CurrentPage() > 0) Calls.push_back("NewPage " + pageText());
    RecordingEngine::NewPage();
  }
  void EndDoc() override {
    Calls.push_back("EndDoc");
    RecordingEngine::EndDoc();
  }
  void PlayMetafile(double x, double y, const quill::TMetafile& mf) override {
    Calls.push_back("PlayMetafile " + num(x) + "," + num(y));
    if (OnPlay) OnPlay(++Plays);
    RecordingEngine::PlayMetafile(x, y, mf);
  }
  void PlayMetafile(const quill::TMetafile& mf) override {
    Calls.push_back("PlayMetafile");
    if (OnPlay) OnPlay(++Plays);
    RecordingEngine::PlayMetafile(mf);
  }
};

class TempDir {
public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fPath = fs::temp_directory_path() /
            ("qs_adapters_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    fs::remove_all(fPath);
    fs::create_directories(fPath);
  }
  ~TempDir() { fs::remove_all(fPath); }
  std::string operator/(const std::string& name) const { return (fPath / name).string(); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fPath)) names.push_back(e.path().filename().string());
    return names;
  }
  const fs::path& Path() const { return fPath; }

private:
  fs::path fPath;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets of the fields of a page file, walked by its documented layout: every record
// boundary, and where the page count and each page's drawing count are.
struct PageFileLayout {
  std::vector<size_t> Boundaries;
  size_t PageCountAt = 0;
  std::vector<size_t> DrawingCountAt;
  std::vector<size_t> FirstDrawingAt;  // the length field of each page's first drawing
};

inline PageFileLayout WalkPageFile(const std::vector<uint8_t>& b) {
  PageFileLayout l;
  size_t at = 8;
  l.Boundaries.push_back(at);
  at += 4 + U32At(b, at);
  l.Boundaries.push_back(at);
  l.PageCountAt = at;
  const uint32_t pages = U32At(b, at);
  at += 4;
  l.Boundaries.push_back(at);
  for (uint32_t p = 0; p < pages; ++p) {
    at += 4 + U32At(b, at);
    l.Boundaries.push_back(at);
    l.DrawingCountAt.push_back(at);
    const uint32_t drawings = U32At(b, at);
    at += 4;
    l.Boundaries.push_back(at);
    l.FirstDrawingAt.push_back(at);
    for (uint32_t d = 0; d < drawings; ++d) {
      at += 4 + U32At(b, at);
      l.Boundaries.push_back(at);
    }
  }
  return l;
}

}  // namespace adaptertest
