// The published settings of the spreadsheet engines (see engine/pqSettingsInfo.h).
#pragma once

#include "engine/pqSettingsInfo.h"

namespace quill {

// Adds the spreadsheet settings (and the workbook's own) when engine is a spreadsheet
// engine; false otherwise.
bool AddSheetSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list);

}  // namespace quill
