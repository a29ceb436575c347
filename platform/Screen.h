// The screen's resolution, read once at start-up. The system's internal unit is always
// 96 pixels per inch; this value only drives image defaults and point conversions.
#pragma once

namespace vcl {

int ScreenPixelsPerInch();
// The desktop app sets it from the real screen before any engine is created.
void SetScreenPixelsPerInch(int ppi);

}  // namespace vcl
