// The published settings of the PDF engines (see engine/pqSettingsInfo.h).
#pragma once

#include "engine/pqSettingsInfo.h"

namespace quill {

// Adds the PDF settings when engine is a PDF engine; false otherwise.
bool AddPDFSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list);

}  // namespace quill
