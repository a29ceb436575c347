// The style sheet every HTML document starts from.
#pragma once

namespace htmlpack {

const char* DefaultStyleSheet();

}  // namespace htmlpack
