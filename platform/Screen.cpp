/*
 * Holds the process-wide screen resolution, starting at 96; non-positive values are ignored.
 */
#include "platform/Screen.h"

namespace vcl {

namespace {
int gScreenPPI = 96;
}

int ScreenPixelsPerInch() { return gScreenPPI; }
void SetScreenPixelsPerInch(int ppi) {
  if (ppi > 0) gScreenPPI = ppi;
}

}  // namespace vcl
