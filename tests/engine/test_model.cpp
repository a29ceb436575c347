// Settings objects, the paper table, unit factors and the shared settings component.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "engine/pqDocSettings.h"
#include "tests/engine/FixedMetricEngine.h"

namespace quill {
namespace {

using test::FixedMetricEngine;

// Each factor is compared bit for bit rather than with a tolerance, so a rounding change in
// UnitFactor fails here. The last row uses an enum value outside the named units and expects the
// very bits of the pixels row: an unknown unit falls back to the pixels factor.
TEST(UnitFactor, FactorsAreExactDoubles) {
  struct Case {
    TpqUnitType unit;
    uint64_t bits;
  };
  const Case cases[] = {{muPixels, 0x3FF0000000000000}, {muInches, 0x4058000000000000},
                        {muMM, 0x400E3D70A3D70A3D},     {muPoints, 0x3FF5555555555555},
                        {muTwips, 0x3FB1111111111111},  {static_cast<TpqUnitType>(9), 0x3FF0000000000000}};
  for (const Case& c : cases) EXPECT_EQ(std::bit_cast<uint64_t>(UnitFactor(c.unit)), c.bits) << "unit " << int(c.unit);
}

TEST(PageSettings, NewEnginePageIsA4PortraitInInchesAndPixels) {
  FixedMetricEngine e;
  EXPECT_EQ(e.Page().PaperSize(), psA4);
  EXPECT_EQ(e.Page().Orientation(), poPortrait);
  EXPECT_DOUBLE_EQ(e.Page().Width(), 8.3475);
  EXPECT_DOUBLE_EQ(e.Page().Height(), 11.8057);
  EXPECT_DOUBLE_EQ(e.Page().WidthPx(), 801.36);
  EXPECT_DOUBLE_EQ(e.Page().HeightPx(), 1133.3472);
  // In pixels the factor equals the pixels factor, so Width reads back the stored pixel value
  // 801.36 unchanged.
  e.SetMeasurementUnit(muPixels);
  EXPECT_DOUBLE_EQ(e.Page().Width(), 801.36);
}

// Landscape swaps the stored width and height. Setting the orientation it already has must not
// swap again, or the page would return to portrait sizes while still reporting landscape.
TEST(PageSettings, OrientationSwapsAndSwapsBack) {
  TpqPageSettings p;
  p.SetUnitFactor(96);
  p.SetOrientation(poLandScape);
  EXPECT_DOUBLE_EQ(p.Width(), 11.8057);
  EXPECT_DOUBLE_EQ(p.Height(), 8.3475);
  p.SetOrientation(poLandScape);  // same value: nothing happens
  EXPECT_DOUBLE_EQ(p.Width(), 11.8057);
  p.SetOrientation(poPortrait);
  EXPECT_DOUBLE_EQ(p.Width(), 8.3475);
  EXPECT_DOUBLE_EQ(p.Height(), 11.8057);
}

// The paper row is looked up after the orientation is set: Legal's table row, 8.5 wide and 14
// high, is stored swapped, so Width is 14 and Height 8.5.
TEST(PageSettings, PaperLookUpFollowsOrientation) {
  TpqPageSettings p;
  p.SetUnitFactor(96);
  p.SetOrientation(poLandScape);
  p.SetPaperSize(psLegal);  // table width becomes the page height in landscape
  EXPECT_DOUBLE_EQ(p.Width(), 14);
  EXPECT_DOUBLE_EQ(p.Height(), 8.5);
}

// In portrait, each row comes back exactly as the table holds it. Ledger and the B6 envelope are
// stored wider than tall, and portrait does not turn them.
TEST(PageSettings, PaperTableRows) {
  struct Case {
    TpqPaperSize size;
    double w, h;
  };
  const Case cases[] = {{psLetter, 8.5, 11},       {psLedger, 17, 11},       {psA3, 11.8075, 16.695},
                        {ps11X17, 10, 17},         {psEnvB6, 6.996, 4.9687}, {psFanfoldUS, 14.875, 11},
                        {psISOB4, 9.9375, 14.0317}};
  for (const Case& c : cases) {
    TpqPageSettings p;
    p.SetUnitFactor(96);
    p.SetPaperSize(c.size);
    EXPECT_DOUBLE_EQ(p.Width(), c.w) << int(c.size);
    EXPECT_DOUBLE_EQ(p.Height(), c.h) << int(c.size);
  }
}

// SetWidth is ignored for any named paper. Switching to psCustom keeps the current 8.5 inches, and
// only then does a width take effect: 5 inches * 96 = 480 pixels.
TEST(PageSettings, WidthHoldsOnlyForCustomPaper) {
  TpqPageSettings p;
  p.SetUnitFactor(96);
  p.SetPaperSize(psLetter);
  p.SetWidth(5);
  EXPECT_DOUBLE_EQ(p.Width(), 8.5);
  p.SetPaperSize(psCustom);
  EXPECT_DOUBLE_EQ(p.Width(), 8.5);  // Custom keeps the current size
  p.SetWidth(5);
  EXPECT_DOUBLE_EQ(p.Width(), 5);
  EXPECT_DOUBLE_EQ(p.WidthPx(), 480);
}

// Sizes are kept in pixels, and unit values are derived by dividing by the factor. One inch is
// stored as 96 pixels; in millimetres it reads 96 / 3.78, about 25.4, while the pixels stay 96.
TEST(PageSettings, UnitChangeKeepsStoredPixels) {
  FixedMetricEngine e;
  e.Page().SetLeftMargin(1);
  EXPECT_DOUBLE_EQ(e.Page().LeftMarginPx(), 96);
  e.SetMeasurementUnit(muMM);
  EXPECT_DOUBLE_EQ(e.Page().LeftMargin(), 96 / 3.78);
  EXPECT_DOUBLE_EQ(e.Page().LeftMarginPx(), 96);
}

// Assign copies the stored pixel values: a's width 2 * 96 = 192 and top margin 0.5 * 96 = 48. b's
// own factor is then used to read them.
TEST(PageSettings, AssignCopiesPixelsButNotTheFactor) {
  TpqPageSettings a, b;
  a.SetUnitFactor(96);
  a.SetPaperSize(psCustom);
  a.SetWidth(2);
  a.SetTopMargin(0.5);
  b.Assign(a);
  EXPECT_EQ(b.PaperSize(), psCustom);
  EXPECT_DOUBLE_EQ(b.Width(), 192);  // b keeps factor 1
  EXPECT_DOUBLE_EQ(b.TopMargin(), 48);
}

// SetTextFormatting and SetTableSettings copy into the engine and convert with the engine's
// factor. Examples: 0.5 in = 48 px, 0.25 in = 24 px, 1 in = 96 px, 0.0625 in = 6 px.
TEST(EngineSettings, UnitChangeReachesFormattingAndTables) {
  FixedMetricEngine e;  // inches
  TpqTextFormatting tf;
  tf.SetSpaceBefore(0.5);
  tf.LineSpacingFactor = 1.5;
  e.SetTextFormatting(tf);
  EXPECT_DOUBLE_EQ(e.TextFormatting().SpaceBeforePx(), 48);
  EXPECT_DOUBLE_EQ(tf.SpaceBefore(), 0.5);  // the caller's object is unchanged
  TpqTableSettings ts;
  ts.SetRowHeight(0.25);
  ts.SetColumnWidth(1);
  ts.SetCellPadding({0.0625, 0, 0, 0});
  e.SetTableSettings(ts);
  EXPECT_DOUBLE_EQ(e.TableSettings().RowHeightPx(), 24);
  EXPECT_DOUBLE_EQ(e.TableSettings().ColumnWidthPx(), 96);
  EXPECT_DOUBLE_EQ(e.TableSettings().CellPaddingPx().Left, 6);
  // The stored pixels are re-read in points. 48 px reads as 36 and 24 px as 18, so a point is 4/3
  // px here. LineSpacingFactor has no unit and keeps 1.5.
  e.SetMeasurementUnit(muPoints);
  EXPECT_DOUBLE_EQ(e.TextFormatting().SpaceBefore(), 36);
  EXPECT_DOUBLE_EQ(e.TableSettings().RowHeight(), 18);
  EXPECT_DOUBLE_EQ(e.TextFormatting().LineSpacingFactor, 1.5);
}

// Assign copies the other preferences but leaves the target's ShowSetupDialog as it was, so b
// stays true although a is false.
TEST(Preferences, AssignKeepsShowSetupDialog) {
  TpqPreferences a, b;
  a.SetShowSetupDialog(false);
  a.SetProcessAfterEachPage(true);
  a.SetOpenAfterCreate(false);
  b.Assign(a);
  EXPECT_TRUE(b.ShowSetupDialog());
  EXPECT_TRUE(b.ProcessAfterEachPage());
  EXPECT_FALSE(b.OpenAfterCreate());
}

TEST(ImageSettings, RefusedFormatShowsMessageAndKeepsOldValue) {
  // The override refuses GIF only and fills the message text, which the settings object shows when
  // the check fails.
  struct PickyEngine : FixedMetricEngine {
    bool CheckImageFormat(TpqOutputImageFormat f, std::string& msg) override {
      if (f == ifGIF) msg = "The RTF Engine does not support GIF format";
      return f != ifGIF;
    }
  } e;
  std::string shown;
  // The hook replaces the modal dialog, so the test sees the text and the type without blocking;
  // it answers mrOk.
  SetMessageDlgHook([&](const std::string& text, TMsgDlgType type, unsigned) {
    EXPECT_EQ(type, mtError);
    shown = text;
    return mrOk;
  });
  e.ImageSettings().SetOutputImageFormat(ifPNG);
  // Once refused, the setter keeps the previous format, ifPNG, and passes the engine's message on
  // as an error.
  e.ImageSettings().SetOutputImageFormat(ifGIF);
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifPNG);
  EXPECT_EQ(shown, "The RTF Engine does not support GIF format");
  // Without an owning engine no check runs, which is how a GIF value can reach SetImageSettings at
  // all.
  TpqImageSettings gif;  // an unowned object takes anything
  gif.SetOutputImageFormat(ifGIF);
  e.SetImageSettings(gif);  // Assign goes through the check too
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifPNG);
  // Restores the default dialog behaviour so later tests do not report into this lambda's captured
  // string.
  ResetHooks();
}

