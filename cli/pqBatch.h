// Batch conversion: vistrane-convert --jobs N --output-dir DIR --format F INPUT...
// Each input becomes its own file in DIR (its name's stem and F's extension), converted by
// the single-file converter in a worker process of its own, N at a time, so that one input
// that fails (or crashes its worker) never stops the others. One progress line for the
// batch on a terminal, a summary at the end, exit 1 naming every failure.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quill::cli {

struct TpqBatch {
  int Jobs = 1;
  std::string OutputDir, Format;
  std::vector<std::string> Inputs;
  // The other options of the command line, given to every single conversion as they were.
  std::vector<std::string> Options;
  std::vector<std::string> Settings;  // the --set values among them, checked before any input
  bool Progress = false;              // draw the progress line (on a terminal)
};

// Runs one conversion as vistrane-convert does for args; its status is the exit status.
using TpqConvertOne = std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)>;

// Checks the batch (distinct output names, a usable folder); a problem is its message.
std::string CheckBatch(const TpqBatch& batch);

// Runs the batch; returns 0 when every input converted, 1 otherwise.
int RunBatch(const TpqBatch& batch, const TpqConvertOne& convertOne, std::ostream& out, std::ostream& err);

}  // namespace quill::cli
