/*
 * Publishes a PDF engine's options as named settings, each pairing a path-like key and a short
 * description with a getter and setter lambda on the engine. The one function checks the engine's
 * runtime type twice: any custom PDF engine gets the font and compression entries, and only the
 * extended engine also gets encryption and viewer-preference entries. Enum entries carry their
 * names and display labels, while the lambdas move values in and out as plain ints, bools, strings
 * or bit masks.
 */
#include "pdf/pqPDFSettingsInfo.h"

#include "pdf/pqExPDFEng.h"

namespace quill {

bool AddPDFSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list) {
  // When the engine is not a TpqCustomPDFEngine the function returns false before anything is
  // pushed, so the caller's list is left exactly as it came in.
  if (!dynamic_cast<TpqCustomPDFEngine*>(&engine)) return false;
  using C = TpqCustomPDFEngine;
  // In each enum setting the setter casts the int it receives straight to the engine's enum type,
  // so the ints the list hands over must be values of that enum.
  list.push_back(EnumSetting<C>(
      "Preferences.EmbedTrueTypeFonts", "TrueType fonts written into the file",
      {{"etfNone", "None"}, {"etfFull", "Full"}, {"etfSubset", "Subset"}},
      [](C& e) { return e.PDFPreferences().EmbedTrueTypeFonts(); },
      [](C& e, int v) { e.PDFPreferences().SetEmbedTrueTypeFonts(TpqTTFontEmbedding(v)); }));
  list.push_back(EnumSetting<C>(
      "FontEncoding", "encoding of the standard fonts",
      {{"feWinAnsiEncoding", "WinAnsiEncoding"},
       {"feMacRomanEncoding", "MacRomanEncoding"},
       {"feMacExpertEncoding", "MacExpertEncoding"},
       {"feStandardEncoding", "StandardEncoding"},
       {"fePDFDocEncoding", "PDFDocEncoding"}},
      [](C& e) { return e.FontEncoding(); }, [](C& e, int v) { e.SetFontEncoding(TpqPDFFontEncoding(v)); }));
  // Compression is exposed as two entries, the on/off switch here and the level below, each
  // reading and writing through the engine's Compression() object.
  list.push_back(BoolSetting<C>(
      "Compression.Enabled", "deflate the page content streams", [](C& e) { return e.Compression().Enabled(); },
      [](C& e, bool v) { e.Compression().SetEnabled(v); }));
  list.push_back(EnumSetting<C>(
      "Compression.Level", "deflate level of the page content streams",
      {{"clFastest", "Fastest"}, {"clNormal", "Normal"}, {"clMaxCompress", "Maximum"}},
      [](C& e) { return e.Compression().Level(); },
      [](C& e, int v) { e.Compression().SetLevel(TpqCompressionLevel(v)); }));

  // A custom PDF engine that is not the extended one stops after the four entries above and still
  // returns true, since it is a PDF engine.
  auto* ex = dynamic_cast<TpqExPDFEngine*>(&engine);
  if (!ex) return true;
  using X = TpqExPDFEngine;
  list.push_back(BoolSetting<X>(
      "Encryption.Enabled", "encrypt the document (RC4)", [](X& e) { return e.Encryption().Enabled(); },
      [](X& e, bool v) { e.Encryption().SetEnabled(v); }));
  // The key length is a separate entry from Encryption.Enabled, so it can be set whether or not
  // encryption is on.
  list.push_back(EnumSetting<X>(
      "Encryption.Level", "key length", {{"el40bit", "40 Bit"}, {"el128bit", "128 Bit"}},
      [](X& e) { return e.Encryption().Level(); },
      [](X& e, int v) { e.Encryption().SetLevel(TpqPDFEncryptionLevel(v)); }));
  // The two password settings are built into locals rather than pushed directly, because each must
  // be marked Secret before it is moved into the list.
  TpqSettingInfo owner = StringSetting<X>(
      "Encryption.OwnerPassword", "lifts every restriction", [](X& e) { return e.Encryption().OwnerPassword(); },
      [](X& e, const std::string& v) { e.Encryption().SetOwnerPassword(v); });
  owner.Secret = true;
  // owner is moved from and is not touched again; user below follows the same pattern.
  list.push_back(std::move(owner));
  TpqSettingInfo user = StringSetting<X>(
      "Encryption.UserPassword", "opens the document", [](X& e) { return e.Encryption().UserPassword(); },
      [](X& e, const std::string& v) { e.Encryption().SetUserPassword(v); });
  user.Secret = true;
  list.push_back(std::move(user));
  // The permissions travel as a uint32_t: the getter returns UserPermissions().Bits() and the
  // setter rebuilds the set with TpqUserPermissions::FromBits. The setter passes any mask through
  // without reading Encryption.Level, whatever the description says about el128bit.
  list.push_back(SetSetting<X>(
      "Encryption.UserPermissions", "what the user password allows; the last four need el128bit",
      {{"AllowCopy", "Copy"},
       {"AllowModify", "Modify"},
       {"AllowPrint", "Print"},
       {"AllowAnnotation", "Annotation"},
       {"AllowFormFill", "Form Fill"},
       {"AllowAccessibility", "Accessibility"},
       {"AllowDocAssembly", "Document Assembly"},
       {"AllowHighResPrint", "High Resolution Print"}},
      [](X& e) { return e.Encryption().UserPermissions().Bits(); },
      [](X& e, uint32_t v) { e.Encryption().SetUserPermissions(TpqUserPermissions::FromBits(v)); }));

  // The viewer-preference entries from here on all reach the engine through ViewerPreferences();
  // the last two go one level deeper, into its PresentationMode().
  list.push_back(EnumSetting<X>(
      "ViewerPreferences.PageLayout", "page arrangement the reader opens with",
      {{"plSinglePage", "Single Page"},
       {"plOneColumn", "One Column"},
       {"plTwoColumnLeft", "Two Column Left"},
       {"plTwoColumnRight", "Two Column Right"}},
      [](X& e) { return e.ViewerPreferences().PageLayout(); },
      [](X& e, int v) { e.ViewerPreferences().SetPageLayout(TpqPageLayout(v)); }));
  list.push_back(EnumSetting<X>(
      "ViewerPreferences.PageMode", "panel the reader opens with",
      {{"pmUseNone", "None"},
       {"pmUseOutlines", "Outlines"},
       {"pmUseThumbs", "Thumbnails"},
       {"pmFullScreen", "Full Screen"}},
      [](X& e) { return e.ViewerPreferences().PageMode(); },
      [](X& e, int v) { e.ViewerPreferences().SetPageMode(TpqPageMode(v)); }));
  list.push_back(EnumSetting<X>(
      "ViewerPreferences.NonFullScreenPageMode", "panel on leaving full-screen mode",
      {{"nfspmUseNone", "None"}, {"nfspmUseOutlines", "Outlines"}, {"nfspmUseThumbs", "Thumbnails"}},
      [](X& e) { return e.ViewerPreferences().NonFullScreenPageMode(); },
      [](X& e, int v) { e.ViewerPreferences().SetNonFullScreenPageMode(TpqNonFullScreenPageMode(v)); }));
  // HideToolBar, HideMenuBar and CenterWindow are given empty description strings.
  list.push_back(BoolSetting<X>(
      "ViewerPreferences.HideToolBar", "", [](X& e) { return e.ViewerPreferences().HideToolBar(); },
      [](X& e, bool v) { e.ViewerPreferences().SetHideToolBar(v); }));
  list.push_back(BoolSetting<X>(
      "ViewerPreferences.HideMenuBar", "", [](X& e) { return e.ViewerPreferences().HideMenuBar(); },
      [](X& e, bool v) { e.ViewerPreferences().SetHideMenuBar(v); }));
  list.push_back(BoolSetting<X>(
      "ViewerPreferences.HideWindowUI", "hide the reader's navigation controls",
      [](X& e) { return e.ViewerPreferences().HideWindowUI(); },
      [](X& e, bool v) { e.ViewerPreferences().SetHideWindowUI(v); }));
  list.push_back(BoolSetting<X>(
      "ViewerPreferences.FitWindow", "size the window to the first page",
      [](X& e) { return e.ViewerPreferences().FitWindow(); },
      [](X& e, bool v) { e.ViewerPreferences().SetFitWindow(v); }));
  list.push_back(BoolSetting<X>(
      "ViewerPreferences.CenterWindow", "", [](X& e) { return e.ViewerPreferences().CenterWindow(); },
      [](X& e, bool v) { e.ViewerPreferences().SetCenterWindow(v); }));
  // This list offers seventeen effect names, beginning with teNone; the setter casts the received
  // int to TpqTransitionEffect.
  list.push_back(EnumSetting<X>(
      "ViewerPreferences.PresentationMode.TransitionEffect", "page transition in full-screen mode",
      {{"teNone", "None"},
       {"teSplitHorizontalInward", "Split Horizontal Inward"},
       {"teSplitHorizontalOutward", "Split Horizontal Outward"},
       {"teSplitVerticalInward", "Split Vertical Inward"},
       {"teSplitVerticalOutward", "Split Vertical Outward"},
       {"teBlindsHorizontal", "Blinds Horizontal"},
       {"teBlindsVertical", "Blinds Vertical"},
       {"teBoxInward", "Box Inward"},
       {"teBoxOutward", "Box Outward"},
       {"teWipeLeftToRight", "Wipe Left To Right"},
       {"teWipeBottomToTop", "Wipe Bottom To Top"},
       {"teWipeRightToLeft", "Wipe Right To Left"},
       {"teWipeTopToBottom", "Wipe Top To Bottom"},
       {"teDissolve", "Dissolve"},
       {"teGlitterLeftToRight", "Glitter Left To Right"},
       {"teGlitterTopToBottom", "Glitter Top To Bottom"},
       {"teGlitterTopLeftToBottomRight", "Glitter Top-Left To Bottom-Right"}},
      [](X& e) { return e.ViewerPreferences().PresentationMode().TransitionEffect(); },
      [](X& e, int v) { e.ViewerPreferences().PresentationMode().SetTransitionEffect(TpqTransitionEffect(v)); }));
  // The integer duration is bounded to 0 .. 3600 seconds, which is at most one hour per page.
  list.push_back(IntSetting<X>(
      "ViewerPreferences.PresentationMode.Duration", "seconds each page is shown", 0, 3600,
      [](X& e) { return e.ViewerPreferences().PresentationMode().Duration(); },
      [](X& e, int v) { e.ViewerPreferences().PresentationMode().SetDuration(v); }));
  // For the extended engine the list has grown by nineteen entries: four shared PDF entries and
  // fifteen extended ones.
  return true;
}

}  // namespace quill
