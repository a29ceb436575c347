// The platform base: conversions, colours, components, code pages, streams.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>

#include "platform/Classes.h"
#include "platform/CodePage.h"
#include "platform/Graphics.h"
#include "platform/Hooks.h"

using namespace vcl;

// Surrounding blanks are accepted and a leading $ reads hex; an empty, blank or partial string, a
// lone sign and a value past 32 bits must all throw.
TEST(SysUtils, StrToIntAcceptsAndRejects) {
  EXPECT_EQ(StrToInt(" 42 "), 42);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_EQ(StrToInt("$FF"), 255);
  for (const char* bad : {"", " ", "1a", "-", "99999999999"}) {
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
  }
  try {
    StrToInt("");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'' is not a valid integer value");
  }
}

// Checks that number formatting keeps a point even when the C locale uses a comma, then restores
// the saved locale.
TEST(SysUtils, NumbersIgnoreCommaLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5");  // the locale really uses a comma
  // 128 / 255 is 0.50196..., so four decimals round to 0.5020.
  EXPECT_EQ(FormatFixed(128 / 255.0, 4), "0.5020");
  EXPECT_EQ(FormatShortest(3.78), "3.78");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(SysUtils, RoundHalfEven) {
  // Ties go to the even neighbour on both signs: 0.5 to 0, 2.5 to 2, -2.5 to -2, but 1.5 up to 2.
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

TEST(Graphics, SystemColoursResolve) {
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0u);
  EXPECT_EQ(ColorToRGB(clWindowText), 0u);
  // Colours are stored blue-green-red, so red is 0x0000FF.
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
  EXPECT_EQ(ColorToRGB(clHighlight), 0xD77800u);  // BGR order of 0078D7
}

TEST(Graphics, FontSizeAndHeight) {
  TFont f;
  f.SetSize(10);
  // A negative height means character height in pixels; the numbers agree with 96 per inch: 10 *
  // 96 / 72 = 13.3 gives -13, and 16 * 72 / 96 gives 12.
  EXPECT_EQ(f.Height(), -13);
  f.SetHeight(-16);
  EXPECT_EQ(f.Size(), 12);
  TFont g;
  g.Assign(f);
  EXPECT_EQ(g, f);
}

namespace {
struct Watcher : TComponent {
  using TComponent::TComponent;
  TComponent* ref = nullptr;
  void setRef(TComponent* c) {
    ref = c;
    // Registering for free notification is what makes deleting c call Notification with opRemove.
    if (c) c->FreeNotification(this);
  }
  void Notification(TComponent* c, TOperation op) override {
    if (op == opRemove && c == ref) ref = nullptr;
  }
};
}  // namespace

TEST(Classes, FreedComponentLeavesNilReference) {
  Watcher w;
  auto* other = new TComponent();
  w.setRef(other);
  // Deleting the referenced component alone must clear the watcher's pointer.
  delete other;
  EXPECT_EQ(w.ref, nullptr);
}

TEST(Classes, OwnerFreesOwnedComponents) {
  Watcher w;
  {
    TComponent owner;
    auto* child = new TComponent(&owner);
    w.setRef(child);
    EXPECT_EQ(owner.ComponentCount(), 1);
  }
  // Destroying the owner deletes the child, which must notify the watcher as a direct delete does.
  EXPECT_EQ(w.ref, nullptr);
}

TEST(Classes, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  m.WriteString("hello");
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(1);
  char buf[4] = {};
  // Read returns the bytes actually there, 4 from position 1 of 5, while ReadBuffer below throws
  // when it cannot fill the request.
  EXPECT_EQ(m.Read(buf, 10), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_THROW(m.ReadBuffer(buf, 1), EStreamError);
}

TEST(Classes, FileStreamCreateFailureNamesFile) {
  try {
    TFileStream f("/nonexistent-dir/x.txt", fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("/nonexistent-dir/x.txt"), std::string::npos);
  }
}

TEST(CodePage, RoundTripsThroughUtf8AndUtf16) {
  // The test expects 1252 as the starting code page and sets it back after switching, so later
  // tests see the default.
  ASSERT_EQ(SystemCodePage(), 1252);
  std::string ansi = "caf\xE9 \x80";  // café €
  EXPECT_EQ(AnsiToUtf8(ansi), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(ansi)), ansi);
  EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(ansi)), ansi);
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");  // not in 1252
  SetSystemCodePage(1251);
  EXPECT_EQ(AnsiToUtf8("\xC0"), "\xD0\x90");  // Cyrillic A
  SetSystemCodePage(1252);
  // An unknown code page is rejected with a conversion error.
  EXPECT_THROW(SetSystemCodePage(99999), EConvertError);
}

TEST(Hooks, HeadlessDefaults) {
  // Hooks are global, so they are reset before and after to keep this test's hook out of others.
  ResetHooks();
  TComponent c;
  EXPECT_EQ(RunSetupDialog(c, "TpqTextEngine"), mrOk);
  EXPECT_FALSE(ShellOpen("/tmp/whatever.pdf"));
  ClipboardSet("text/plain", "abc");
  std::string got;
  ASSERT_TRUE(ClipboardGet("text/plain", got));
  EXPECT_EQ(got, "abc");
  SetSetupDialogHook([](TComponent&, const std::string&) { return mrCancel; });
  EXPECT_EQ(RunSetupDialog(c, "x"), mrCancel);
  ResetHooks();
}

TEST(Graphics, BitmapSizeLimits) {
  TBitmap b(3, 2);
  b.SetPixel(1, 1, clRed);
  EXPECT_EQ(b.Pixel(1, 1), clRed);
  // Reading outside the bitmap gives clNone instead of failing.
  EXPECT_EQ(b.Pixel(5, 5), clNone);
  EXPECT_THROW(b.SetSize(100000, 100000), EOutOfResources);
  EXPECT_THROW(b.SetSize(-1, 2), EOutOfResources);
  // A refused size leaves the bitmap at its old size.
  EXPECT_EQ(b.Width(), 3);
}
