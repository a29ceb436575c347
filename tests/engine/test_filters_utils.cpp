// Streams, filters and helper routines shared by the writers.
#include <gtest/gtest.h>

#include <clocale>

#include "engine/pqClasses.h"
#include "engine/pqFilters.h"
#include "engine/pqUtils.h"

using namespace quill;

namespace {
// Builds a byte string from integer values so test cases can list bytes above 127 without escape
// sequences; each value is narrowed to char.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}
}  // namespace

TEST(RleFilter, EncodesAsDocumented) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"aaaa", bytes({253, 'a', 128})},
      {"abc", bytes({2, 'a', 'b', 'c', 128})},
      {"aab", bytes({255, 'a', 0, 'b', 128})},              // a pair at the start follows a "repeat"
      {"xaab", bytes({3, 'x', 'a', 'a', 'b', 128})},        // a pair after a literal joins it
      {"xaa", bytes({0, 'x', 255, 'a', 128})},              // a pair that ends the data repeats
      {"xaabb", bytes({0, 'x', 255, 'a', 255, 'b', 128})},  // next byte starts another run
      {"", bytes({128})},
      {std::string(300, 'x'), bytes({129, 'x', 129, 'x', 213, 'x', 128})},
  };
  // One filter object serves every case, so these checks also show that one string's encoding or
  // decoding does not disturb the next.
  TpqRLEFilter f;
  for (const auto& c : cases) {
    // The failure message prints at most ten bytes of the input, since one case is 300 bytes long.
    EXPECT_EQ(f.EncodeString(c.in), c.out) << c.in.substr(0, 10);
    // Decoding the expected bytes back to the input ties the decoder to the same format the
    // encoder writes.
    EXPECT_EQ(f.DecodeString(c.out), c.in);
  }
}

TEST(RleFilter, LongLiteralsSplitAndRunsNeverLeaveASingleByte) {
  TpqRLEFilter f;
  std::string lit;
  // Even positions take an upper-case letter and odd ones a lower-case letter, so no two
  // neighbouring bytes are equal and all 200 bytes must go out as literal data, more than one
  // record holds.
  for (int i = 0; i < 200; ++i) lit.push_back(static_cast<char>(i % 2 ? 'a' + i % 20 : 'A' + i % 20));
  std::string enc = f.EncodeString(lit);
  EXPECT_EQ(static_cast<uint8_t>(enc[0]), 127);  // a full 128-byte literal first
  EXPECT_EQ(f.DecodeString(enc), lit);
  // 129 equal bytes cannot end in a one-byte repeat record; it must still round-trip.
  for (int n : {129, 257, 385}) {
    // Each length is one past a multiple of 128, for example 129 = 128 + 1 and 257 = 2 * 128 + 1.
    std::string run(static_cast<size_t>(n), 'z');
    EXPECT_EQ(f.DecodeString(f.EncodeString(run)), run) << n;
  }
}

TEST(RleFilter, DecodeErrors) {
  TpqRLEFilter f;
  struct Case {
    std::string in;
    const char* msg;
  } cases[] = {
      {"", "EndOfData Marker is wrong"},
      {bytes({0, 'a'}), "EndOfData Marker is wrong"},
      {bytes({128, 0, 'a', 128}), "Premature EndOfData Marker found"},
      {bytes({5, 'a', 128}), "Unexpected EndOfFile found"},
      {bytes({200, 128}), "Unexpected EndOfFile found"},
  };
  // Every case must throw; reaching ADD_FAILURE means damaged input was accepted, and the caught
  // message must match word for word.
  for (const auto& c : cases) {
    try {
      f.DecodeString(c.in);
      ADD_FAILURE() << "no error for case " << c.msg;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.msg);
    }
  }
}

