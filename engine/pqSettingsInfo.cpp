/*
 * Publishes an engine's settings as named text values: each entry has a name, type, hint and
 * getter/setter lambdas that turn engine state into text and back. The Parse and Text helpers
 * convert and validate values and raise ESettingError with the setting's name. AddDocumentSettings
 * fills a list for one engine, adding plain-sheet settings only for that engine kind. FindSetting
 * resolves a user's name; ApplySetting converts a UTF-8 value and calls the setter;
 * DescribeSettings lists each entry with the engine's current value.
 */
#include "engine/pqSettingsInfo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/pqCstPlnEng.h"
#include "platform/CodePage.h"

namespace quill {

namespace {

// Byte by byte through unsigned char, so bytes above 127 do not reach tolower as negative values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Strips spaces and tabs only; an all-blank string becomes empty.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Joins value names with ", " for error messages and listings.
std::string valueList(const TpqSettingInfo& info) {
  std::string out;
  for (const TpqSettingValue& v : info.Values) out += (out.empty() ? "" : ", ") + v.Name;
  return out;
}

// The picture behind every page, given as a picture file. The engine keeps the picture, not
// its file name, so the value reads back as the picture's size; giving that text again (as a
// dialog does with what it showed) keeps the picture.
std::string pictureText(const TPicture& p) {
  // Empty for no picture, so an empty setting reads back as empty.
  return p.Empty() ? std::string() : "(picture " + IntText(p.Width()) + " x " + IntText(p.Height()) + ")";
}

TpqSettingInfo backgroundImageSetting() {
  using E = TpqCustomDocumentEngine;
  return PathSetting(StringSetting<E>(
      "BackgroundImage", "picture file drawn behind every page (BMP, PNG, JPEG, GIF, TIFF, ICO, EMF, WMF); empty: none",
      [](E& e) { return pictureText(e.BackgroundImage()); },
      [](E& e, const std::string& v) {
        // Giving back the text that was read does not try to open a file with that name; the
        // current picture stays.
        if (v == pictureText(e.BackgroundImage())) return;
        TPicture picture;
        // An empty value leaves picture empty, which removes the background picture.
        if (!v.empty()) {
          try {
            picture.LoadFromFile(v);
          } catch (const Exception& x) {
            // A load failure is raised under this setting's name, with the loader's message.
            throw ESettingError("BackgroundImage", "BackgroundImage: " + x.Message());
          }
        }
        e.SetBackgroundImage(picture);
      }));
}

// Engine text as UTF-8 for a listing, and back for a value given as UTF-8.
bool isText(const TpqSettingInfo& info) { return (info.Type == stString || info.Type == stChar) && !info.Path; }

}  // namespace

// Any value outside the enum reads as "?".
std::string SettingTypeName(TpqSettingType t) {
  switch (t) {
    case stBoolean: return "Boolean";
    case stInteger: return "Integer";
    case stFloat: return "Float";
    case stString: return "String";
    case stChar: return "Char";
    case stEnumeration: return "Enumeration";
    case stSet: return "Set";
    case stColor: return "Color";
  }
  return "?";
}

// An exact match wins over a case-insensitive one; among equals the first value counts. Example:
// "pfdevice" finds index 0 of kPixelFormatValues through the second loop. Gives -1 when nothing
// matches.
int TpqSettingInfo::IndexOf(const std::string& valueName) const {
  for (size_t i = 0; i < Values.size(); ++i)
    if (Values[i].Name == valueName) return static_cast<int>(i);
  std::string l = lower(valueName);
  for (size_t i = 0; i < Values.size(); ++i)
    if (lower(Values[i].Name) == l) return static_cast<int>(i);
  return -1;
}

std::string BoolText(bool v) { return v ? "true" : "false"; }
std::string IntText(long long v) { return std::to_string(v); }

// Example: 0.1 + 0.2 is stored as 0.30000000000000004 and printed as "0.3".
std::string FloatText(double v) {
  char buf[64];
  // Ten significant digits: enough for any length a user types, without the binary noise.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

// The low byte of the RGB value is printed first: a value of 0x123456 gives "#563412". ParseColor
// reverses this.
std::string ColorText(TColor c) {
  char buf[16];
  unsigned v = ColorToRGB(c) & 0xFFFFFF;
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return buf;
}

// Trimmed and case-insensitive, so " YES " is true; the message shows the text as given.
bool ParseBool(const std::string& name, const std::string& text) {
  std::string l = lower(trim(text));
  if (l == "true" || l == "1" || l == "yes" || l == "on") return true;
  if (l == "false" || l == "0" || l == "no" || l == "off") return false;
  throw ESettingError(name, name + " needs true or false, not '" + text + "'");
}

// from_chars rejects a leading '+', trailing characters ("42x") and values that do not fit a long
// long; " 42 " gives 42. min and max are inclusive.
long long ParseInt(const std::string& name, const std::string& text, long long min, long long max) {
  std::string t = trim(text);
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    throw ESettingError(name, name + " needs a whole number, not '" + text + "'");
  if (v < min || v > max)
    throw ESettingError(name, name + " must be from " + IntText(min) + " to " + IntText(max) + ", not " + t);
  return v;
}

// from_chars always uses '.' whatever the locale and accepts "1e3"; "inf" and "nan" parse but fail
// the isfinite test.
double ParseFloat(const std::string& name, const std::string& text) {
  std::string t = trim(text);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
    throw ESettingError(name, name + " needs a number such as 1.5, not '" + text + "'");
  return v;
}

// Only '#' with exactly six hex digits is taken. Example: "#FF8000" reads as 0xFF8000, and moving
// the outer bytes gives 0x0080FF, red in the low byte, which ColorText prints as "#FF8000" again.
TColor ParseColor(const std::string& name, const std::string& text) {
  std::string t = trim(text);
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (t.size() == 7 && t[0] == '#' && std::all_of(t.begin() + 1, t.end(), hex)) {
    unsigned rgb = static_cast<unsigned>(std::stoul(t.substr(1), nullptr, 16));
    return static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
  }
  throw ESettingError(name, name + " needs a colour as #RRGGBB, not '" + text + "'");
}

// The index is cast straight to the engine's enum by the setters, so each Values list must follow
// its enum's order.
int ParseEnum(const TpqSettingInfo& info, const std::string& text) {
  int i = info.IndexOf(trim(text));
  if (i < 0) throw ESettingError(info.Name, info.Name + " needs one of " + valueList(info) + ", not '" + text + "'");
  return i;
}

// Items are comma separated and trimmed, and value i sets bit i. Example for ItemsToRender: "Text,
// Shape" gives 1 | 4 = 5. "" and "[]" give 0; a blank item such as the one after "Text," fails to
// match unless a value has an empty name.
uint32_t ParseSet(const TpqSettingInfo& info, const std::string& text) {
  uint32_t bits = 0;
  std::string t = trim(text);
  if (t == "[]") t.clear();
  size_t pos = 0;
  while (pos <= t.size() && !t.empty()) {
    size_t comma = t.find(',', pos);
    std::string item = trim(t.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    int i = info.IndexOf(item);
    if (i < 0)
      throw ESettingError(info.Name,
                          info.Name + " takes a comma list of " + valueList(info) + "; '" + item + "' is none of them");
    bits |= uint32_t(1) << i;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return bits;
}

// Joined with "," only, in value order, so ParseSet reads the text back to the same bits.
std::string SetText(const TpqSettingInfo& info, uint32_t bits) {
  std::string out;
  for (size_t i = 0; i < info.Values.size(); ++i)
    if (bits & (uint32_t(1) << i)) out += (out.empty() ? "" : ",") + info.Values[i].Name;
  return out;
}

// Checks only the characters and that no comma-separated item is blank: "1,,3" is refused, while
// "5--2" passes because the form inside an item is not checked.
std::string PageRangeProblem(const std::string& range) {
  // Nothing at all is the whole document.
  if (range.find_first_not_of(' ') == std::string::npos) return "";
  if (range.find_first_not_of("0123456789,- ") != std::string::npos)
    return "'" + range + "' is not a page range such as 1,3,5-12";
  size_t pos = 0;
  for (;;) {
    const size_t comma = range.find(',', pos);
    const std::string item = range.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (item.find_first_not_of(' ') == std::string::npos)
      return "'" + range + "' has an empty item; give page numbers and ranges such as 1,3,5-12";
    if (comma == std::string::npos) return "";
    pos = comma + 1;
  }
}

// Index order is cast to TPixelFormat by the ImagePixelFormat setter.
const std::vector<TpqSettingValue> kPixelFormatValues = {
    {"pfDevice", "Device"}, {"pf1bit", "1 bit"},   {"pf4bit", "4 bit"},   {"pf8bit", "8 bit"},
    {"pf15bit", "15 bit"},  {"pf16bit", "16 bit"}, {"pf24bit", "24 bit"}, {"pf32bit", "32 bit"}};

const std::vector<TpqSettingValue> kHAlignmentValues = {
    {"haLeft", "Left"}, {"haRight", "Right"}, {"haCenter", "Center"}, {"haJustify", "Justify"}};

// The list keeps push order, which is also the order DescribeSettings prints.
void AddDocumentSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list) {
  using E = TpqCustomDocumentEngine;
  // Value order must follow TpqUnitType, since the setter casts the index.
  list.push_back(EnumSetting<E>(
      "MeasurementUnit", "unit of the Page lengths and of every public coordinate",
      {{"muPixels", "Pixels"},
       {"muInches", "Inches"},
       {"muMM", "Millimetres"},
       {"muPoints", "Points"},
       {"muTwips", "Twips"}},
      [](E& e) { return e.MeasurementUnit(); }, [](E& e, int v) { e.SetMeasurementUnit(TpqUnitType(v)); }));
  // Order follows TpqPaperSize and so the rows of the paper table, with psCustom last.
  list.push_back(EnumSetting<E>(
      "Page.PaperSize", "paper size; psCustom keeps Page.Width and Page.Height",
      {{"psLetter", "Letter"},
       {"psLetterSmall", "Letter Small"},
       {"psTabloid", "Tabloid"},
       {"psLedger", "Ledger"},
       {"psLegal", "Legal"},
       {"psStatement", "Statement"},
       {"psExecutive", "Executive"},
       {"psA3", "A3"},
       {"psA4", "A4"},
       {"psA4Small", "A4 Small"},
       {"psA5", "A5"},
       {"psB4", "B4"},
       {"psB5", "B5"},
       {"psFolio", "Folio"},
       {"psQuarto", "Quarto"},
       {"ps10X14", "10 x 14"},
       {"ps11X17", "11 x 17"},
       {"psNote", "Note"},
       {"psEnv10", "Envelope #10"},
       {"psEnv11", "Envelope #11"},
       {"psEnv12", "Envelope #12"},
       {"psEnv14", "Envelope #14"},
       {"psCSheet", "C Sheet"},
       {"psDSheet", "D Sheet"},
       {"psESheet", "E Sheet"},
       {"psEnvDL", "Envelope DL"},
       {"psEnvC5", "Envelope C5"},
       {"psEnvC3", "Envelope C3"},
       {"psEnvC4", "Envelope C4"},
       {"psEnvC6", "Envelope C6"},
       {"psEnvC65", "Envelope C65"},
       {"psEnvB4", "Envelope B4"},
       {"psEnvB5", "Envelope B5"},
       {"psEnvB6", "Envelope B6"},
       {"psEnvItaly", "Envelope Italy"},
       {"psEnvMonarch", "Envelope Monarch"},
       {"psEnvPersonal", "Envelope Personal"},
       {"psFanfoldUS", "Fanfold US"},
       {"psFanfoldStdGerman", "Fanfold German"},
       {"psISOB4", "ISO B4"},
       {"psCustom", "Custom"}},
      [](E& e) { return e.Page().PaperSize(); }, [](E& e, int v) { e.Page().SetPaperSize(TpqPaperSize(v)); }));
  // Landscape first, as the index cast needs it to follow TpqPrinterOrientation.
  list.push_back(EnumSetting<E>(
      "Page.Orientation", "a change swaps the page's width and height",
      {{"poLandScape", "Landscape"}, {"poPortrait", "Portrait"}}, [](E& e) { return e.Page().Orientation(); },
      [](E& e, int v) { e.Page().SetOrientation(TpqPrinterOrientation(v)); }));
  static const std::pair<const char*, TpqPageLength> lengths[] = {{"Page.Width", plWidth},
                                                                  {"Page.Height", plHeight},
                                                                  {"Page.LeftMargin", plLeftMargin},
                                                                  {"Page.RightMargin", plRightMargin},
                                                                  {"Page.TopMargin", plTopMargin},
                                                                  {"Page.BottomMargin", plBottomMargin},
                                                                  {"Page.HeaderHeight", plHeaderHeight},
                                                                  {"Page.FooterHeight", plFooterHeight}};
  for (const auto& entry : lengths) {
    const char* name = entry.first;  // named copies: lambdas capture them (not bindings)
    const TpqPageLength which = entry.second;
    bool size = which == plWidth || which == plHeight;
    TpqSettingInfo info = FloatSetting<E>(
        name, size ? "in MeasurementUnit; set Page.PaperSize=psCustom first" : "in MeasurementUnit", size,
        [which](E& e) { return e.Page().Length(which); },
        [which, name](E& e, double v) {
          // Negative lengths are refused for all eight lengths.
          if (v < 0) throw ESettingError(name, std::string(name) + " cannot be negative");
          // TpqPageSettings would ignore the change silently, so here it raises instead; giving
          // the current value again (within 1e-9) is accepted so a listed value can be applied
          // back.
          if ((which == plWidth || which == plHeight) && e.Page().PaperSize() != psCustom &&
              std::fabs(v - e.Page().Length(which)) > 1e-9)
            throw ESettingError(name, std::string(name) + " can be set only with Page.PaperSize=psCustom");
          // Converted through the engine page's unit factor into stored pixels.
          e.Page().SetLength(which, v);
        });
    list.push_back(std::move(info));
  }

  // OutputToUserStream is not published.
  list.push_back(BoolSetting<E>(
      "Preferences.OpenAfterCreate", "open the first written file with the desktop",
      [](E& e) { return e.Preferences().OpenAfterCreate(); },
      [](E& e, bool v) { e.Preferences().SetOpenAfterCreate(v); }));
  list.push_back(BoolSetting<E>(
      "Preferences.EmailAfterCreate", "collect the written files as mail attachments",
      [](E& e) { return e.Preferences().EmailAfterCreate(); },
      [](E& e, bool v) { e.Preferences().SetEmailAfterCreate(v); }));
  list.push_back(BoolSetting<E>(
      "Preferences.ProcessAfterEachPage", "write each page as soon as it is finished",
      [](E& e) { return e.Preferences().ProcessAfterEachPage(); },
      [](E& e, bool v) { e.Preferences().SetProcessAfterEachPage(v); }));
  list.push_back(BoolSetting<E>(
      "Preferences.ShowSetupDialog", "show the engine's setup dialog before writing",
      [](E& e) { return e.Preferences().ShowSetupDialog(); },
      [](E& e, bool v) { e.Preferences().SetShowSetupDialog(v); }));

  list.push_back(StringSetting<E>(
      "DocInfo.Author", "", [](E& e) { return e.DocInfo().Author(); },
      [](E& e, const std::string& v) { e.DocInfo().SetAuthor(v); }));
  list.push_back(StringSetting<E>(
      "DocInfo.Creator", "", [](E& e) { return e.DocInfo().Creator(); },
      [](E& e, const std::string& v) { e.DocInfo().SetCreator(v); }));
  list.push_back(StringSetting<E>(
      "DocInfo.Keywords", "", [](E& e) { return e.DocInfo().Keywords(); },
      [](E& e, const std::string& v) { e.DocInfo().SetKeywords(v); }));
  list.push_back(StringSetting<E>(
      "DocInfo.Subject", "", [](E& e) { return e.DocInfo().Subject(); },
      [](E& e, const std::string& v) { e.DocInfo().SetSubject(v); }));
  // SetTitle clears any UTF-8 title; ApplySetting has already turned the UTF-8 input into the code
  // page.
  list.push_back(StringSetting<E>(
      "DocInfo.Title", "", [](E& e) { return e.DocInfo().Title(); },
      [](E& e, const std::string& v) { e.DocInfo().SetTitle(v); }));

  // The wrapped setter below is the only way a refusal shows up here, since the engine's check
  // keeps the old value without raising.
  TpqSettingInfo format = EnumSetting<E>(
      "ImageSettings.OutputImageFormat", "format pictures are stored in where the output format lets it choose",
      {{"ifBMP", "BMP"}, {"ifJPEG", "JPEG"}, {"ifGIF", "GIF"}, {"ifPNG", "PNG"}, {"ifMetafile", "Metafile"}},
      [](E& e) { return e.ImageSettings().OutputImageFormat(); },
      [](E& e, int v) { e.ImageSettings().SetOutputImageFormat(TpqOutputImageFormat(v)); });
  // The engine refuses formats it cannot write and keeps the old one; say so.
  format.Set = [set = format.Set, values = format.Values](E& e, const std::string& v) {
    set(e, v);
    // A minimal entry, enough for ParseEnum to turn v into the index the setter was meant to
    // store.
    TpqSettingInfo probe;
    probe.Name = "ImageSettings.OutputImageFormat";
    probe.Values = values;
    // If the stored format differs from the requested one, the engine refused it.
    if (e.ImageSettings().OutputImageFormat() != ParseEnum(probe, v))
      throw ESettingError(probe.Name, probe.Name + "=" + v + " is not supported by this output format");
  };
  list.push_back(std::move(format));
  list.push_back(EnumSetting<E>(
      "ImageSettings.ImagePixelFormat", "colour depth of pictures made from drawings", kPixelFormatValues,
      [](E& e) { return e.ImageSettings().ImagePixelFormat(); },
      [](E& e, int v) { e.ImageSettings().SetImagePixelFormat(TPixelFormat(v)); }));
  // The range matches the clamp in SetJPEGQuality.
  list.push_back(IntSetting<E>(
      "ImageSettings.JPEGQuality", "1 (smallest) to 100 (best)", 1, 100,
      [](E& e) { return e.ImageSettings().JPEGQuality(); }, [](E& e, int v) { e.ImageSettings().SetJPEGQuality(v); }));
  list.push_back(IntSetting<E>(
      "ImageSettings.SourceDPI", "resolution pictures are assumed to have", 1, 10000,
      [](E& e) { return e.ImageSettings().SourceDPI(); }, [](E& e, int v) { e.ImageSettings().SetSourceDPI(v); }));
  static const std::pair<const char*, bool TpqImageSettings::*> flags[] = {
      {"ImageSettings.Center", &TpqImageSettings::Center},
      {"ImageSettings.ActualSize", &TpqImageSettings::ActualSize},
      {"ImageSettings.Stretch", &TpqImageSettings::Stretch},
      {"ImageSettings.Transparent", &TpqImageSettings::Transparent},
      {"ImageSettings.KeepAspectRatio", &TpqImageSettings::KeepAspectRatio},
      {"ImageSettings.DrawFrame", &TpqImageSettings::DrawFrame}};
  // These write the member directly through the member pointer.
  for (const auto& entry : flags) {
    const auto field = entry.second;  // a copy the lambdas capture (not a binding)
    list.push_back(BoolSetting<E>(
        entry.first, "picture placement", [field](E& e) { return e.ImageSettings().*field; },
        [field](E& e, bool v) { e.ImageSettings().*field = v; }));
  }

  list.push_back(ColorSetting<E>(
      "BackgroundColor", "colour behind every page", [](E& e) { return e.BackgroundColor(); },
      [](E& e, TColor v) { e.SetBackgroundColor(v); }));
  list.push_back(EnumSetting<E>(
      "BackgroundImageDisplayType", "where the background picture goes on the page",
      {{"dtTile", "Tile"},
       {"dtTopLeft", "Top-Left"},
       {"dtTopCenter", "Top-Center"},
       {"dtTopRight", "Top-Right"},
       {"dtCenterLeft", "Center-Left"},
       {"dtCenter", "Center"},
       {"dtCenterRight", "Center-Right"},
       {"dtBottomLeft", "Bottom-Left"},
       {"dtBottomCenter", "Bottom-Center"},
       {"dtBottomRight", "Bottom-Right"}},
      [](E& e) { return e.BackgroundImageDisplayType(); },
      [](E& e, int v) { e.SetBackgroundImageDisplayType(TpqBackgroundDisplayType(v)); }));
  list.push_back(backgroundImageSetting());
  // Bits follow the value order: Text 1, Image 2, Shape 4.
  list.push_back(SetSetting<E>(
      "ItemsToRender", "kinds of item written", {{"irText", "Text"}, {"irImage", "Image"}, {"irShape", "Shape"}},
      [](E& e) { return e.ItemsToRender().Bits(); },
      [](E& e, uint32_t v) { e.SetItemsToRender(TpqItemsToRender::FromBits(v)); }));
  list.push_back(StringSetting<E>(
      "PagesToRender", "page numbers and ranges such as 1,3,5-12; empty for all",
      [](E& e) { return e.PagesToRender(); },
      [](E& e, const std::string& v) {
        // The range is checked before the engine sees it, so a bad value leaves PagesToRender
        // unchanged.
        const std::string problem = PageRangeProblem(v);
        if (!problem.empty()) throw ESettingError("PagesToRender", "PagesToRender: " + problem);
        e.SetPagesToRender(v);
      }));
  AddFontSettings<E>(list, "DefaultFont", "font of text that names none",
                     [](E& e) -> TFont& { return e.DefaultFont(); });

  // Added only when the engine is a plain-sheet engine, so other engines do not list this setting.
  if (dynamic_cast<TpqCustomPlainsheetEngine*>(&engine)) {
    using P = TpqCustomPlainsheetEngine;
    list.push_back(BoolSetting<P>(
        "Preferences.ActiveHyperLinks", "turn web addresses in the text into links",
        [](P& e) { return e.PlainSheetPreferences().ActiveHyperLinks(); },
        [](P& e, bool v) { e.PlainSheetPreferences().SetActiveHyperLinks(v); }));
  }
}

// Tries an exact name, then a case-insensitive one, then a short name that is the whole part after
// a dot of exactly one entry. Example: "author" finds "DocInfo.Author". Two entries ending in the
// same part give nullptr rather than a guess.
const TpqSettingInfo* FindSetting(const TpqSettingList& list, const std::string& name) {
  for (const TpqSettingInfo& i : list)
    if (i.Name == name) return &i;
  std::string l = lower(name);
  for (const TpqSettingInfo& i : list)
    if (lower(i.Name) == l) return &i;
  // A short name that ends exactly one published name: "EmbedTrueTypeFonts" for
  // "Preferences.EmbedTrueTypeFonts".
  const TpqSettingInfo* found = nullptr;
  for (const TpqSettingInfo& i : list) {
    std::string n = lower(i.Name);
    // The '.' test stops "Width" from matching a name that merely ends in "width" inside a longer
    // word.
    if (n.size() > l.size() && n.compare(n.size() - l.size(), l.size(), l) == 0 && n[n.size() - l.size() - 1] == '.') {
      if (found) return nullptr;
      found = &i;
    }
  }
  return found;
}

void ApplySetting(const TpqSettingList& list, TpqCustomDocumentEngine& engine, const std::string& name,
                  const std::string& value) {
  const TpqSettingInfo* info = FindSetting(list, name);
  if (!info) throw ESettingError(name, "unknown setting '" + name + "' for this output format (see --list-settings)");
  // Password settings are refused here before their setter is called.
  if (info->Secret)
    throw ESettingError(info->Name,
                        info->Name + " is a password and cannot be given as a setting; use a password file");
  // Command-line text is UTF-8; text settings that are not paths are converted to the code page
  // before their setter parses them.
  info->Set(engine, isText(*info) ? Utf8ToAnsi(value) : value);
}

// The "default" shown is what the engine holds at the time of the call, so settings applied
// earlier appear as their values.
std::string DescribeSettings(const TpqSettingList& list, TpqCustomDocumentEngine& engine) {
  std::string out;
  for (const TpqSettingInfo& i : list) {
    out += i.Name + "  " + SettingTypeName(i.Type);
    if (!i.Values.empty()) out += " (" + valueList(i) + ")";
    // Min equal to INT_MIN marks an integer setting with no published range.
    if (i.Type == stInteger && i.Min != INT_MIN) out += " (" + IntText(i.Min) + ".." + IntText(i.Max) + ")";
    // A password's value is never read for the listing.
    if (i.Secret)
      out += "  password file only";
    else
      out += "  default: " + (i.Type == stString ? "\"" + (isText(i) ? AnsiToUtf8(i.Get(engine)) : i.Get(engine)) + "\""
                                                 : i.Get(engine));
    if (!i.Hint.empty()) out += "  - " + i.Hint;
    out += "\n";
  }
  return out;
}

}  // namespace quill
