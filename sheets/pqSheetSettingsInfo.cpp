/*
 * Publishes the spreadsheet options as named settings. Each setting has a description, a range for
 * numeric values, and getter and setter lambdas that act on the engine. AddSheetSettings adds five
 * settings for any spreadsheet engine and four more when the engine is also a workbook engine. For
 * any other engine it adds nothing and returns false.
 */
#include "sheets/pqSheetSettingsInfo.h"

#include "sheets/pqCstXLSEng.h"

namespace quill {

bool AddSheetSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list) {
  // This type test decides the result: an engine that is not a spreadsheet engine leaves list
  // unchanged.
  if (!dynamic_cast<TpqCustomSpreadSheetEngine*>(&engine)) return false;
  using S = TpqCustomSpreadSheetEngine;
  list.push_back(BoolSetting<S>(
      "Preferences.AutoFormatCells", "recognise numbers, dates and currency in the text",
      [](S& e) { return e.SheetPreferences().AutoFormatCells(); },
      [](S& e, bool v) { e.SheetPreferences().SetAutoFormatCells(v); }));
  list.push_back(IntSetting<S>(
      "Formatting.ColumnSpacing", "-1: columns follow the positions; n: n empty columns between", -1, 256,
      [](S& e) { return e.Formatting().ColumnSpacing(); }, [](S& e, int v) { e.Formatting().SetColumnSpacing(v); }));
  list.push_back(IntSetting<S>(
      "Formatting.RowSpacing", "-1: rows follow the positions; n: n empty rows between", -1, 65536,
      [](S& e) { return e.Formatting().RowSpacing(); }, [](S& e, int v) { e.Formatting().SetRowSpacing(v); }));
  list.push_back(FloatSetting<S>(
      "Formatting.ScaleX", "factor on the grid's column width", true, [](S& e) { return e.Formatting().ScaleX; },
      [](S& e, double v) { e.Formatting().ScaleX = static_cast<float>(v); }));
  list.push_back(FloatSetting<S>(
      "Formatting.ScaleY", "factor on the grid's row height", true, [](S& e) { return e.Formatting().ScaleY; },
      [](S& e, double v) { e.Formatting().ScaleY = static_cast<float>(v); }));

  // A spreadsheet engine that is not a workbook engine stops here with the five general settings
  // and still returns true.
  if (!dynamic_cast<TpqCustomExcelEngine*>(&engine)) return true;
  using X = TpqCustomExcelEngine;
  list.push_back(IntSetting<X>(
      "Preferences.PagesPerWorksheet", "0: every page on one worksheet", 0, 65535,
      [](X& e) { return e.ExcelPreferences().PagesPerWorksheet(); },
      [](X& e, int v) { e.ExcelPreferences().SetPagesPerWorksheet(v); }));
  // This is the only setting here with an empty description.
  list.push_back(BoolSetting<X>(
      "Preferences.PrintGridLines", "", [](X& e) { return e.ExcelPreferences().PrintGridLines; },
      [](X& e, bool v) { e.ExcelPreferences().PrintGridLines = v; }));
  list.push_back(BoolSetting<X>(
      "Preferences.PageMargins", "write the page's margins for printing",
      [](X& e) { return e.ExcelPreferences().PageMargins; },
      [](X& e, bool v) { e.ExcelPreferences().PageMargins = v; }));
  list.push_back(BoolSetting<X>(
      "Preferences.MetafileAsImage", "a played metafile becomes one picture",
      [](X& e) { return e.ExcelPreferences().MetafileAsImage; },
      [](X& e, bool v) { e.ExcelPreferences().MetafileAsImage = v; }));
  return true;
}

}  // namespace quill
