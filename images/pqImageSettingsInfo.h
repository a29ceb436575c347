// The published settings of the text engine and the picture engines (see
// engine/pqSettingsInfo.h).
#pragma once

#include "engine/pqSettingsInfo.h"

namespace quill {

// Adds the text engine's or a picture engine's own settings; false for other engines.
bool AddPictureSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list);

}  // namespace quill
