// vistrane-convert: converts documents without a display.
#include <iostream>

#include "cli/pqConvert.h"
#include "cli/pqStopSignals.h"

int main(int argc, char** argv) {
  quill::cli::WatchStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quill::cli::RunConverter(args, std::cout, std::cerr);
  // A stop that came first ends the process through its signal; one that comes later finds
  // the conversion over and waits for exit.
  quill::cli::EndStopWatch();
  return status;
}
