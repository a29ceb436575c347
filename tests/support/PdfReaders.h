// What the real PDF readers say about a file: qpdf's structural check, mutool's warnings
// while drawing every page, pdffonts' table. Each follows the missing-reader rule of
// Readers.h.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/Readers.h"

namespace testsupport {

// qpdf --check exits 0 and prints neither warnings nor errors.
inline void ExpectQpdfClean(const std::string& path) {
  REQUIRE_READER("qpdf");
  const ShellRun r = Shell("qpdf --check '" + path + "'");
  EXPECT_EQ(r.status, 0) << path << "\n" << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << path << "\n" << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << path << "\n" << r.out;
}

// mutool draws every page of each file (one call for the whole list) without a warning or
// error about the file. The note of a mutool built without colour management is about the
// tool, not the file, and is left out.
inline void ExpectMutoolSilent(const std::vector<std::string>& paths) {
  REQUIRE_READER("mutool");
  if (paths.empty()) return;
  std::string cmd = "for f in";
  for (const std::string& p : paths) cmd += " '" + p + "'";
  cmd +=
      "; do out=$(mutool draw -q -r 24 -o /dev/null -F png \"$f\" 2>&1 || echo \"mutool exit status $?\");"
      " out=$(printf '%s\\n' \"$out\" | grep -v '^warning: ICC support is not available$');"
      " [ -n \"$out\" ] && printf '%s:\\n%s\\n' \"$f\" \"$out\"; done; true";
  const ShellRun r = Shell(cmd);
  EXPECT_EQ(r.out, "") << r.out;
}

// One row of pdffonts' table.
struct PdfFontRow {
  std::string name, type, encoding, emb, sub, uni;
};

inline std::vector<PdfFontRow> PdfFontRows(const std::string& path) {
  std::vector<PdfFontRow> rows;
  const ShellRun r = Shell("pdffonts '" + path + "' 2>/dev/null");
  std::istringstream in(r.out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (n++ < 2) continue;  // header and rule
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    // name, type (one or more words), encoding, emb, sub, uni, object, generation
    const size_t m = w.size();
    if (m < 8) continue;
    std::string type;
    for (size_t i = 1; i + 6 < m; ++i) type += (type.empty() ? "" : " ") + w[i];
    rows.push_back({w[0], type, w[m - 6], w[m - 5], w[m - 4], w[m - 3]});
  }
  return rows;
}

}  // namespace testsupport
