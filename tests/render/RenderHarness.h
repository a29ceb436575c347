// The rendering harness: scenes drawn on an engine's page canvas, the engine's file turned
// back into pixels by a real reader, and those pixels compared with the raster canvas's
// picture of the same scene.
//
// A scene is a function of a canvas, so one description serves both sides: the raster
// canvas draws it directly; an engine records it on its page canvas and replays it through
// the metafile processor into its own render calls. An engine row says how to make the
// engine and how to turn its output file into a bitmap.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"
#include "platform/Graphics.h"

namespace rendertest {

struct Scene {
  const char* name;
  int width, height;  // page size in pixels (96 per inch)
  std::function<void(vcl::TCanvas&)> draw;
  // A pixel differs when no pixel of the other picture within one pixel of it is within
  // channelTolerance on every channel; the scene passes when at most maxDifferingPerMille
  // of its pixels differ.
  int channelTolerance = 48;
  double maxDifferingPerMille = 2;
};

// Where an engine draws a scene differently from the screen by design, the row names the
// scene with a looser limit and the reason. The reason is printed with the figure, so the
// difference stays visible; a regression beyond the looser limit still fails.
struct Allowance {
  double maxDifferingPerMille;
  const char* reason;
};

struct EngineRow {
  const char* name;
  // The programs rasterise needs; a missing one follows the rule of support/Readers.h.
  std::vector<const char*> readers;
  // A new engine with its output extension; the harness sets file name, page and unit.
  std::function<std::unique_ptr<quill::TpqCustomDocumentEngine>()> make;
  const char* extension;  // of the file the engine writes, with the dot
  // Turns the written file into a bitmap of width x height pixels (96 per inch) at
  // bitmapPath (any format TPicture reads); returns the reader's messages on failure, or
  // an empty string.
  std::function<std::string(const std::string& file, const std::string& bitmapPath, int width, int height)> rasterise;
  std::map<std::string, Allowance> allowances = {};
};

const std::vector<Scene>& Scenes();
const std::vector<EngineRow>& Engines();

}  // namespace rendertest
