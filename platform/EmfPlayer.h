// Plays an enhanced metafile onto any canvas. The player does the whole coordinate mapping
// itself (world transform, window and viewport, the reference device, and finally the frame
// stretched onto the destination rectangle) and calls the canvas with device pixels, so a
// canvas needs no notion of mapping modes. Records it cannot draw are skipped.
#pragma once

#include "platform/EmfReader.h"
#include "platform/Graphics.h"

namespace vcl {

// True when the picture is drawn by EMF+ records alone: the EMF+ header is not marked dual,
// or the EMF records draw nothing. The player then draws the EMF+ records.
bool DrawsInEmfPlusOnly(const EmfReader& emf);

// Plays every record of emf with its frame mapped onto dest. The canvas's own state (font,
// pen, brush, clip ...) is changed; callers that care wrap the call in SaveDC/RestoreDC.
void PlayEmf(const EmfReader& emf, TCanvas& canvas, const TRect& dest);

}  // namespace vcl
