// The published settings of an engine, described once: name, type, allowed values, a short
// hint, and how to read and write each one through the engine's own accessors.
//
// The converter's --set/--list-settings and the setup dialogs' field bindings both work from
// these descriptions, so a setting added here appears in both. Values travel as text:
//   Boolean      true/false (also 1/0, yes/no, on/off when read)
//   Integer      decimal, kept to [Min, Max]
//   Float        a locale-free decimal with '.'
//   String       the bytes as given
//   Char         exactly one character
//   Enumeration  one of the value names ("clMaxCompress")
//   Set          value names separated by commas ("irText,irShape"; "" is the empty set)
//   Color        "#RRGGBB" (system colours as the colour they stand for)
// Texts (String, Char) are held by the engine in the system code page; the text interface
// (ApplySetting, DescribeSettings) speaks UTF-8 and converts at the boundary, except for
// file names (Path), which are the file system's own bytes. Get and Set work in the engine's
// bytes, as the dialogs do.
// Secret settings (passwords) are described so that dialogs can bind them, but the text
// interface refuses them: passwords never travel on a command line.
//
// The engine unit knows nothing of the families; EngineSettings collects the base settings
// and then asks each family's description unit whether the engine is one of its own.
#pragma once

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"
#include "platform/SysUtils.h"

namespace quill {

enum TpqSettingType : uint8_t { stBoolean, stInteger, stFloat, stString, stChar, stEnumeration, stSet, stColor };

// "Boolean", "Integer" ... for listings.
std::string SettingTypeName(TpqSettingType t);

// One value of an enumeration or set: the value name and the caption a dialog shows.
struct TpqSettingValue {
  std::string Name;
  std::string Caption;
};

// A bad value or an unknown name. Name is the setting; the message says what is wrong.
class ESettingError : public Exception {
public:
  ESettingError(std::string name, const std::string& message) : Exception(message), fName(std::move(name)) {}
  const char* ClassName() const override { return "ESettingError"; }
  const std::string& SettingName() const { return fName; }

private:
  std::string fName;
};

struct TpqSettingInfo {
  std::string Name;  // as published: "Compression.Level"
  TpqSettingType Type = stString;
  std::vector<TpqSettingValue> Values;  // enumerations and sets, in value order
  std::string Hint;                     // one line for listings and tool tips
  int Min = INT_MIN, Max = INT_MAX;     // integers
  bool Secret = false;
  bool Path = false;  // a file name: never converted between code pages
  // Text form of the engine's current value.
  std::function<std::string(TpqCustomDocumentEngine&)> Get;
  // Parses text and stores it; raises ESettingError naming the setting on a bad value.
  std::function<void(TpqCustomDocumentEngine&, const std::string&)> Set;

