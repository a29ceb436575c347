/*
 * Holds shared settings and pushes each change to the attached engines. Each comparing setter
 * walks the engines before storing the new value, because an engine is updated only while its
 * value still equals the old shared one. Attaching copies every value into the engine, and
 * Notification drops engines that are being freed.
 */
#include "engine/pqDocSettings.h"

#include <algorithm>

#include "engine/pqCstDocEng.h"

namespace quill {

TpqDocSettings::TpqDocSettings(TComponent* owner)
    : TpqComponent(owner),
      fDocInfo(std::make_unique<TpqDocInfo>(this)),
      fPage(std::make_unique<TpqPageSettings>(this)),
      fPreferences(std::make_unique<TpqPreferences>(this)) {}

// Attached engines hear of our end through the component free notification and drop their
// reference; nothing is copied back.
TpqDocSettings::~TpqDocSettings() = default;

void TpqDocSettings::SetBackgroundColor(TColor c) {
  // Example: the shared colour is white, engine A is white and engine B is red; setting blue turns
  // A blue and leaves B red.
  for (TpqCustomDocumentEngine* e : fEngines)
    if (e->BackgroundColor() == fBackgroundColor) e->SetBackgroundColor(c);
  fBackgroundColor = c;
}

void TpqDocSettings::SetBackgroundImage(const TPicture& p) {
  for (TpqCustomDocumentEngine* e : fEngines) e->SetBackgroundImage(p);
  fBackgroundImage.Assign(p);
}

void TpqDocSettings::SetBackgroundImageDisplayType(TpqBackgroundDisplayType t) {
  for (TpqCustomDocumentEngine* e : fEngines)
    if (e->BackgroundImageDisplayType() == fDisplayType) e->SetBackgroundImageDisplayType(t);
  fDisplayType = t;
}

void TpqDocSettings::SetMeasurementUnit(TpqUnitType u) {
  for (TpqCustomDocumentEngine* e : fEngines)
    if (e->MeasurementUnit() == fUnit) e->SetMeasurementUnit(u);
  fUnit = u;
  // fFactor is stored before Page receives it, so UnitFactor() and Page agree afterwards.
  fFactor = quill::UnitFactor(u);
  fPage->SetUnitFactor(fFactor);
}

void TpqDocSettings::SetDocInfo(const TpqDocInfo& src) { fDocInfo->Assign(src); }

void TpqDocSettings::SetPage(const TpqPageSettings& src) {
  // Orientation and paper size go first, then each length from plLeftMargin to plFooterHeight is
  // copied in pixels, so the copy does not depend on either side's unit factor.
  fPage->SetOrientation(src.Orientation());
  fPage->SetPaperSize(src.PaperSize());
  for (int i = plLeftMargin; i <= plFooterHeight; ++i) {
    auto which = static_cast<TpqPageLength>(i);
    fPage->SetPx(which, src.Px(which));
  }
  // Only takes effect for a Custom size (the others come from the paper table).
  fPage->SetPx(plWidth, src.Px(plWidth));
  fPage->SetPx(plHeight, src.Px(plHeight));
}

void TpqDocSettings::SetPreferences(const TpqPreferences& src) { fPreferences->Assign(src); }

void TpqDocSettings::AttachEngine(TpqCustomDocumentEngine* engine) {
  if (!engine) return;
  // Attaching again adds no second entry, but it still copies every value, overwriting whatever
  // the engine held.
  if (std::find(fEngines.begin(), fEngines.end(), engine) == fEngines.end()) fEngines.push_back(engine);
  engine->SetBackgroundColor(fBackgroundColor);
  engine->SetBackgroundImage(fBackgroundImage);
  engine->SetBackgroundImageDisplayType(fDisplayType);
  engine->DocInfo().Assign(*fDocInfo);
  engine->Page().Assign(*fPage);
  engine->Preferences().Assign(*fPreferences);
  engine->SetMeasurementUnit(fUnit);
}

void TpqDocSettings::DetachEngine(TpqCustomDocumentEngine* engine) {
  // Removes every occurrence; an engine that is not in the list leaves it unchanged.
  fEngines.erase(std::remove(fEngines.begin(), fEngines.end(), engine), fEngines.end());
}

void TpqDocSettings::Notification(TComponent* component, TOperation operation) {
  TpqComponent::Notification(component, operation);
  // Only removal matters: the freed engine's pointer is dropped, so no later setter reaches it.
  if (operation != opRemove) return;
  auto it = std::remove_if(fEngines.begin(), fEngines.end(), [component](TpqCustomDocumentEngine* e) {
    return static_cast<TComponent*>(e) == component;
  });
  fEngines.erase(it, fEngines.end());
}

}  // namespace quill