// ---- Shared settings -------------------------------------------------------------------
TEST(DocSettings, AttachCopiesSharedValues) {
  // Attaching copies the shared values into the engine, including the shared measurement unit. The
  // engine starts in inches but is in pixels afterwards. The engine is listed in Engines() until
  // SetSettings(nullptr) detaches it.
  TpqDocSettings shared;
  shared.DocInfo().SetTitle("Shared");
  shared.SetBackgroundColor(clRed);
  shared.Page().SetPaperSize(psLetter);
  FixedMetricEngine e;
  e.SetSettings(&shared);
  EXPECT_EQ(e.DocInfo().Title(), "Shared");
  EXPECT_EQ(e.BackgroundColor(), clRed);
  EXPECT_EQ(e.Page().PaperSize(), psLetter);
  EXPECT_EQ(e.MeasurementUnit(), muPixels);
  EXPECT_EQ(shared.Engines().size(), 1u);
  e.SetSettings(nullptr);
  EXPECT_TRUE(shared.Engines().empty());
  EXPECT_EQ(e.DocInfo().Title(), "Shared");  // detaching copies nothing back
}

// A change on the shared object reaches an engine only while that engine still holds the value the
// shared object had before. Once b has set its own title, margin, preference or colour, later
// shared changes to that value pass b by, while a follows each one.
TEST(DocSettings, ChangesReachOnlyEnginesStillHoldingTheSharedValue) {
  TpqDocSettings shared;
  FixedMetricEngine a, b;
  a.SetSettings(&shared);
  b.SetSettings(&shared);
  b.DocInfo().SetTitle("Own");
  shared.DocInfo().SetTitle("New");
  EXPECT_EQ(a.DocInfo().Title(), "New");
  EXPECT_EQ(b.DocInfo().Title(), "Own");

  b.Page().SetLeftMargin(10);  // pixels: b is in the shared unit
  shared.Page().SetLeftMargin(20);
  EXPECT_DOUBLE_EQ(a.Page().LeftMarginPx(), 20);
  EXPECT_DOUBLE_EQ(b.Page().LeftMarginPx(), 10);

  // b's ProcessAfterEachPage now differs from the shared false, so the shared change of that flag
  // reaches only a.
  b.Preferences().SetProcessAfterEachPage(true);
  shared.Preferences().SetOpenAfterCreate(false);
  shared.Preferences().SetProcessAfterEachPage(true);
  EXPECT_FALSE(a.Preferences().OpenAfterCreate());
  EXPECT_TRUE(a.Preferences().ProcessAfterEachPage());

  b.SetBackgroundColor(clBlue);
  shared.SetBackgroundColor(clGreen);
  EXPECT_EQ(a.BackgroundColor(), clGreen);
  EXPECT_EQ(b.BackgroundColor(), clBlue);
}