  // The value's index in Values, -1 when it names none (enumerations).
  int IndexOf(const std::string& valueName) const;
};

using TpqSettingList = std::vector<TpqSettingInfo>;

// ---- Text conversions (shared with the family units) ---------------------------------------
std::string BoolText(bool v);
std::string IntText(long long v);
std::string FloatText(double v);
std::string ColorText(TColor c);
bool ParseBool(const std::string& name, const std::string& text);
long long ParseInt(const std::string& name, const std::string& text, long long min, long long max);
double ParseFloat(const std::string& name, const std::string& text);
TColor ParseColor(const std::string& name, const std::string& text);
int ParseEnum(const TpqSettingInfo& info, const std::string& text);
uint32_t ParseSet(const TpqSettingInfo& info, const std::string& text);
std::string SetText(const TpqSettingInfo& info, uint32_t bits);

// ---- Builders: T is the engine class the accessors take ------------------------------------
template <class T>
TpqSettingInfo BoolSetting(std::string name, std::string hint, std::function<bool(T&)> get,
                           std::function<void(T&, bool)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stBoolean;
  i.Hint = std::move(hint);
  i.Get = [get](TpqCustomDocumentEngine& e) { return BoolText(get(static_cast<T&>(e))); };
  i.Set = [set, n = i.Name](TpqCustomDocumentEngine& e, const std::string& v) {
    set(static_cast<T&>(e), ParseBool(n, v));
  };
  return i;
}

template <class T>
TpqSettingInfo IntSetting(std::string name, std::string hint, int min, int max, std::function<long long(T&)> get,
                          std::function<void(T&, int)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stInteger;
  i.Hint = std::move(hint);
  i.Min = min;
  i.Max = max;
  i.Get = [get](TpqCustomDocumentEngine& e) { return IntText(get(static_cast<T&>(e))); };
  i.Set = [set, n = i.Name, min, max](TpqCustomDocumentEngine& e, const std::string& v) {
    set(static_cast<T&>(e), static_cast<int>(ParseInt(n, v, min, max)));
  };
  return i;
}

// positive: the value must be greater than 0.
template <class T>
TpqSettingInfo FloatSetting(std::string name, std::string hint, bool positive, std::function<double(T&)> get,
                            std::function<void(T&, double)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stFloat;
  i.Hint = std::move(hint);
  i.Get = [get](TpqCustomDocumentEngine& e) { return FloatText(get(static_cast<T&>(e))); };
  i.Set = [set, n = i.Name, positive](TpqCustomDocumentEngine& e, const std::string& v) {
    double d = ParseFloat(n, v);
    if (positive && !(d > 0)) throw ESettingError(n, n + " must be greater than 0, not '" + v + "'");
    set(static_cast<T&>(e), d);
  };
  return i;
}

template <class T>
TpqSettingInfo StringSetting(std::string name, std::string hint, std::function<std::string(T&)> get,
                             std::function<void(T&, const std::string&)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stString;
  i.Hint = std::move(hint);
  i.Get = [get](TpqCustomDocumentEngine& e) { return get(static_cast<T&>(e)); };
  i.Set = [set](TpqCustomDocumentEngine& e, const std::string& v) { set(static_cast<T&>(e), v); };
  return i;
}

template <class T>
TpqSettingInfo CharSetting(std::string name, std::string hint, std::function<char(T&)> get,
                           std::function<void(T&, char)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stChar;
  i.Hint = std::move(hint);
  i.Get = [get](TpqCustomDocumentEngine& e) { return std::string(1, get(static_cast<T&>(e))); };
  i.Set = [set, n = i.Name](TpqCustomDocumentEngine& e, const std::string& v) {
    if (v.size() != 1) throw ESettingError(n, n + " needs exactly one character, not '" + v + "'");
    set(static_cast<T&>(e), v[0]);
  };
  return i;
}

template <class T>
TpqSettingInfo EnumSetting(std::string name, std::string hint, std::vector<TpqSettingValue> values,
                           std::function<int(T&)> get, std::function<void(T&, int)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stEnumeration;
  i.Hint = std::move(hint);
  i.Values = std::move(values);
  auto names = i.Values;
  i.Get = [get, names](TpqCustomDocumentEngine& e) {
    int v = get(static_cast<T&>(e));
    return v >= 0 && v < static_cast<int>(names.size()) ? names[static_cast<size_t>(v)].Name : IntText(v);
  };
  TpqSettingInfo copy = i;  // the parser needs the names, not the functions
  i.Set = [set, copy](TpqCustomDocumentEngine& e, const std::string& v) {
    set(static_cast<T&>(e), ParseEnum(copy, v));
  };
  return i;
}

template <class T>
TpqSettingInfo SetSetting(std::string name, std::string hint, std::vector<TpqSettingValue> values,
                          std::function<uint32_t(T&)> get, std::function<void(T&, uint32_t)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stSet;
  i.Hint = std::move(hint);
  i.Values = std::move(values);
  TpqSettingInfo copy = i;
  i.Get = [get, copy](TpqCustomDocumentEngine& e) { return SetText(copy, get(static_cast<T&>(e))); };
  i.Set = [set, copy](TpqCustomDocumentEngine& e, const std::string& v) { set(static_cast<T&>(e), ParseSet(copy, v)); };
  return i;
}

template <class T>
TpqSettingInfo ColorSetting(std::string name, std::string hint, std::function<TColor(T&)> get,
                            std::function<void(T&, TColor)> set) {
  TpqSettingInfo i;
  i.Name = std::move(name);
  i.Type = stColor;
  i.Hint = std::move(hint);
  i.Get = [get](TpqCustomDocumentEngine& e) { return ColorText(get(static_cast<T&>(e))); };
  i.Set = [set, n = i.Name](TpqCustomDocumentEngine& e, const std::string& v) {
    set(static_cast<T&>(e), ParseColor(n, v));
  };
  return i;
}

// Why a page range cannot be read, empty when it can. A range is page numbers and ranges
// ("1,3,5-12", "-2", "4-") separated by commas; blanks are allowed, and a blank range is the
// whole document. Anything else is refused
// here rather than skipped as PageInRange would, because a typing slip would then select
// pages nobody asked for (or none at all).
std::string PageRangeProblem(const std::string& range);

// info marked as a file name (Path).
inline TpqSettingInfo PathSetting(TpqSettingInfo info) {
  info.Path = true;
  return info;
}

// The four settings of a font reached through font: PREFIX.Name, .Size (points), .Style
// (fsBold, fsItalic, fsUnderline, fsStrikeOut) and .Color, as the setup dialogs' font
// buttons set them.
template <class T>
void AddFontSettings(TpqSettingList& list, const std::string& prefix, const std::string& nameHint,
                     std::function<TFont&(T&)> font) {
  list.push_back(StringSetting<T>(
      prefix + ".Name", nameHint, [font](T& e) { return font(e).Name(); },
      [font](T& e, const std::string& v) { font(e).SetName(v); }));
  list.push_back(IntSetting<T>(
      prefix + ".Size", "points", 1, 1638, [font](T& e) { return font(e).Size(); },
      [font](T& e, int v) { font(e).SetSize(v); }));
  list.push_back(SetSetting<T>(
      prefix + ".Style", "",
      {{"fsBold", "Bold"}, {"fsItalic", "Italic"}, {"fsUnderline", "Underline"}, {"fsStrikeOut", "Strike out"}},
      [font](T& e) { return static_cast<uint32_t>(font(e).Style()); },
      [font](T& e, uint32_t v) { font(e).SetStyle(static_cast<TFontStyles>(v)); }));
  list.push_back(ColorSetting<T>(
      prefix + ".Color", "", [font](T& e) { return font(e).Color(); },
      [font](T& e, TColor v) { font(e).SetColor(v); }));
}

// Common value tables.
extern const std::vector<TpqSettingValue> kPixelFormatValues;  // pfDevice..pf32bit (no pfCustom)
extern const std::vector<TpqSettingValue> kHAlignmentValues;

// ---- Engine settings ---------------------------------------------------------------------
// The settings every engine has: measurement unit, page, preferences, document information,
// image settings, background, items and pages to render, default font.
void AddDocumentSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list);
// The setting of that name (exact, else without regard to case, else the one setting whose
// name ends in "." + name, so "EmbedTrueTypeFonts" finds "Preferences.EmbedTrueTypeFonts");
// nil when none or when a short name fits several.
const TpqSettingInfo* FindSetting(const TpqSettingList& list, const std::string& name);
// Sets one setting of the list by name from text. Unknown names, secrets and bad values
// raise ESettingError naming the setting.
void ApplySetting(const TpqSettingList& list, TpqCustomDocumentEngine& engine, const std::string& name,
                  const std::string& value);
// One line a setting of the list: name, type, allowed values, the engine's current value
// (the default for a new engine), hint.
std::string DescribeSettings(const TpqSettingList& list, TpqCustomDocumentEngine& engine);

// The whole list of an engine (the base's settings and its family's) is put together one
// floor up, where every family is known: documents/pqEngineSettings.h.

}  // namespace quill
