/*
 * Builds the list of named settings for the text and picture engines. Each entry pairs a name and
 * a description with a getter and a setter lambda on the engine, and some also carry a range or a
 * set of named values. AddPictureSettings chooses the entries by the engine's dynamic type, and
 * addText supplies the text engine's entries. Entries are only appended, so calling it twice on
 * one list repeats them.
 */
#include "images/pqImageSettingsInfo.h"

#include "images/pqCstGfxEng.h"
#include "images/pqJPEGEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTIFFEng.h"
#include "images/pqTXTEng.h"

namespace quill {

namespace {

// Entries for text engines only. Some descriptions note that an option works in just one layout,
// such as LineSpacing with positioned text.
void addText(TpqSettingList& list) {
  using T = TpqTextEngine;
  list.push_back(BoolSetting<T>(
      "UseSeparator", "delimited columns instead of positioned text", [](T& e) { return e.UseSeparator(); },
      [](T& e, bool v) { e.SetUseSeparator(v); }));
  list.push_back(CharSetting<T>(
      "Separator", "the column delimiter", [](T& e) { return e.Separator(); },
      [](T& e, char v) { e.SetSeparator(v); }));
  list.push_back(IntSetting<T>(
      "ColumnSpacing", "blanks between columns", 0, 1000, [](T& e) { return e.ColumnSpacing(); },
      [](T& e, int v) { e.SetColumnSpacing(v); }));
  // The value arrives as an int and the setter casts it back to TpqTextLineSpacing; each of the
  // six pairs gives a value's name and caption.
  list.push_back(EnumSetting<T>(
      "LineSpacing", "blank lines between text lines (positioned text only)",
      {{"lsActual", "Actual"},
       {"lsOneBlank", "One Blank"},
       {"lsTwoBlank", "Two Blank"},
       {"lsThreeBlank", "Three Blank"},
       {"lsFourBlank", "Four Blank"},
       {"lsFiveBlank", "Five Blank"}},
      [](T& e) { return e.LineSpacing(); }, [](T& e, int v) { e.SetLineSpacing(TpqTextLineSpacing(v)); }));
  list.push_back(BoolSetting<T>(
      "InsertPageBreaks", "a form feed after each page", [](T& e) { return e.InsertPageBreaks(); },
      [](T& e, bool v) { e.SetInsertPageBreaks(v); }));
  list.push_back(BoolSetting<T>(
      "PageEndLines", "a rule after each page", [](T& e) { return e.PageEndLines(); },
      [](T& e, bool v) { e.SetPageEndLines(v); }));
  list.push_back(BoolSetting<T>(
      "SingleFile", "every page in one file", [](T& e) { return e.SingleFile(); },
      [](T& e, bool v) { e.SetSingleFile(v); }));
  list.push_back(EnumSetting<T>(
      "TextEncoding", "the system code page ('?' for characters it lacks) or UTF-8",
      {{"ANSI", "System Code Page"}, {"UTF8", "UTF-8"}}, [](T& e) { return e.TextEncoding(); },
      [](T& e, int v) { e.SetTextEncoding(TpqTextEncoding(v)); }));
}

}  // namespace

// Appends the entries for the engine's dynamic type and returns true for a text or graphics
// engine. For any other engine the list is left unchanged and the result is false.
bool AddPictureSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list) {
  // The text engine is tested first and gets only its own entries, none of the graphics ones.
  if (dynamic_cast<TpqTextEngine*>(&engine)) {
    addText(list);
    return true;
  }
  // Every graphics engine, GIF included, gets the four shared entries below; at most one format
  // branch then adds more.
  if (!dynamic_cast<TpqCustomGraphicsEngine*>(&engine)) return false;
  using G = TpqCustomGraphicsEngine;
  // SetScaleX stores the value unchanged; a scale of zero, less or not a number is refused with
  // EInvalidScale only when the document begins or a page is rasterised.
  list.push_back(FloatSetting<G>(
      "ScaleX", "1.0 is 96 pixels per inch", true, [](G& e) { return e.ScaleX(); },
      [](G& e, double v) { e.SetScaleX(v); }));
  list.push_back(FloatSetting<G>(
      "ScaleY", "1.0 is 96 pixels per inch", true, [](G& e) { return e.ScaleY(); },
      [](G& e, double v) { e.SetScaleY(v); }));
  // The GIF engine gives the page pf1bit when Monochrome is set and this PixelFormat otherwise.
  list.push_back(EnumSetting<G>(
      "PixelFormat", "colour depth of the JPEG, GIF and BMP pictures", kPixelFormatValues,
      [](G& e) { return e.PixelFormat(); }, [](G& e, int v) { e.SetPixelFormat(TPixelFormat(v)); }));
  list.push_back(BoolSetting<G>(
      "Monochrome", "black and white (JPEG, GIF and BMP)", [](G& e) { return e.Monochrome(); },
      [](G& e, bool v) { e.SetMonochrome(v); }));

  // The format branches are exclusive and PNG is tested before TIFF and JPEG, so an engine
  // deriving from more than one gets only the first match.
  if (dynamic_cast<TpqPNGEngine*>(&engine)) {
    using P = TpqPNGEngine;
    list.push_back(EnumSetting<P>(
        "ColorType", "",
        {{"ctGrayscale", "Grayscale"},
         {"ctRGB", "RGB"},
         {"ctRGBA", "RGB With Alpha"},
         {"ctGrayAlpha", "Grayscale With Alpha"}},
        [](P& e) { return e.ColorType(); }, [](P& e, int v) { e.SetColorType(TpqPNGColorType(v)); }));
    // These setters assign through the reference Transparency() returns, so they change the
    // engine's own record.
    list.push_back(BoolSetting<P>(
        "Transparency.Enabled", "", [](P& e) { return e.Transparency().Enabled; },
        [](P& e, bool v) { e.Transparency().Enabled = v; }));
    // The bounds 0 to 100 keep the value a percent before the cast to TpqPercentage.
    list.push_back(IntSetting<P>(
        "Transparency.ImageAlpha", "opacity in percent (alpha colour types)", 0, 100,
        [](P& e) { return e.Transparency().ImageAlpha(); },
        [](P& e, int v) { e.Transparency().SetImageAlpha(static_cast<TpqPercentage>(v)); }));
    list.push_back(ColorSetting<P>(
        "Transparency.TransColor", "the transparent colour (grayscale and RGB)",
        [](P& e) { return e.Transparency().TransColor; }, [](P& e, TColor v) { e.Transparency().TransColor = v; }));
    list.push_back(BoolSetting<P>(
        "PixelDimensions.Enabled", "write the physical pixel size", [](P& e) { return e.PixelDimensions().Enabled; },
        [](P& e, bool v) { e.PixelDimensions().Enabled = v; }));
    // With the lower bound 1, a value in range casts to uint32_t unchanged.
    list.push_back(IntSetting<P>(
        "PixelDimensions.XPixelsPerUnit", "", 1, INT_MAX, [](P& e) { return e.PixelDimensions().XPixelsPerUnit; },
        [](P& e, int v) { e.PixelDimensions().XPixelsPerUnit = static_cast<uint32_t>(v); }));
    list.push_back(IntSetting<P>(
        "PixelDimensions.YPixelsPerUnit", "", 1, INT_MAX, [](P& e) { return e.PixelDimensions().YPixelsPerUnit; },
        [](P& e, int v) { e.PixelDimensions().YPixelsPerUnit = static_cast<uint32_t>(v); }));
    list.push_back(EnumSetting<P>(
        "PixelDimensions.UnitSpecifier", "", {{"usNone", "None"}, {"usMeter", "Meter"}},
        [](P& e) { return e.PixelDimensions().UnitSpecifier; },
        [](P& e, int v) { e.PixelDimensions().UnitSpecifier = TpqPNGUnitSpecifier(v); }));
  } else if (dynamic_cast<TpqTIFFEngine*>(&engine)) {
    using T = TpqTIFFEngine;
    list.push_back(BoolSetting<T>(
        "Grayscale", "", [](T& e) { return e.Grayscale(); }, [](T& e, bool v) { e.SetGrayscale(v); }));
    list.push_back(BoolSetting<T>(
        "MultiPage", "every page in one file", [](T& e) { return e.MultiPage(); },
        [](T& e, bool v) { e.SetMultiPage(v); }));
    list.push_back(EnumSetting<T>(
        "CompressionType", "", {{"ctNone", "None"}, {"ctPackBits", "Pack Bits"}, {"ctZip", "Zip"}},
        [](T& e) { return e.CompressionType(); },
        [](T& e, int v) { e.SetCompressionType(TpqTIFFCompressionType(v)); }));
  } else if (dynamic_cast<TpqJPEGEngine*>(&engine)) {
    using J = TpqJPEGEngine;
    list.push_back(BoolSetting<J>(
        "ProgressiveEncoding", "", [](J& e) { return e.ProgressiveEncoding(); },
        [](J& e, bool v) { e.SetProgressiveEncoding(v); }));
    // The range 1 to 100 fits uint8_t, so the cast loses nothing for a value in range.
    list.push_back(IntSetting<J>(
        "Quality", "1 (smallest) to 100 (best)", 1, 100, [](J& e) { return e.Quality(); },
        [](J& e, int v) { e.SetQuality(static_cast<uint8_t>(v)); }));
  }
  // A graphics engine with no format branch, such as GIF, still counts as handled with its four
  // shared entries.
  return true;
}

}  // namespace quill
