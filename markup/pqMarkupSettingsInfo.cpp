/*
 * Appends setting entries for the markup engines to a settings list. Each entry has a name, a
 * hint, and a getter and setter that reach the engine's preferences or properties.
 * AddMarkupSettings chooses the entries by the engine's dynamic type. An RTF engine gets its
 * picture and layout options. An HTML engine gets its file, script and navigator options, plus
 * contents-page options when it is also the extended engine. The RTF path also wraps the setter of
 * every entry named BackgroundImageDisplayType that is already in the list. Entries are only
 * appended or changed, never removed.
 */
#include "markup/pqMarkupSettingsInfo.h"

#include "markup/pqExHTMLEng.h"
#include "markup/pqRTFEng.h"

namespace quill {

namespace {

// The RTF engine's picture and text-layout options. It cannot tile a background picture:
// that value is refused here with the engine's own words, before the engine would show a
// message box and keep its old value.
void addRTFSettings(TpqSettingList& list) {
  using R = TpqRTFEngine;
  // Each entry binds typed lambdas to R, and the preference entries go through the engine's
  // RTFPreferences() object.
  list.push_back(BoolSetting<R>(
      "Preferences.GraphicDataInBinary",
      "picture data as raw bytes after \\bin instead of hexadecimal (never for bitmaps)",
      [](R& e) { return e.RTFPreferences().GraphicDataInBinary(); },
      [](R& e, bool v) { e.RTFPreferences().SetGraphicDataInBinary(v); }));
  list.push_back(BoolSetting<R>(
      "Preferences.MetafileAsImage", "place metafiles as pictures instead of replaying them",
      [](R& e) { return e.RTFPreferences().MetafileAsImage(); },
      [](R& e, bool v) { e.RTFPreferences().SetMetafileAsImage(v); }));
  list.push_back(EnumSetting<R>(
      "DocumentEncodingType",
      "etPositionalAccuracy: each text in a frame at its exact place; etEaseOfEditing: lines of tab-separated text",
      {{"etPositionalAccuracy", "Positional Accuracy"}, {"etEaseOfEditing", "Ease Of Editing"}},
      [](R& e) { return e.DocumentEncodingType(); },
      [](R& e, int v) { e.SetDocumentEncodingType(TpqRTFEncodingType(v)); }));
  // Scans every entry in the list, including those the caller added before; only an exact name
  // match is changed.
  for (TpqSettingInfo& info : list) {
    if (info.Name != "BackgroundImageDisplayType") continue;
    info.Hint += " (dtTile is refused: RTF cannot tile a picture)";
    // The init-captures copy the old setter and the entry before Set is replaced, so the wrapper
    // calls the old setter and not itself; without the copy it would recurse.
    info.Set = [set = info.Set, probe = info](TpqCustomDocumentEngine& e, const std::string& v) {
      // A value that parses to dtTile throws with the entry's name before the old setter runs, so
      // the engine keeps its value; every other value passes through unchanged.
      if (ParseEnum(probe, v) == dtTile)
        throw ESettingError(probe.Name, "The RTF Engine does not support Tile display type");
      set(e, v);
    };
  }
}

}  // namespace

bool AddMarkupSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list) {
  // The RTF test comes first and returns, so an RTF engine never receives the HTML entries.
  if (dynamic_cast<TpqRTFEngine*>(&engine)) {
    addRTFSettings(list);
    return true;
  }
  // Any engine that is neither RTF nor HTML leaves the list as it was and gets false.
  if (!dynamic_cast<TpqCustomHTMLEngine*>(&engine)) return false;
  using H = TpqCustomHTMLEngine;
  // Names under "Preferences." reach HTMLPreferences(); the other top-level names are properties
  // of the engine itself.
  list.push_back(BoolSetting<H>(
      "Preferences.SingleFile", "every page in one file instead of a file a page",
      [](H& e) { return e.HTMLPreferences().SingleFile(); },
      [](H& e, bool v) { e.HTMLPreferences().SetSingleFile(v); }));
  list.push_back(BoolSetting<H>(
      "Preferences.AutoScroll", "scroll the page slowly after loading",
      [](H& e) { return e.HTMLPreferences().AutoScroll(); },
      [](H& e, bool v) { e.HTMLPreferences().SetAutoScroll(v); }));
  list.push_back(BoolSetting<H>(
      "Preferences.OptimizeForIE", "absolute positioning by style rules",
      [](H& e) { return e.HTMLPreferences().OptimizeForIE(); },
      [](H& e, bool v) { e.HTMLPreferences().SetOptimizeForIE(v); }));
  list.push_back(BoolSetting<H>(
      "Preferences.PageEndLines", "a rule between pages of a single file",
      [](H& e) { return e.HTMLPreferences().PageEndLines(); },
      [](H& e, bool v) { e.HTMLPreferences().SetPageEndLines(v); }));
  list.push_back(BoolSetting<H>(
      "OutputStylesToCSSFile", "style rules in a separate style sheet", [](H& e) { return e.OutputStylesToCSSFile(); },
      [](H& e, bool v) { e.SetOutputStylesToCSSFile(v); }));
  list.push_back(PathSetting(StringSetting<H>(
      "CSSFileName", "empty: FileName_CSS.css; a name without a folder goes beside the output",
      [](H& e) { return e.CSSFileName(); }, [](H& e, const std::string& v) { e.SetCSSFileName(v); })));
  list.push_back(BoolSetting<H>(
      "OutputScriptsToJSFile", "page script in a separate file", [](H& e) { return e.OutputScriptsToJSFile(); },
      [](H& e, bool v) { e.SetOutputScriptsToJSFile(v); }));
  list.push_back(PathSetting(StringSetting<H>(
      "JSFileName", "empty: FileName_JS.js; a name without a folder goes beside the output",
      [](H& e) { return e.JSFileName(); }, [](H& e, const std::string& v) { e.SetJSFileName(v); })));

  list.push_back(BoolSetting<H>(
      "Navigator.Enabled", "links to the other pages on each page", [](H& e) { return e.Navigator().Enabled; },
      [](H& e, bool v) { e.Navigator().Enabled = v; }));
  list.push_back(BoolSetting<H>(
      "Navigator.UseTextLinks", "text links (else the link pictures)", [](H& e) { return e.Navigator().UseTextLinks; },
      [](H& e, bool v) { e.Navigator().UseTextLinks = v; }));
  // A static table of pointers to members, built once, gives the three colour entries one shared
  // shape with an empty hint.
  static const std::pair<const char*, TColor TpqHTMLNavigator::*> colors[] = {
      {"Navigator.LinkBackColor", &TpqHTMLNavigator::LinkBackColor},
      {"Navigator.LinkHoverForeColor", &TpqHTMLNavigator::LinkHoverForeColor},
      {"Navigator.LinkHoverBackColor", &TpqHTMLNavigator::LinkHoverBackColor}};
  for (const auto& entry : colors) {
    const auto field = entry.second;  // a copy the lambdas capture (not a binding)
    list.push_back(ColorSetting<H>(
        entry.first, "", [field](H& e) { return e.Navigator().*field; },
        [field](H& e, TColor v) { e.Navigator().*field = v; }));
  }
  // Ten string members of the navigator; the five whose names begin with "Navigator.LinkImage" are
  // marked as paths below.
  static const std::pair<const char*, std::string TpqHTMLNavigator::*> texts[] = {
      {"Navigator.LinkTextTOC", &TpqHTMLNavigator::LinkTextTOC},
      {"Navigator.LinkTextFirst", &TpqHTMLNavigator::LinkTextFirst},
      {"Navigator.LinkTextPrev", &TpqHTMLNavigator::LinkTextPrev},
      {"Navigator.LinkTextNext", &TpqHTMLNavigator::LinkTextNext},
      {"Navigator.LinkTextLast", &TpqHTMLNavigator::LinkTextLast},
      {"Navigator.LinkImageTOC", &TpqHTMLNavigator::LinkImageTOC},
      {"Navigator.LinkImageFirst", &TpqHTMLNavigator::LinkImageFirst},
      {"Navigator.LinkImagePrev", &TpqHTMLNavigator::LinkImagePrev},
      {"Navigator.LinkImageNext", &TpqHTMLNavigator::LinkImageNext},
      {"Navigator.LinkImageLast", &TpqHTMLNavigator::LinkImageLast}};
  for (const auto& entry : texts) {
    const auto field = entry.second;
    // The entry is built as a local so its Path flag can be set before it is moved into the list.
    TpqSettingInfo info = StringSetting<H>(
        entry.first, "", [field](H& e) { return e.Navigator().*field; },
        [field](H& e, const std::string& v) { e.Navigator().*field = v; });
    // The link pictures are files; the link texts are text.
    info.Path = std::string_view(entry.first).starts_with("Navigator.LinkImage");
    list.push_back(std::move(info));
  }
  // The lambda returns a reference, so the font entries change the navigator's own LinkFont and
  // not a copy.
  AddFontSettings<H>(list, "Navigator.LinkFont", "", [](H& e) -> TFont& { return e.Navigator().LinkFont; });
  // The setter receives an int and casts it straight to the navigator's enum type.
  list.push_back(EnumSetting<H>(
      "Navigator.NavigatorType", "", {{"ntFixedToScreen", "Fixed To Screen"}, {"ntFixedToPage", "Fixed To Page"}},
      [](H& e) { return e.Navigator().NavigatorType; },
      [](H& e, int v) { e.Navigator().NavigatorType = TpqHTMLNavigatorType(v); }));
  list.push_back(EnumSetting<H>(
      "Navigator.NavigatorOrientation", "", {{"noHorizontal", "Horizontal"}, {"noVertical", "Vertical"}},
      [](H& e) { return e.Navigator().NavigatorOrientation; },
      [](H& e, int v) { e.Navigator().NavigatorOrientation = TpqHTMLNavigatorOrientation(v); }));
  list.push_back(EnumSetting<H>(
      "Navigator.NavigatorPosition", "",
      {{"npTopLeft", "Top-Left"},
       {"npTopCenter", "Top-Center"},
       {"npTopRight", "Top-Right"},
       {"npCenterLeft", "Center-Left"},
       {"npCenter", "Center"},
       {"npCenterRight", "Center-Right"},
       {"npBottomLeft", "Bottom-Left"},
       {"npBottomCenter", "Bottom-Center"},
       {"npBottomRight", "Bottom-Right"}},
      [](H& e) { return e.Navigator().NavigatorPosition; },
      [](H& e, int v) { e.Navigator().NavigatorPosition = TpqHTMLNavigatorPosition(v); }));

  // Only an engine that also passes this cast gets the contents-page entries; a plain HTML engine
  // stops here with true.
  if (!dynamic_cast<TpqExHTMLEngine*>(&engine)) return true;
  using X = TpqExHTMLEngine;
  list.push_back(StringSetting<X>(
      "TOCPageSettings.Title", "title of the contents page", [](X& e) { return e.TOCPageSettings().Title; },
      [](X& e, const std::string& v) { e.TOCPageSettings().Title = v; }));
  // The title alignment uses the shared kHAlignmentValues table and casts the int back to
  // TpqHAlignment.
  list.push_back(EnumSetting<X>(
      "TOCPageSettings.TitleAlignment", "", kHAlignmentValues, [](X& e) { return e.TOCPageSettings().TitleAlignment; },
      [](X& e, int v) { e.TOCPageSettings().TitleAlignment = TpqHAlignment(v); }));
  // Both contents-page fonts are reached through references that TOCPageSettings() returns, so
  // edits land on the engine's settings.
  AddFontSettings<X>(list, "TOCPageSettings.ItemFont", "",
                     [](X& e) -> TFont& { return e.TOCPageSettings().ItemFont(); });
  AddFontSettings<X>(list, "TOCPageSettings.TitleFont", "",
                     [](X& e) -> TFont& { return e.TOCPageSettings().TitleFont(); });
  return true;
}

}  // namespace quill
