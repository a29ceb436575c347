// Every published setting of an engine, whatever its family: the engine base's settings and
// then those of the family it belongs to (PDF, markup, sheets, pictures). The list lives here,
// above the engine families, so that the engine base knows none of them; the converter, the
// setup dialogs and the service read and set settings through it.
#pragma once

#include <string>
#include <vector>

#include "engine/pqSettingsInfo.h"

namespace quill {

// Every setting the engine publishes, base first, then its family's.
TpqSettingList EngineSettings(TpqCustomDocumentEngine& engine);
// Sets one setting by name from text. Unknown names, secrets and bad values raise
// ESettingError naming the setting.
void ApplySetting(TpqCustomDocumentEngine& engine, const std::string& name, const std::string& value);
// "NAME=VALUE" pairs in order; the first failure raises.
void ApplySettings(TpqCustomDocumentEngine& engine, const std::vector<std::string>& assignments);
// One line a setting: name, type, allowed values, the engine's current value (the default
// for a new engine), hint.
std::string DescribeSettings(TpqCustomDocumentEngine& engine);

}  // namespace quill