TEST(FlateFilter, RoundTripsAtEveryLevelAndRejectsDamage) {
  TpqFlateFilter f;
  std::string data;
  for (int i = 0; i < 50000; ++i) data += static_cast<char>('a' + (i * 7) % 23);
  // Each level from 0 to 3 must give output that starts with the zlib header byte and decodes back
  // to the 50000 input bytes.
  for (uint8_t level = 0; level < 4; ++level) {
    std::string z = f.EncodeString(data, level);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(z[0]), 0x78);  // zlib header
    EXPECT_EQ(f.DecodeString(z), data);
  }
  // The input repeats a 23-letter cycle, so the highest level must come out smaller than level 0.
  EXPECT_LT(f.EncodeString(data, 3).size(), f.EncodeString(data, 0).size());
  TMemoryStream src;
  src.WriteString(data);
  // Both stream functions must hand back a stream already rewound to position 0.
  auto enc = f.EncodeStream(src, 2);
  EXPECT_EQ(enc->Position(), 0);
  auto dec = f.DecodeStream(*enc);
  EXPECT_EQ(dec->Position(), 0);
  EXPECT_EQ(dec->AsString(), data);
  std::string z = f.EncodeString(data, 2);
  // Half of a valid stream and plain text must both raise EZDecompressionError.
  EXPECT_THROW(f.DecodeString(z.substr(0, z.size() / 2)), EZDecompressionError);
  EXPECT_THROW(f.DecodeString("not zlib at all"), EZDecompressionError);
}

TEST(ExtMemStream, BigEndianAndPadding) {
  TpqExtMemStream m;
  // Two, four, three and four bytes make 13 bytes; reading back 0x1234 and -2 shows that
  // multi-byte values round-trip.
  m.WriteWord(0x1234);
  m.WriteLong(-2);
  m.WriteBytes({1, 2, 3});
  m.WriteString("abcd");
  EXPECT_EQ(m.Size(), 13);
  // Padding raises 13 to the next multiple of four, 16, and PadCount reports the 3 bytes added; a
  // second call adds none.
  m.PadToLong();
  EXPECT_EQ(m.Size(), 16);
  EXPECT_EQ(m.PadCount(), 3);
  m.PadToLong();
  EXPECT_EQ(m.PadCount(), 0);
  m.SetPosition(0);
  EXPECT_EQ(m.ReadWord(), 0x1234);
  EXPECT_EQ(m.ReadLong(), -2);
  EXPECT_EQ(m.ReadByte(), 1);
  // Skip stops at the start and at the end, here 16, where one more ReadByte throws.
  m.Skip(-100);
  EXPECT_EQ(m.Position(), 0);
  m.Skip(1000);
  EXPECT_EQ(m.Position(), 16);
  EXPECT_THROW(m.ReadByte(), EStreamError);
}

TEST(Utils, ColoursAndHexUnderACommaLocale) {
  // The locale is saved first and restored before the hex checks, so later tests run under the
  // earlier locale.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  // Under a comma-decimal locale the unit strings must still use a point; 0x80 is 128, and 128 /
  // 255 rounds to 0.5020.
  EXPECT_EQ(HexToUnit("80"), "0.5020");
  EXPECT_EQ(ColorToUnitRGB(RGB(255, 0, 128)), "1.0000 0.0000 0.5020");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(ColorToHex(RGB(255, 0, 128)), "FF0080");
  EXPECT_EQ(ColorToHex(clBtnFace), "F0F0F0");
  EXPECT_EQ(StrToHex("\x01\xAB"), "01AB");
}

TEST(Utils, StringHelpers) {
  EXPECT_EQ(EscapeString("a(b)\\c\r\n\t\b\f"), "a\\(b\\)\\\\c\\r\\n\\t\\b\\f");
  // Matching ignores case, and an empty search string leaves the text unchanged.
  EXPECT_EQ(ReplaceText("Hello hello HELLO", "hello", "x"), "x x x");
  EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
  EXPECT_EQ(ExtractAfterBackslash("c:\\dir\\file.pdf"), "file.pdf");
  EXPECT_EQ(ExtractAfterBackslash("file.pdf"), "file.pdf");
  // Only the last CR LF pair is removed, and a lone LF is not removed.
  EXPECT_EQ(StripFinalCRLF("ab\r\n\r\n"), "ab\r\n");
  EXPECT_EQ(StripFinalCRLF("ab\n"), "ab\n");
  EXPECT_EQ(ReverseHexPairs("AABBCC"), "CCBBAA");
  EXPECT_DOUBLE_EQ(RadToDeg(DegToRad(90)), 90);
}
