// Exact bytes of the PDF primitives: number and date text, object framing, the
// cross-reference table and the trailer.
#include <gtest/gtest.h>

#include <clocale>

#include "pdf/pqPDFWriter.h"

using namespace quill;

// FormatNumber always shows four decimals, so 12 becomes 12.0000; 612 × 0.75 is exactly 459, so no
// rounding shows. PDFHexBytes gives two upper-case hex digits per byte, so a space becomes 20.
TEST(PDFText, NumbersReferencesAndHex) {
  EXPECT_EQ(FormatNumber(12), "12.0000");
  EXPECT_EQ(FormatNumber(-0.75), "-0.7500");
  EXPECT_EQ(FormatNumber(612.0 * 0.75), "459.0000");
  EXPECT_EQ(ObjectRef(7), "7 0 R");
  EXPECT_EQ(PDFHexBytes(" A "), "204120");
  EXPECT_EQ(PDFHexBytes("\xE2\x0F"), "E20F");
  EXPECT_EQ(PDFColorComponent(255) + " " + PDFColorComponent(0), "1.0000 0.0000");
  // 128 / 255 = 0.50196, which rounds to 0.5020 at four places.
  EXPECT_EQ(PDFColorComponent(128), "0.5020");
  // A comma locale changes nothing.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // Skipped where that locale is not installed; the previous name was copied into a string because
  // the next setlocale call may overwrite the pointer it returned.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(FormatNumber(0.5), "0.5000");
    std::setlocale(LC_ALL, saved.c_str());
  }
}

TEST(PDFText, DateStringAndTimeZones) {
  // The sign is flipped: a bias of -330 minutes gives +05'30', and 30 gives -00'30', keeping the
  // minus even with zero hours.
  const std::pair<int, const char*> zones[] = {{-60, "+01'00'"}, {300, "-05'00'"}, {-330, "+05'30'"},
                                               {0, "+00'00'"},   {30, "-00'30'"},  {-765, "+12'45'"}};
  for (auto [bias, text] : zones) EXPECT_EQ(PDFTimeZone(bias), text) << bias;
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // tm_mon counts from zero, so 1 is February and shows as 02.
  t.tm_mon = 1;
  t.tm_mday = 9;
  t.tm_hour = 17;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(PDFDateString(t, -330), "D:20240209170503+05'30'");
  const std::string now = PDFDateStringNow();
  // "D:", 14 date digits and a 7-character zone make 23.
  EXPECT_EQ(now.size(), 23u);
  EXPECT_EQ(now.substr(0, 2), "D:");
}

TEST(PDFObjectWriter, FramingOfDictionariesArraysAndStreams) {
  TMemoryStream out;
  TpqPDFObjectWriter w(out, 5);
  w.Write("%PDF-1.3\r\n");
  // The flag true closes the object with endobj. A body of dictionary keys is wrapped in << >>,
  // while an array or a number is written as it is.
  w.WriteObject("/Type/Catalog/Pages 2 0 R\r\n", 1, true);
  w.WriteObject("[/PDF /Text]", 4, true);
  w.WriteObject("/Length 7 0 R\r\n", 6, false);
  // The false flag above left object 6 open, so the body is framed by stream and endstream, then
  // closed with endobj.
  w.WriteStreamBody("q\r\nQ", 4);
  w.WriteObject("4", 7, true);
  EXPECT_EQ(out.AsString(),
            "%PDF-1.3\r\n"
            "1 0 obj\r\n<<\r\n/Type/Catalog/Pages 2 0 R\r\n>>\r\nendobj\r\n"
            "4 0 obj\r\n[/PDF /Text]\r\nendobj\r\n"
            "6 0 obj\r\n<<\r\n/Length 7 0 R\r\n>>\r\nstream\r\nq\r\nQ\r\nendstream\r\nendobj\r\n"
            "7 0 obj\r\n4\r\nendobj\r\n");
}

// The xref lists objects in number order whatever the writing order, each line 20 bytes,
// every offset pointing at its "N 0 obj"; a number handed out but never written is free.
TEST(PDFObjectWriter, CrossReferenceTableAndTrailer) {
  TMemoryStream out;
  TpqPDFObjectWriter w(out, 5);
  w.Write("%PDF-1.3\r\n");
  // Built with 5, the writer hands out 6, 7, 8 in turn.
  EXPECT_EQ(w.NextObjectNumber(), 6);
  EXPECT_EQ(w.NextObjectNumber(), 7);
  EXPECT_EQ(w.NextObjectNumber(), 8);
  for (int n : {1, 6, 7, 2, 5, 4, 3}) w.WriteObject("/N " + std::to_string(n) + "\r\n", n, true);
  const int64_t xrefAt = out.Size();
  // Size 9 covers objects 0 to 8.
  w.WriteXRefAndTrailer("/Root 1 0 R/Info 3 0 R/Size 9");
  const std::string pdf = out.AsString();
  const std::string tail = pdf.substr(xrefAt);
  ASSERT_EQ(tail.substr(0, 11), "xref\r\n0 9\r\n");
  // Each entry holds a ten-digit offset, a five-digit generation, the type letter and CR LF: 20
  // bytes.
  std::string entries = tail.substr(11, 9 * 20);
  EXPECT_EQ(entries.substr(0, 20), "0000000000 65535 f\r\n");
  for (int n = 1; n <= 7; ++n) {
    const std::string e = entries.substr(n * 20, 20);
    ASSERT_EQ(e.substr(10), " 00000 n\r\n") << n;
    const size_t offset = std::stoul(e.substr(0, 10));
    EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
  }
  EXPECT_EQ(entries.substr(8 * 20, 20), "0000000000 65535 f\r\n");  // 8: allocated, never written
  // startxref must give the byte where "xref" begins, which is the stream size taken just before
  // writing it.
  EXPECT_EQ(tail.substr(11 + 9 * 20), "trailer\r\n<<\r\n/Root 1 0 R/Info 3 0 R/Size 9\r\n>>\r\nstartxref\r\n" +
                                          std::to_string(xrefAt) + "\r\n%%EOF");
}
