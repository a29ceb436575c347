// TpqDocSettings: a component holding document settings that several engines share.
//
// An engine attaches itself through its Settings property; attaching copies the shared
// values into the engine. From then on every change of a shared value reaches each attached
// engine whose own value still equals the old shared value: an engine that was given a value
// of its own keeps it. Detaching copies nothing back. The component does not own the
// engines; an engine that is freed leaves the list, and a freed TpqDocSettings leaves each
// engine's Settings nil.
#pragma once

#include <memory>
#include <vector>

#include "engine/pqClasses.h"
#include "engine/pqSettings.h"
#include "platform/Graphics.h"

namespace quill {

class TpqCustomDocumentEngine;

class TpqDocSettings : public TpqComponent {
public:
  explicit TpqDocSettings(TComponent* owner = nullptr);
  ~TpqDocSettings() override;

  TColor BackgroundColor() const { return fBackgroundColor; }
  void SetBackgroundColor(TColor c);
  const TPicture& BackgroundImage() const { return fBackgroundImage; }
  // Assigned to every attached engine, whatever the engine held.
  void SetBackgroundImage(const TPicture& p);
  TpqBackgroundDisplayType BackgroundImageDisplayType() const { return fDisplayType; }
  void SetBackgroundImageDisplayType(TpqBackgroundDisplayType t);
  TpqUnitType MeasurementUnit() const { return fUnit; }
  // Re-units every attached engine whose unit equals the old one, then takes the unit and
  // gives its factor to Page.
  void SetMeasurementUnit(TpqUnitType u);
  double UnitFactor() const { return fFactor; }

  // The owned objects; their setters propagate. The Set... forms copy field by field through
  // those setters, so they propagate too.
  TpqDocInfo& DocInfo() { return *fDocInfo; }
  void SetDocInfo(const TpqDocInfo& src);
  TpqPageSettings& Page() { return *fPage; }
  void SetPage(const TpqPageSettings& src);
  TpqPreferences& Preferences() { return *fPreferences; }
  void SetPreferences(const TpqPreferences& src);

  // Engines currently attached (not owned).
  const std::vector<TpqCustomDocumentEngine*>& Engines() const { return fEngines; }

  // Called by TpqCustomDocumentEngine::SetSettings only.
  void AttachEngine(TpqCustomDocumentEngine* engine);
  void DetachEngine(TpqCustomDocumentEngine* engine);

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TColor fBackgroundColor = clWhite;
  TPicture fBackgroundImage;
  TpqBackgroundDisplayType fDisplayType = dtCenter;
  TpqUnitType fUnit = muPixels;
  double fFactor = 1.0;
  std::unique_ptr<TpqDocInfo> fDocInfo;
  std::unique_ptr<TpqPageSettings> fPage;
  std::unique_ptr<TpqPreferences> fPreferences;
  std::vector<TpqCustomDocumentEngine*> fEngines;
};

}  // namespace quill
