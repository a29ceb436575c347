// Helpers of the pack tests: a canvas that keeps the text drawn on it with positions, word
// lists for comparing texts, and batched LibreOffice conversions cached in the build tree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/TextShaper.h"

namespace packstest {

namespace fs = std::filesystem;

inline fs::path SharedDir() { return fs::path(VISTRANE_SHARED_DIR); }
inline fs::path CorpusDir(const std::string& kind) { return SharedDir() / "corpus" / kind; }

inline std::vector<fs::path> CorpusFiles(const std::string& kind, const std::vector<std::string>& exts) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(CorpusDir(kind), ec)) return out;
  for (const auto& e : fs::directory_iterator(CorpusDir(kind))) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Text drawn on the canvas, in drawing order, with where it starts and ends.
struct TextRun {
  int x = 0, y = 0, right = 0;
  std::string text;  // system code page ('?' for what it cannot hold)
  vcl::TFont font;
  std::u16string wide;  // the characters as drawn (wide calls), or text decoded
  // Wide calls: the advance of each UTF-16 unit (the call's own, else the font's).
  std::vector<int> advances;
};

class TextCanvas : public vcl::TCanvas {
public:
  std::vector<TextRun> runs;
  int rectangles = 0, fills = 0, lines = 0, pictures = 0;

  void TextOut(int x, int y, std::string_view t) override {
    runs.push_back(TextRun{x, y, x + TextWidth(t), std::string(t), fFont, vcl::AnsiToUtf16(t)});
  }
  void ExtTextOut(int x, int y, unsigned, const vcl::TRect*, std::string_view t, const int*) override {
    TextOut(x, y, t);
  }
  void TextOutW(int x, int y, std::u16string_view t) override {
    runs.push_back(
        TextRun{x, y, x + TextWidthW(t), vcl::Utf16ToAnsi(t), fFont, std::u16string(t), vcl::TextAdvances(fFont, t)});
  }
  void ExtTextOutW(int x, int y, unsigned, const vcl::TRect*, std::u16string_view t, const int* dx) override {
    TextOutW(x, y, t);
    if (!dx) return;
    runs.back().advances.assign(dx, dx + t.size());
    runs.back().right = x;
    for (size_t i = 0; i < t.size(); ++i) runs.back().right += dx[i];
  }
  void FillRect(const vcl::TRect&) override { ++fills; }
  void Rectangle(int, int, int, int) override { ++rectangles; }
  void LineTo(int x, int y) override {
    ++lines;
    TCanvas::LineTo(x, y);
  }
  void StretchDraw(const vcl::TRect&, const vcl::TGraphic&) override { ++pictures; }

  // The text in the system code page, runs that touch joined, others separated by a space.
  std::string AnsiText() const {
    std::string out;
    for (size_t i = 0; i < runs.size(); ++i) {
      bool joined = i > 0 && std::abs(runs[i].x - runs[i - 1].right) <= 1 && std::abs(runs[i].y - runs[i - 1].y) < 20;
      if (i > 0 && !joined) out += ' ';
      out += runs[i].text;
    }
    return out;
  }
  // The characters drawn, in UTF-8, joined as AnsiText joins them.
  std::string Utf8Text() const {
    std::u16string out;
    for (size_t i = 0; i < runs.size(); ++i) {
      bool joined = i > 0 && std::abs(runs[i].x - runs[i - 1].right) <= 1 && std::abs(runs[i].y - runs[i - 1].y) < 20;
      if (i > 0 && !joined) out += u' ';
      out += runs[i].wide;
    }
    return vcl::Utf16ToUtf8(out);
  }
};

// Decodes one UTF-8 character; advances i.
inline char32_t NextChar(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  char32_t u = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return u;
}

inline bool IsWordChar(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  if (c == 0xA0 || c == 0xAD || c == 0xFEFF || c == 0xFFFD) return false;
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation
  if (c >= 0x2190 && c <= 0x27BF) return false;  // arrows, symbols, dingbats
  if (c >= 0x25A0 && c <= 0x25FF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c >= 0xF000 && c <= 0xF8FF) return false;  // private use (symbol fonts)
  if (c == 0xB7 || c == 0xAB || c == 0xBB || c == 0xA9 || c == 0xAE || c == 0xB0 || c == 0xA7) return false;
  return true;
}