// Paper size follows the same rule through each engine's page. b chose Legal, so the move to
// Letter reaches a only: 8.5 * 96 = 816 px.
TEST(DocSettings, PaperSizeOrientationAndSizesPropagateThroughTheEnginesPage) {
  TpqDocSettings shared;
  FixedMetricEngine a, b;
  a.SetSettings(&shared);
  b.SetSettings(&shared);
  b.Page().SetPaperSize(psLegal);
  shared.Page().SetPaperSize(psLetter);
  EXPECT_EQ(a.Page().PaperSize(), psLetter);
  EXPECT_DOUBLE_EQ(a.Page().WidthPx(), 8.5 * 96);
  EXPECT_EQ(b.Page().PaperSize(), psLegal);
  // Orientation is compared on its own: both engines were portrait like the shared page, so both
  // swap. a becomes 11 * 96 px wide and b 14 * 96 px wide.
  shared.Page().SetOrientation(poLandScape);
  EXPECT_DOUBLE_EQ(a.Page().WidthPx(), 11 * 96);
  EXPECT_DOUBLE_EQ(b.Page().WidthPx(), 14 * 96);  // b's orientation was equal: it swaps too

  // Width reaches only Custom engines, and only while the shared size is Custom.
  shared.Page().SetPaperSize(psCustom);  // a follows to Custom, b stays Legal
  // 500 here is pixels, since the shared object is in pixels.
  shared.Page().SetWidth(500);
  EXPECT_DOUBLE_EQ(a.Page().WidthPx(), 500);
  EXPECT_DOUBLE_EQ(b.Page().WidthPx(), 14 * 96);
}

