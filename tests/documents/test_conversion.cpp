// The front ends' conversion request: what is refused before any input is read.
#include <gtest/gtest.h>

#include "documents/pqConversion.h"

namespace {

using namespace quill;

// Each accepted form passes the check without reading any input: empty, a single page, comma
// lists, ranges open at either end, and spaces around items.
TEST(ConversionRequest, PageRangesFollowTheConvertersGrammar) {
  for (const char* good : {"", "1", "1,3,5-12", "-2", "4-", " 1 , 2-3 "}) EXPECT_NO_THROW(CheckPageRange(good)) << good;
  // Empty items, a lone or doubled dash, a trailing comma, letters and a ten-digit number each
  // throw EConversionArgument.
  for (const char* bad : {",", "1,,3", "a", "1-2-3", "-", "1x", "3,", "1234567890"})
    EXPECT_THROW(CheckPageRange(bad), EConversionArgument) << bad;
}

TEST(ConversionRequest, RequestMistakesAreArgumentsAndUnknownKindsAreTheirOwn) {
  // This request of one .ace input and a .pdf output passes, so each spoiled copy below differs
  // from a valid request in one field only.
  TpqConversionRequest r;
  r.Inputs = {"report.ace"};
  r.OutputFile = "out.pdf";
  EXPECT_NO_THROW(CheckConversionRequest(r));
  const struct {
    const char* What;
    void (*Spoil)(TpqConversionRequest&);
  } arguments[] = {
      {"format", [](TpqConversionRequest& q) { q.Format = "docx"; }},
      {"setting", [](TpqConversionRequest& q) { q.Settings = {"NoSuchSetting=1"}; }},
      {"pages", [](TpqConversionRequest& q) { q.Pages = "1,,2"; }},
      {"encryption", [](TpqConversionRequest& q) { q.Encryption = "256"; }},
      {"permissions", [](TpqConversionRequest& q) { q.Permissions = "fly"; }},
      {"several documents",
       [](TpqConversionRequest& q) {
         // An .ace and a .png together count as several documents, while the three pictures at the
         // end pass as one.
         q.Inputs = {"a.ace", "b.png"};
       }},
      {"no input", [](TpqConversionRequest& q) { q.Inputs.clear(); }},
  };
  for (const auto& a : arguments) {
    // A fresh copy for each case keeps one spoil from hiding another's failure.
    TpqConversionRequest q = r;
    a.Spoil(q);
    EXPECT_THROW(CheckConversionRequest(q), EConversionArgument) << a.What;
  }
  TpqConversionRequest unknown = r;
  unknown.Inputs = {"notes.docx"};
  // An unknown extension throws its own exception type, not EConversionArgument, so callers can
  // tell the two apart.
  EXPECT_THROW(CheckConversionRequest(unknown), EUnknownInputKind);
  TpqConversionRequest pictures = r;
  pictures.Inputs = {"a.png", "b.jpg", "c.emf"};
  EXPECT_NO_THROW(CheckConversionRequest(pictures));
}

}  // namespace