// Scripts written without spaces count one word per character.
inline bool CharIsWord(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0E7F) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Words of UTF-8 text, lower-cased (ASCII).
inline std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    size_t from = i;
    char32_t c = NextChar(s, i);
    if (CharIsWord(c)) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
      out.push_back(s.substr(from, i - from));
    } else if (IsWordChar(c)) {
      for (size_t k = from; k < i; ++k) cur += static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Share of the reference's words (as a multiset) found in ours; 1 when the reference has none.
inline double Recall(const std::vector<std::string>& ours, const std::vector<std::string>& ref,
                     std::string* missing = nullptr) {
  if (ref.empty()) return 1.0;
  std::map<std::string, int> have;
  for (const auto& w : ours) ++have[w];
  size_t found = 0;
  for (const auto& w : ref) {
    auto it = have.find(w);
    if (it != have.end() && it->second > 0) {
      --it->second;
      ++found;
    } else if (missing && missing->size() < 400) {
      *missing += w + " ";
    }
  }
  return static_cast<double>(found) / ref.size();
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Converts every file with one soffice call into outDir (files already converted and newer
// than their source are kept). Returns false when soffice is not installed.
inline bool SofficeConvert(const std::vector<fs::path>& files, const std::string& filter, const fs::path& outDir,
                           const std::string& outExt) {
  if (!HaveProgram("soffice")) return false;
  fs::create_directories(outDir);
  // A profile of this process's own, so that parallel test runs do not collide.
  const fs::path profile = fs::temp_directory_path() / ("packs-lo-" + std::to_string(::getpid()));
  // Converted into a private folder first and moved into place whole, so that a parallel
  // run never reads a half-written file.
  const fs::path staging = outDir / ("staging-" + std::to_string(::getpid()));
  fs::create_directories(staging);
  std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + profile.string() +
                    " --convert-to " + filter + " --outdir '" + staging.string() + "'";
  bool any = false;
  for (const auto& f : files) {
    fs::path out = outDir / (f.stem().string() + outExt);
    std::error_code ec;
    if (fs::exists(out, ec) && fs::last_write_time(out, ec) >= fs::last_write_time(f, ec)) continue;
    cmd += " '" + f.string() + "'";
    any = true;
  }
  if (any) {
    cmd += " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    std::error_code ec;
    fs::remove_all(profile, ec);
    for (const auto& e : fs::directory_iterator(staging, ec)) fs::rename(e.path(), outDir / e.path().filename(), ec);
    fs::remove_all(staging, ec);
    if (rc != 0) return false;
  } else {
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
  return true;
}

// Page count of a PDF through pdfinfo; -1 when it cannot be read.
inline int PdfPages(const fs::path& pdf) {
  std::string cmd = "pdfinfo '" + pdf.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  int pages = -1;
  while (fgets(buf, sizeof buf, p))
    if (std::string(buf).rfind("Pages:", 0) == 0) pages = std::atoi(buf + 6);
  pclose(p);
  return pages;
}

// Chooses the system code page that holds most of the text's characters, so that the
// canvas (which draws system code page text) can show it.
inline int BestCodePage(const std::string& utf8) {
  static const int pages[] = {1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 874, 932, 949, 936, 950};
  int saved = vcl::SystemCodePage();
  int best = 1252;
  size_t bestLost = SIZE_MAX;
  for (int cp : pages) {
    vcl::SetSystemCodePage(cp);
    std::string back = vcl::AnsiToUtf8(vcl::Utf8ToAnsi(utf8));
    size_t lost = 0;
    for (size_t i = 0, j = 0; i < utf8.size() && j < back.size();) {
      char32_t a = NextChar(utf8, i), b = NextChar(back, j);
      if (a != b) ++lost;
    }
    lost += back.size() < utf8.size() ? 0 : 0;
    if (lost < bestLost) best = cp, bestLost = lost;
  }
  vcl::SetSystemCodePage(saved);
  return best;
}

// Sets the system code page for a scope.
struct CodePageScope {
  int saved;
  explicit CodePageScope(int cp) : saved(vcl::SystemCodePage()) { vcl::SetSystemCodePage(cp); }
  ~CodePageScope() { vcl::SetSystemCodePage(saved); }
};

}  // namespace packstest