// a held the shared unit (pixels) and follows to inches, while b chose millimetres and keeps them.
// The shared page now reads its A4 width in inches.
TEST(DocSettings, MeasurementUnitReunitsEnginesWithTheOldUnit) {
  TpqDocSettings shared;
  FixedMetricEngine a, b;
  a.SetSettings(&shared);
  b.SetSettings(&shared);
  b.SetMeasurementUnit(muMM);
  shared.SetMeasurementUnit(muInches);
  EXPECT_EQ(a.MeasurementUnit(), muInches);
  EXPECT_EQ(b.MeasurementUnit(), muMM);
  EXPECT_DOUBLE_EQ(shared.Page().Width(), 8.3475);
  // The shared value travels as pixels (1 inch = 96 px). So b's margin becomes 96 px as well,
  // although b reads it in millimetres.
  shared.Page().SetTopMargin(1);  // written as 1 * the shared factor
  EXPECT_DOUBLE_EQ(a.Page().TopMarginPx(), 96);
  EXPECT_DOUBLE_EQ(b.Page().TopMarginPx(), 96);
}

// Unlike the other values, the background image is not compared first: a's own 3x3 picture is
// replaced by the shared 5x4 one.
TEST(DocSettings, BackgroundImageGoesToEveryEngine) {
  TpqDocSettings shared;
  FixedMetricEngine a;
  a.SetSettings(&shared);
  TPicture own;
  own.SetGraphic(std::make_unique<TBitmap>(3, 3));
  a.SetBackgroundImage(own);
  TPicture pic;
  pic.SetGraphic(std::make_unique<TBitmap>(5, 4));
  shared.SetBackgroundImage(pic);
  EXPECT_EQ(a.BackgroundImage().Width(), 5);
}

// Destroying a component clears the engine's pointer to it. Destroying an engine removes it from
// the shared list, so a later shared change walks only live engines.
TEST(DocSettings, FreedComponentsLeaveNilReferences) {
  FixedMetricEngine e;
  {
    TpqDocSettings shared;
    e.SetSettings(&shared);
    auto dlg = std::make_unique<TpqBaseDlg>();
    e.SetSetupDialog(dlg.get());
  }
  EXPECT_EQ(e.Settings(), nullptr);
  EXPECT_EQ(e.SetupDialog(), nullptr);

  TpqDocSettings shared;
  {
    FixedMetricEngine gone;
    gone.SetSettings(&shared);
  }
  EXPECT_TRUE(shared.Engines().empty());
  shared.DocInfo().SetTitle("still fine");  // walks no dangling engine
}

// The rectangle is given with its corners reversed (left 50, top 40, right 10, bottom 20). The
// item orders them: X 10, Y 20, width 50 - 10 = 40, height 40 - 20 = 20.
TEST(Items, ImageItemFromRectIsNormalised) {
  TpqImageItem item(TpqRect{50, 40, 10, 20});
  EXPECT_DOUBLE_EQ(item.X, 10);
  EXPECT_DOUBLE_EQ(item.Y, 20);
  EXPECT_DOUBLE_EQ(item.Width, 40);
  EXPECT_DOUBLE_EQ(item.Height, 20);
  EXPECT_EQ(item.BoxRect, (TpqRect{10, 20, 50, 40}));
}

}  // namespace
}  // namespace quill
