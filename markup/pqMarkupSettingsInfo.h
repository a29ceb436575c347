// The published settings of the HTML, XHTML, RTF and SVG engines (see engine/pqSettingsInfo.h).
#pragma once

#include "engine/pqSettingsInfo.h"

namespace quill {

// Adds the HTML settings when engine is an HTML or XHTML engine, the RTF settings (picture
// data, metafiles, text layout; no tiled background) when it is the RTF engine; false
// otherwise. The SVG engine publishes only the plain-sheet settings of the base description.
bool AddMarkupSettings(TpqCustomDocumentEngine& engine, TpqSettingList& list);

}  // namespace quill
