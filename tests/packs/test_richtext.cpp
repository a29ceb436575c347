#include <gtest/gtest.h>

#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"

TEST(RichText, Builds) {
  richtext::TRichDocument d;
  std::string s = "{\\rtf1 Hello}";
  d.LoadFromBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  EXPECT_EQ(d.PlainText(), "Hello\n");
}
