#include "documents/pqEngineSettings.h"

#include "images/pqImageSettingsInfo.h"
#include "markup/pqMarkupSettingsInfo.h"
#include "pdf/pqPDFSettingsInfo.h"
#include "sheets/pqSheetSettingsInfo.h"

namespace quill {

namespace {

// The families, in the order their settings follow the base's. Each adds its settings when
// the engine belongs to it and leaves the list alone otherwise.
using TpqFamilySettings = bool (*)(TpqCustomDocumentEngine&, TpqSettingList&);
constexpr TpqFamilySettings kFamilies[] = {AddPDFSettings, AddMarkupSettings, AddSheetSettings, AddPictureSettings};

}  // namespace

TpqSettingList EngineSettings(TpqCustomDocumentEngine& engine) {
  TpqSettingList list;
  AddDocumentSettings(engine, list);
  for (TpqFamilySettings add : kFamilies) add(engine, list);
  return list;
}

void ApplySetting(TpqCustomDocumentEngine& engine, const std::string& name, const std::string& value) {
  ApplySetting(EngineSettings(engine), engine, name, value);
}

void ApplySettings(TpqCustomDocumentEngine& engine, const std::vector<std::string>& assignments) {
  for (const std::string& a : assignments) {
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) throw ESettingError(a, "a setting needs NAME=VALUE, not '" + a + "'");
    ApplySetting(engine, a.substr(0, eq), a.substr(eq + 1));
  }
}

std::string DescribeSettings(TpqCustomDocumentEngine& engine) {
  return DescribeSettings(EngineSettings(engine), engine);
}

}  // namespace quill
